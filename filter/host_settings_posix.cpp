// filter/host_settings_posix.cpp -- off Windows, what an embedding host adds to the entry
// points: the directory of their Quorvane.ini (or else that of the shared object holding the
// filter), and records of its own judged by the same registration and request handler
// (filter/host_api.h).
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "filter/host_api.h"
#include "filter/host_settings.h"
#include "filter/registration.h"
#include "filter/request_handler.h"
#include "platform/platform.h"
#include "policy/policy.h"
#include "policy/settings.h"

#define QUORVANE_HOST_EXPORT extern "C" __attribute__((visibility("default")))

using namespace quorvane;

struct QuorvaneSettings {
    FilterSettings settings;  // no lists until a registration: inactive
    Text location;            // what registerFilter takes: the directory and its "/"
    Text file;                // the settings file that path names
    int state = QUORVANE_SETTINGS_UNKNOWN;  // as of the last registration that read the file
    // The records not yet released, newest first, for detach.
    QuorvaneSettings* previous = nullptr;
    QuorvaneSettings* next = nullptr;
};

namespace {

// A process may end without its host releasing what it holds (an Apache child that exits
// on a signal): detach releases those records, as it releases the entry points' record.
QuorvaneSettings* heldRecords = nullptr;

// The host's choice of the entry points' settings directory; empty for the module's own.
Text& settingsDirectory() {
    static Text directory;
    return directory;
}

// The settings location of a directory: its name and a "/".
Text directoryLocation(std::string_view directory) {
    Text path = Text::withSize(directory.size() + 1);
    std::memcpy(path.data(), directory.data(), directory.size());
    path.data()[directory.size()] = '/';
    return path;
}

}  // namespace

Text quorvane::querySettingsLocation() {
    const Text& directory = settingsDirectory();
    if (!directory.empty()) return directoryLocation(directory.view());
    // The shared object's file name is not Quorvane.dll, so answer its directory: the
    // settings file path is then that directory followed by Quorvane.ini.
    char file[PATH_MAX + 1] = {};
    platform::queryModuleFileName(file, sizeof file);
    const std::string_view name(file);
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? Text() : Text(name.substr(0, slash + 1));
}

namespace {

// Where GetFilterVersion looks for `directory` null or empty, else that directory.
Text locationFor(const char* directory) {
    if (directory == nullptr || *directory == '\0') return querySettingsLocation();
    return directoryLocation(directory);
}

// What the settings just read let the filter do. Why they let it do nothing is asked of the
// file only then, so an active record reads what the entry points read and nothing more.
int settingsState(const QuorvaneSettings& record) noexcept {
    const FilterSettings& held = record.settings;
    if (isPolicyActive(held)) return QUORVANE_SETTINGS_ACTIVE;
    if (held.authorizedReferers.size() > 0 || held.authorizedDomains.size() > 0)
        return QUORVANE_SETTINGS_NO_SUFFIXES;
    if (held.protectedSuffixes.size() > 0) return QUORVANE_SETTINGS_NO_AUTHORIZATION;
    try {
        for (const char* key : {kAuthorizedReferersKey, kAuthorizedDomainsKey, kProtectedSuffixesKey}) {
            if (holdsSettingsKey(record.file.cString(), key)) return QUORVANE_SETTINGS_EMPTY_LISTS;
        }
        return QUORVANE_SETTINGS_NO_KEYS;
    } catch (...) {
        return QUORVANE_SETTINGS_UNKNOWN;  // out of memory: the settings themselves are loaded
    }
}

}  // namespace

QUORVANE_HOST_EXPORT int QuorvaneSetSettingsDirectory(const char* directory) {
    try {
        settingsDirectory() = Text(directory == nullptr ? std::string_view() : std::string_view(directory));
        return 1;
    } catch (...) {
        return 0;
    }
}

