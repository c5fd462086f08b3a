// filter/host_api.h -- what the Linux shared library offers an embedding host besides the
// three entry points of the filter interface: where the entry points' settings file is, and
// settings records of the host's own for a host that serves several sites.
#pragma once

#include "filter/isapi.h"
#include "policy/text.h"

namespace quorvane {

// Where the settings file is looked for, as a path from which settingsFilePath removes
// "Quorvane.dll" and to which it appends "Quorvane.ini". Windows: the full path of the
// module loaded as Quorvane.dll, or of the process's executable when there is none (2048
// blanks when the platform names neither). Elsewhere: the directory named with
// QuorvaneSetSettingsDirectory, or else that of the shared object or program that holds the
// filter, with its final "/"; empty when neither is known.
Text querySettingsLocation();

}  // namespace quorvane

extern "C" {
// Makes the filter look for Quorvane.ini in `directory` instead of the directory of the
// shared object that holds it. Call before GetFilterVersion; null or "" restores the
// default. Returns 1, or 0 when the name could not be stored (out of memory).
int QuorvaneSetSettingsDirectory(const char* directory);

// A settings record held by the host, bound to the Quorvane.ini of one directory. The entry
// points keep to their own record; a host gives each site one of these, sharing a record
// between sites that use the same file. None of the calls below throws. Records are created
// and released by one thread at a time, while no request is judged with them.
struct QuorvaneSettings;

// A record bound to Quorvane.ini in `directory` (null or "": where GetFilterVersion looks),
// holding no settings yet, so that every request judged with it passes. Reads nothing.
// Null when out of memory.
QuorvaneSettings* QuorvaneCreateSettings(const char* directory);

// GetFilterVersion for `settings`: reads its file into it and answers as GetFilterVersion
// does. FALSE when memory ran out, which leaves the record's settings as they were, or for a
// null record or server version 0. Not while requests are judged with the record.
quorvane::isapi::BOOL QuorvaneRegisterSettings(QuorvaneSettings* settings,
                                               quorvane::isapi::HTTP_FILTER_VERSION* pVer);

// HttpFilterProc, judged with `settings` instead of the entry points' record. A null record
// leaves the request alone. Many threads may judge with one record at once.
quorvane::isapi::DWORD QuorvaneFilterRequest(const QuorvaneSettings* settings,
                                             quorvane::isapi::HTTP_FILTER_CONTEXT* pfc,
                                             quorvane::isapi::DWORD notificationType, void* pvNotification);

// The path of the settings file the record reads, for the host's messages; valid while the
// record lives. "" for a null record.
const char* QuorvaneSettingsFile(const QuorvaneSettings* settings);

// 1 when the record holds protected suffixes and authorized referers or domains, so that a
// request can be refused or redirected; 0 when every request passes (or for a null record).
int QuorvaneSettingsActive(const QuorvaneSettings* settings);

// What a record's settings let the filter do, and if nothing, why: QuorvaneSettingsSummary's
// state. The filter reads a missing or unreadable file as one without keys; a host that must
// tell those apart looks at the file itself.
enum QuorvaneSettingsState {
    QUORVANE_SETTINGS_UNKNOWN = 0,  // never registered, or memory ran out looking at the file
    QUORVANE_SETTINGS_ACTIVE = 1,   // requests can be refused or redirected
    QUORVANE_SETTINGS_NO_KEYS = 2,  // none of 授权来路, 授权域名 and 文件类型 in a section [设置],
                                    // matched as code page 936 bytes (a file saved as UTF-8 has none)
    QUORVANE_SETTINGS_NO_AUTHORIZATION = 3,  // 授权来路 and 授权域名 hold no entries, 文件类型 does
    QUORVANE_SETTINGS_NO_SUFFIXES = 4,  // 文件类型 holds no entries, 授权来路 or 授权域名 does
    QUORVANE_SETTINGS_EMPTY_LISTS = 5,  // some of those keys are there, but no list holds an entry
};

// What a record holds, for the host's one line at each registration.
struct QuorvaneSettingsSummary {
    int authorizedReferers;  // entries of 授权来路
    int protectedSuffixes;   // entries of 文件类型
    int redirects;           // 1: 重定向到 names a target; 0: a refused request gets the page
    int strictMatching;      // 1: 严格匹配=1
    int allowEmptyReferer;   // 1: 允许空来路=1
    int reportOnly;          // 1: 仅记录=1
    int authorizedDomains;   // entries of 授权域名
    int fetchMetadata;       // 1: 浏览器来源=1
    int state;               // a QuorvaneSettingsState
    int signingKeys;         // usable entries of 签名密钥; 0: links are not verified
    int linkLifetime;        // seconds of 签名有效期 (default 1800; capped at INT_MAX here)
    int signatureRequired;   // 1: 必须签名=1 with a usable key (strictMatching is then 1 too)
};

// Fills `summary` from the record: all zero for a null record or one never registered.
// Does nothing when `summary` is null.
void QuorvaneSummarizeSettings(const QuorvaneSettings* settings, QuorvaneSettingsSummary* summary);

// Releases the record and all it holds. Null does nothing. Records still held when the
// library is unloaded (or the program ends) are released then.
void QuorvaneReleaseSettings(QuorvaneSettings* settings);
}
