// policy/settings.h -- FilterSettings and its loader: where the settings file is, how a
// value is read and how a list value is cut into entries. Portable; the file itself is
// read through the platform seam.
#pragma once

#include <cstdint>
#include <string_view>

#include "policy/list_matcher.h"
#include "policy/text.h"

namespace quorvane {

// The opt-in switches; all off gives the decision as it always was.
struct FilterSwitches {
    bool strictMatching = false;     // also test the URL's decoded path (see decideRequest);
                                     // the loader sets it where signatures are required
    bool allowEmptyReferer = false;  // a request without a Referer passes
    bool reportOnly = false;         // decide, but only report the outcome in a request header
    bool fetchMetadata = false;      // weigh the browser's Sec-Fetch-Site (see decideRequest)
};

// Signed links: the keys that verify a URL's auth_key parameter, how long a link stays valid
// and whether protected URLs pass only with one. Without keys nothing of it applies.
struct LinkSigning {
    TextList keys;                  // each verifies a link; none: links are not verified
    std::uint32_t lifetime = 1800;  // seconds a link stays valid after its time
    bool required = false;          // with keys: a protected URL passes only when signed
};

// The whole configuration. The record owns its lists, their entries and the target.
struct FilterSettings {
    TextList authorizedReferers;  // Referer prefixes that may fetch protected files
    TextList protectedSuffixes;   // URL endings that are protected
    Text redirectTarget;          // empty: refuse with the page instead of rewriting
    TextList authorizedDomains;   // domains whose http(s) pages, subdomains too, may fetch them
    FilterSwitches switches;
    LinkSigning signing;
    // The three lists compiled for the ANSI code page at load, so that a decision's cost does
    // not grow with them. Rebuilt by every load, released with the lists.
    CompiledLists compiled;
};

// Names of the settings file and its keys. The section and keys are code page 936 bytes,
// matched as bytes, so the file must store them in code page 936.
constexpr std::string_view kSettingsFileName = "Quorvane.ini";
constexpr const char* kSettingsSection = "\xC9\xE8\xD6\xC3";                               // 设置
constexpr const char* kAuthorizedReferersKey = "\xCA\xDA\xC8\xA8\xC0\xB4\xC2\xB7";         // 授权来路
constexpr const char* kProtectedSuffixesKey = "\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD";          // 文件类型
constexpr const char* kRedirectTargetKey = "\xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD";             // 重定向到
constexpr const char* kStrictMatchingKey = "\xD1\xCF\xB8\xF1\xC6\xA5\xC5\xE4";             // 严格匹配
constexpr const char* kAllowEmptyRefererKey = "\xD4\xCA\xD0\xED\xBF\xD5\xC0\xB4\xC2\xB7";  // 允许空来路
constexpr const char* kReportOnlyKey = "\xBD\xF6\xBC\xC7\xC2\xBC";                         // 仅记录
constexpr const char* kAuthorizedDomainsKey = "\xCA\xDA\xC8\xA8\xD3\xF2\xC3\xFB";          // 授权域名
constexpr const char* kFetchMetadataKey = "\xE4\xAF\xC0\xC0\xC6\xF7\xC0\xB4\xD4\xB4";      // 浏览器来源
constexpr const char* kSigningKeysKey = "\xC7\xA9\xC3\xFB\xC3\xDC\xD4\xBF";                // 签名密钥
constexpr const char* kLinkLifetimeKey = "\xC7\xA9\xC3\xFB\xD3\xD0\xD0\xA7\xC6\xDA";     // 签名有效期
constexpr const char* kSignatureRequiredKey = "\xB1\xD8\xD0\xEB\xC7\xA9\xC3\xFB";          // 必须签名

// The longest value used, in bytes; a longer value is cut there.
constexpr std::size_t kSettingsValueLimit = 10239;

// The module path with every "Quorvane.dll" removed (ASCII letters in any case, never
// starting on the second byte of a two-byte character), followed by "Quorvane.ini".
Text settingsFilePath(std::string_view modulePath);

// Bytes 01..20 at the start of a path, section or key name are skipped by readSettingsValue.
constexpr bool isSkippedLeadingByte(unsigned char byte) noexcept { return byte >= 0x01 && byte <= 0x20; }

// One value of the settings file. Leading bytes 01..20 of each argument are skipped;
// if any argument is then empty, no file is read. The empty text when the file, the
// section or the key is missing; otherwise the value, cut to kSettingsValueLimit bytes, in a
// block of its own size (the read itself takes a whole buffer for a moment).
Text readSettingsValue(const char* filePath, const char* section, const char* key);

// Whether the settings file holds `key` in its section, even with an empty value, as
// readSettingsValue finds it: false for a missing file or section, a key of another name (a
// file saved as UTF-8 has only such names) or a key without "=".
bool holdsSettingsKey(const char* filePath, const char* key);

// Cuts a list value at every "|" that is not the second byte of a two-byte character.
// Entries keep their blanks; an empty last piece adds nothing; empty value, no entries.
TextList splitSettingsList(std::string_view value);

// What a switch's value means: absent, empty or "0" is Off, "1" is On; anything else is
// Unknown, which the filter takes as Off and the tool warns about.
enum class SwitchValue { Off, On, Unknown };
SwitchValue readSwitchValue(std::string_view value) noexcept;

// The switch keys of the settings file at `filePath`, each read and taken as above.
FilterSwitches readFilterSwitches(const char* filePath);

// The signing key an entry of 签名密钥 gives: the entry without blanks and tabs at its ends,
// when what remains is 1 or more printable ASCII bytes (21..7E); otherwise the empty view, and
// the entry is left out. A site's pages hash the key in their own encoding, so a key beyond
// ASCII would verify nothing there; blanks around "|" are a matter of layout, not of the key.
std::string_view signingKeyOf(std::string_view entry) noexcept;

// The link lifetime a value of 签名有效期 gives: decimal digits (blanks and tabs at the ends
// ignored) of at most 4294967295. False, leaving `lifetime` alone, for anything else, the
// empty value included: the filter then keeps the default, and the tool warns.
bool readLinkLifetime(std::string_view value, std::uint32_t& lifetime) noexcept;

// 签名密钥 (entries cut as lists are, each taken by signingKeyOf), 签名有效期 and 必须签名
// (a switch) of the settings file at `filePath`. Without a usable key the list does not
// exist and holds nothing, as for a file without the key.
LinkSigning readLinkSigning(const char* filePath);

// Reads the keys from the settings file `filePath` (authorized referers, protected
// suffixes, redirect target, authorized domains, switches, link signing), compiles the lists for the
// platform's ANSI code page, and only then replaces the record's fields, releasing their
// old content. An exhausted allocator (std::bad_alloc) leaves the record exactly as it was.
void loadSettingsFile(const char* filePath, FilterSettings& settings);

// loadSettingsFile with the settings file beside `modulePath`.
void loadFilterSettings(std::string_view modulePath, FilterSettings& settings);

// Compiles the lists for `codePage`; decisions under another code page scan the lists.
void compileFilterSettings(FilterSettings& settings, const CodePage& codePage);

// Start-up contents: two existing lists without entries, no redirect target, no domains (the
// list is not made until a load), switches off.
void initFilterSettings(FilterSettings& settings);

// Releases the lists (the domains and signing keys too), their entries and the redirect target.
void releaseFilterSettings(FilterSettings& settings) noexcept;

}  // namespace quorvane