QUORVANE_HOST_EXPORT QuorvaneSettings* QuorvaneCreateSettings(const char* directory) {
    void* block = nullptr;
    try {
        block = platform::allocateBlock(sizeof(QuorvaneSettings));
        auto* record = new (block) QuorvaneSettings;
        try {
            record->location = locationFor(directory);
            record->file = settingsFilePath(record->location.view());
        } catch (...) {
            record->~QuorvaneSettings();
            throw;
        }
        record->next = heldRecords;
        if (heldRecords != nullptr) heldRecords->previous = record;
        heldRecords = record;
        return record;
    } catch (...) {
        platform::releaseBlock(block);
        return nullptr;
    }
}

QUORVANE_HOST_EXPORT isapi::BOOL QuorvaneRegisterSettings(QuorvaneSettings* settings,
                                                          isapi::HTTP_FILTER_VERSION* pVer) {
    if (settings == nullptr) return isapi::kFalse;
    try {
        const isapi::BOOL accepted = registerFilter(pVer, settings->location.view(), settings->settings);
        if (accepted != isapi::kFalse) settings->state = settingsState(*settings);
        return accepted;
    } catch (...) {
        return isapi::kFalse;  // out of memory part way: the record is as it was
    }
}

QUORVANE_HOST_EXPORT isapi::DWORD QuorvaneFilterRequest(const QuorvaneSettings* settings,
                                                        isapi::HTTP_FILTER_CONTEXT* pfc,
                                                        isapi::DWORD notificationType, void* pvNotification) {
    if (settings == nullptr) return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    try {
        return handleNotification(settings->settings, pfc, notificationType, pvNotification);
    } catch (...) {
        return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;  // leave the request alone
    }
}

QUORVANE_HOST_EXPORT const char* QuorvaneSettingsFile(const QuorvaneSettings* settings) {
    return settings != nullptr ? settings->file.cString() : "";
}

QUORVANE_HOST_EXPORT int QuorvaneSettingsActive(const QuorvaneSettings* settings) {
    return settings != nullptr && isPolicyActive(settings->settings) ? 1 : 0;
}

QUORVANE_HOST_EXPORT void QuorvaneSummarizeSettings(const QuorvaneSettings* settings,
                                                    QuorvaneSettingsSummary* summary) {
    if (summary == nullptr) return;
    *summary = QuorvaneSettingsSummary{};
    if (settings == nullptr) return;
    const FilterSettings& held = settings->settings;
    summary->authorizedReferers = held.authorizedReferers.size();
    summary->protectedSuffixes = held.protectedSuffixes.size();
    summary->redirects = held.redirectTarget.empty() ? 0 : 1;
    summary->strictMatching = held.switches.strictMatching ? 1 : 0;
    summary->allowEmptyReferer = held.switches.allowEmptyReferer ? 1 : 0;
    summary->reportOnly = held.switches.reportOnly ? 1 : 0;
    summary->authorizedDomains = held.authorizedDomains.size();
    summary->fetchMetadata = held.switches.fetchMetadata ? 1 : 0;
    summary->state = settings->state;
    summary->signingKeys = held.signing.keys.size();
    summary->linkLifetime = held.signing.lifetime > INT_MAX ? INT_MAX : static_cast<int>(held.signing.lifetime);
    summary->signatureRequired = signaturesRequired(held) ? 1 : 0;
}

QUORVANE_HOST_EXPORT void QuorvaneReleaseSettings(QuorvaneSettings* settings) {
    if (settings == nullptr) return;
    (settings->previous != nullptr ? settings->previous->next : heldRecords) = settings->next;
    if (settings->next != nullptr) settings->next->previous = settings->previous;
    releaseFilterSettings(settings->settings);
    settings->~QuorvaneSettings();
    platform::releaseBlock(settings);
}

void quorvane::releaseHostSettings() noexcept {
    while (heldRecords != nullptr) QuorvaneReleaseSettings(heldRecords);
}
