// tools/quorvane/settings_file.h -- a settings file of any name, read as the filter reads it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "policy/settings.h"

namespace quorvane::cli {

// The keys of the settings file; the tool shows each name, through showCp936, beside what
// it means.
struct SettingsKey {
    const char* name;  // code page 936 bytes, as in the file
    const char* meaning;
};
constexpr SettingsKey kReferersKey{kAuthorizedReferersKey, "authorized referers"};
constexpr SettingsKey kSuffixesKey{kProtectedSuffixesKey, "protected suffixes"};
constexpr SettingsKey kTargetKey{kRedirectTargetKey, "redirect target"};
constexpr SettingsKey kDomainsKey{kAuthorizedDomainsKey, "authorized domains"};
constexpr SettingsKey kStrictKey{kStrictMatchingKey, "strict matching"};
constexpr SettingsKey kEmptyRefererKey{kAllowEmptyRefererKey, "allow empty Referer"};
constexpr SettingsKey kReportKey{kReportOnlyKey, "report only"};
constexpr SettingsKey kFetchSiteKey{kFetchMetadataKey, "browser's Sec-Fetch-Site"};
constexpr SettingsKey kKeysKey{kSigningKeysKey, "signing keys"};
constexpr SettingsKey kLifetimeKey{kLinkLifetimeKey, "link lifetime"};
constexpr SettingsKey kRequiredKey{kSignatureRequiredKey, "signature required"};

// The switches in the order the filter reads them, each with its field in FilterSwitches.
struct SwitchKey {
    const SettingsKey* key;
    bool FilterSwitches::*field;
};
constexpr SwitchKey kSwitchKeys[] = {{&kStrictKey, &FilterSwitches::strictMatching},
                                     {&kEmptyRefererKey, &FilterSwitches::allowEmptyReferer},
                                     {&kReportKey, &FilterSwitches::reportOnly},
                                     {&kFetchSiteKey, &FilterSwitches::fetchMetadata}};
constexpr std::size_t kSwitchCount = std::size(kSwitchKeys);

// The path handed to the library for `path`: the reader skips leading blanks and control
// bytes, so a path that starts with one gets "./" in front to keep them.
std::string libraryPath(const std::string& path);

// Reads the file at `path` whole into `bytes`, then loads `settings` from it exactly as the
// filter loads its own file (loadSettingsFile). When the file cannot be read, prints why
// and returns false.
bool readSettingsFile(const std::string& path, std::string& bytes, FilterSettings& settings);

// A value as the filter reads it, before it is taken as a switch or cut into a list.
std::string settingsValue(const std::string& path, const char* key);

// A value as it stands in the file before the filter's cut to kSettingsValueLimit: the same
// reader, given room for the whole file (`fileSize` bytes).
std::string uncutValue(const std::string& path, const char* key, std::size_t fileSize);

}  // namespace quorvane::cli
