// host/apache/registration_hook.cpp -- registering the filter at each configuration load:
// one settings record per distinct settings directory, shared by the servers that name it,
// and one line in the error log for each: what the filter found in the file, or why it
// cannot use it.
#include <httpd.h>
#include <apr_file_io.h>
#include <apr_hash.h>
#include <apr_strings.h>
#include <http_core.h>
#include <http_log.h>

#include "filter/host_api.h"
#include "host/apache/hooks.h"
#include "host/apache/module_config.h"
#include "host/apache/registration_faults.h"

APLOG_USE_MODULE(quorvane);

namespace quorvane::apache {
namespace {

constexpr const char* kOutOfMemoryMessage =
    "out of memory while registering the filter: no request is filtered";

// Any version but 0 is accepted; this is the interface revision the server claims.
constexpr isapi::DWORD kServerFilterVersion = 0x00060000;

// Logs why the filter will find no settings in `path`, if it will not: the directory named
// by the directive or the settings file is missing, or the file cannot be read. True when it
// logged, so that nothing else is said about the same cause.
bool reportMissingSettings(apr_pool_t* pool, server_rec* server, const char* directory, const char* path) {
    apr_finfo_t info;
    if (directory != nullptr) {
        const apr_status_t status = apr_stat(&info, directory, APR_FINFO_TYPE, pool);
        if (status != APR_SUCCESS || info.filetype != APR_DIR) {
            ap_log_error(APLOG_MARK, APLOG_ERR, status, server,
                         "the settings file %s is missing (QuorvaneSettingsDirectory %s is not a directory): "
                         "the filter lets every request pass",
                         path, directory);
            return true;
        }
    }
    apr_status_t status = apr_stat(&info, path, APR_FINFO_TYPE, pool);
    if (APR_STATUS_IS_ENOENT(status)) {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, server,
                     "the settings file %s is missing: the filter lets every request pass", path);
        return true;
    }
    if (status == APR_SUCCESS && info.filetype != APR_REG) {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, server,
                     "the settings file %s is not a file: the filter lets every request pass", path);
        return true;
    }
    apr_file_t* file = nullptr;
    if (status == APR_SUCCESS) status = apr_file_open(&file, path, APR_FOPEN_READ, APR_OS_DEFAULT, pool);
    if (status != APR_SUCCESS) {
        ap_log_error(APLOG_MARK, APLOG_ERR, status, server,
                     "cannot read the settings file %s: the filter lets every request pass", path);
        return true;
    }
    apr_file_close(file);
    return false;
}

// Why every request passes with settings the filter read, by the record's state. In words,
// not the keys' names: Apache writes every byte past ASCII to its log as \xNN.
const char* inactiveReason(int state) {
    switch (state) {
        case QUORVANE_SETTINGS_NO_KEYS:
            return "none of the keys the filter reads (its section and keys are matched as code page 936 "
                   "text: a file saved as UTF-8, or with names of its own, has none; quorvane check shows "
                   "what it holds)";
        case QUORVANE_SETTINGS_NO_AUTHORIZATION:
            return "no authorized referers or domains (their keys are empty or missing)";
        case QUORVANE_SETTINGS_NO_SUFFIXES:
            return "no protected suffixes (the key is empty or missing)";
        case QUORVANE_SETTINGS_EMPTY_LISTS:
            return "no authorized referers or domains and no protected suffixes (the keys it has are empty)";
        default:
            return "no authorized referers or domains, or no protected suffixes";
    }
}

