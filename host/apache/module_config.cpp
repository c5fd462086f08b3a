// host/apache/module_config.cpp -- the per-server record, its merge, and the directives.
#include "host/apache/module_config.h"

#include <apr_strings.h>
#include <strings.h>

#include <cstring>
#include <new>

namespace quorvane::apache {
namespace {

// Off is stored as its own value, so the merge can tell a virtual host's own Off from an unset
// one.
const char* setHostFiltering(cmd_parms* cmd, void* /*directoryConfig*/, int on) {
    serverConfig(cmd->server).hostFiltering = on ? HostFiltering::On : HostFiltering::Off;
    return nullptr;
}

// The path is resolved against ServerRoot and allocated in the configuration pool, so it outlives
// the directive and serves as the key that registration groups servers by. Trimming stops at one
// byte, so "/" stays "/".
const char* setSettingsDirectory(cmd_parms* cmd, void* /*directoryConfig*/, const char* directory) {
    char* resolved = ap_server_root_relative(cmd->pool, directory);
    if (resolved == nullptr)
        return apr_pstrcat(cmd->pool, "QuorvaneSettingsDirectory: invalid path ", directory, nullptr);
    // Hosts that name one directory share its settings: "/srv/q/" is "/srv/q".
    for (std::size_t end = std::strlen(resolved); end > 1 && resolved[end - 1] == '/'; --end)
        resolved[end - 1] = '\0';
    serverConfig(cmd->server).settingsDirectory = resolved;
    return nullptr;
}

const char* setRefusalStyle(cmd_parms* cmd, void* /*directoryConfig*/, const char* style) {
    RefusalStyle& target = serverConfig(cmd->server).refusalStyle;
    // Case is ignored, so "Bare" works too; any other word makes Apache reject the configuration
    // with the returned message.
    if (strcasecmp(style, "response") == 0) {
        target = RefusalStyle::Response;
    } else if (strcasecmp(style, "bare") == 0) {
        target = RefusalStyle::Bare;
    } else {
        return apr_pstrcat(cmd->pool, "QuorvaneRefusal: ", style, " is neither response nor bare", nullptr);
    }
    return nullptr;
}

}  // namespace

ServerConfig& serverConfig(const server_rec* server) {
    return *static_cast<ServerConfig*>(ap_get_module_config(server->module_config, &quorvane_module));
}

// Only Off is tested, so Unset counts as On. A filter that refused registration, or did not ask
// for preprocessed headers, leaves the server unfiltered.
bool filtersRequests(const ServerConfig& config) {
    return config.hostFiltering != HostFiltering::Off && config.filterAccepted &&
           (config.filterFlags & isapi::SF_NOTIFY_PREPROC_HEADERS) != 0;
}

bool refusesBare(const ServerConfig& config) { return config.refusalStyle == RefusalStyle::Bare; }

// The record lives in the pool and is never destroyed, which its plain fields allow.
void* createServerConfig(apr_pool_t* pool, server_rec* /*server*/) {
    return new (apr_palloc(pool, sizeof(ServerConfig))) ServerConfig{};
}

// The host's own record is copied first, and only its unset fields take the main server's. The
// registration fields are filled later, at post_config.
void* mergeServerConfig(apr_pool_t* pool, void* base, void* add) {
    const auto& outer = *static_cast<const ServerConfig*>(base);
    const auto& inner = *static_cast<const ServerConfig*>(add);
    auto* merged = new (apr_palloc(pool, sizeof(ServerConfig))) ServerConfig(inner);
    if (merged->hostFiltering == HostFiltering::Unset) merged->hostFiltering = outer.hostFiltering;
    if (merged->settingsDirectory == nullptr) merged->settingsDirectory = outer.settingsDirectory;
    if (merged->refusalStyle == RefusalStyle::Unset) merged->refusalStyle = outer.refusalStyle;
    return merged;
}

// The all-null entry ends the table; RSRC_CONF allows each directive in the main configuration and
// in virtual hosts.
const command_rec kDirectives[] = {
    AP_INIT_FLAG("QuorvaneFilter", setHostFiltering, nullptr, RSRC_CONF,
                 "On or Off: whether this server's requests go through the filter (default On)"),
    AP_INIT_TAKE1(
        "QuorvaneSettingsDirectory", setSettingsDirectory, nullptr, RSRC_CONF,
        "the directory that holds this server's Quorvane.ini (default: the main server's, else the module's "
        "own directory)"),
    AP_INIT_TAKE1("QuorvaneRefusal", setRefusalStyle, nullptr, RSRC_CONF,
                  "response or bare: a refusal over HTTP/1.x is a 403 response with the page (default), or "
                  "the page's bytes alone with no status line, as on IIS"),
    {nullptr, {nullptr}, nullptr, 0, RAW_ARGS, nullptr},
};

}  // namespace quorvane::apache