// The one line about a file the filter read: active, with its entry counts and the switches
// that are on (a notice, which Apache logs at any LogLevel), or why every request passes.
void reportRegistered(apr_pool_t* pool, server_rec* server, const QuorvaneSettings* settings) {
    QuorvaneSettingsSummary summary;
    QuorvaneSummarizeSettings(settings, &summary);
    const char* file = QuorvaneSettingsFile(settings);
    if (summary.state != QUORVANE_SETTINGS_ACTIVE) {
        ap_log_error(APLOG_MARK, APLOG_WARNING, 0, server,
                     "the settings file %s has %s: the filter lets every request pass", file,
                     inactiveReason(summary.state));
        return;
    }
    const char* switches = "";
    if (summary.strictMatching != 0) switches = apr_pstrcat(pool, switches, ", strict matching", nullptr);
    if (summary.allowEmptyReferer != 0) switches = apr_pstrcat(pool, switches, ", empty Referer allowed", nullptr);
    if (summary.reportOnly != 0) switches = apr_pstrcat(pool, switches, ", report only", nullptr);
    if (summary.fetchMetadata != 0) switches = apr_pstrcat(pool, switches, ", Sec-Fetch-Site weighed", nullptr);
    if (summary.signingKeys != 0) {
        switches = apr_psprintf(pool, "%s, signed links verified (%d keys, valid %d s)%s", switches,
                                summary.signingKeys, summary.linkLifetime,
                                summary.signatureRequired != 0 ? ", signature required" : "");
    }
    const char* domains =
        summary.authorizedDomains != 0 ? apr_psprintf(pool, "%d authorized domains, ", summary.authorizedDomains) : "";
    ap_log_error(APLOG_MARK, APLOG_NOTICE, 0, server,
                 "the settings in %s are active: %d authorized referers, %s%d protected suffixes, %s%s", file,
                 summary.authorizedReferers, domains, summary.protectedSuffixes,
                 summary.redirects != 0 ? "hotlinked requests rewritten to the redirect target"
                                        : "hotlinked requests refused with the page",
                 switches);
}

// The outcome of one directory's registration, handed to every server that names it.
struct Registered {
    const QuorvaneSettings* settings;
    bool accepted;
    isapi::DWORD flags;
    bool reportOnly;
};

apr_status_t releaseSettings(void* settings) {
    QuorvaneReleaseSettings(static_cast<QuorvaneSettings*>(settings));
    return APR_SUCCESS;
}

// Creates and registers the record of `directory` (null: the module's own), released with
// the configuration. Messages go to `server`, the first that names the directory.
Registered registerDirectory(apr_pool_t* pconf, apr_pool_t* ptemp, server_rec* server,
                             const char* directory) {
    QuorvaneSettings* settings = QuorvaneCreateSettings(directory);
    if (settings == nullptr) {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, server, "%s on the hosts that use the settings of %s",
                     kOutOfMemoryMessage, directory != nullptr ? directory : "the module's directory");
        return {nullptr, false, 0, false};
    }
    apr_pool_cleanup_register(pconf, settings, releaseSettings, apr_pool_cleanup_null);
    const char* file = QuorvaneSettingsFile(settings);
    const bool reported = reportMissingSettings(ptemp, server, directory, file);

    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = kServerFilterVersion;
    beginRegistrationFaults(file);
    const bool accepted = QuorvaneRegisterSettings(settings, &version) != isapi::kFalse;
    endRegistrationFaults();
    if (!accepted) {
        // With a server version that is not 0, only an exhausted allocator refuses.
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, server, "%s on the hosts that use %s", kOutOfMemoryMessage,
                     file);
    } else if (!reported) {
        reportRegistered(ptemp, server, settings);
    }
    QuorvaneSettingsSummary summary;
    QuorvaneSummarizeSettings(settings, &summary);
    return {settings, accepted, accepted ? version.dwFlags : 0, summary.reportOnly != 0};
}

}  // namespace

int registerFilterAtConfigLoad(apr_pool_t* pconf, apr_pool_t* /*plog*/, apr_pool_t* ptemp,
                               server_rec* server) {
    // Apache reads its configuration once on trial and unloads the module after it; the
    // load that serves comes next.
    if (ap_state_query(AP_SQ_MAIN_STATE) == AP_SQ_MS_CREATE_PRE_CONFIG) return OK;
    // Each distinct directory is read once, at its first server; a server without the
    // directive has its main server's by now (the merge), or none: the module's directory.
    apr_hash_t* registered = apr_hash_make(ptemp);
    for (server_rec* host = server; host != nullptr; host = host->next) {
        ServerConfig& config = serverConfig(host);
        const char* key = config.settingsDirectory != nullptr ? config.settingsDirectory : "";
        auto* outcome = static_cast<Registered*>(apr_hash_get(registered, key, APR_HASH_KEY_STRING));
        if (outcome == nullptr) {
            outcome = static_cast<Registered*>(apr_palloc(ptemp, sizeof(Registered)));
            *outcome = registerDirectory(pconf, ptemp, host, config.settingsDirectory);
            apr_hash_set(registered, key, APR_HASH_KEY_STRING, outcome);
        }
        config.settings = outcome->settings;
        config.filterAccepted = outcome->accepted;
        config.filterFlags = outcome->flags;
        config.reportOnly = outcome->reportOnly;
    }
    return OK;
}

}  // namespace quorvane::apache
