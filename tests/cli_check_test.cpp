// tests/cli_check_test.cpp -- `quorvane check` on real files: what it shows and every warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "policy/settings.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// Pairs the http and https origins of one host, so the clean files raise no scheme-pair warning.
constexpr const char* kOurs = "http://ours.example/|https://ours.example/";

// Joins `times` copies of `piece`; the too-long cases use it to build lists of a known byte
// length.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// UTF-16LE bytes of text that holds only BMP characters.
std::string utf16le(std::u16string_view text) {
    // Each unit is written low byte first, so 0x0041 gives 0x41 then 0x00. No byte-order mark is
    // added; the cases prepend one where they want it.
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The same settings written with the names as they stand in this source. The check cases expect
// these bytes to be reported as UTF-8, not code page 936.
const char* const kUtf8Settings =
    "[设置]\r\n授权来路=http://ours.example/|https://ours.example/\r\n文件类型=.jpg|.gif\r\n重定向到=/"
    "nolink.htm\r\n";
// The same text as UTF-16, for utf16le to turn into bytes.
const char16_t* const kUtf16Settings =
    u"[设置]\r\n授权来路=http://ours.example/|https://ours.example/\r\n文件类型=.jpg|.gif\r\n重定向到=/"
    u"nolink.htm\r\n";

TEST(QuorvaneCheck, ShowsACleanFileAsTheFilterLoadsIt) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg|.gif", "/nolink.htm"));
    const ProgramRun run = runQuorvane({"check"}, dir.path());
    EXPECT_EQ(run.status, 0);
    // Each list shows its count and each entry in brackets, and every switch shows its state. The
    // note appears because 严格匹配 is off; it gives a query and a percent-encoded last letter of the
    // first suffix as requests that get through. The run ends with "no warnings" and status 0.
    EXPECT_EQ(
        run.out,
        "settings file: Quorvane.ini\n"
        "授权来路 (authorized referers): 2 entries\n"
        "  1 [http://ours.example/]\n"
        "  2 [https://ours.example/]\n"
        "授权域名 (authorized domains): no entries\n"
        "文件类型 (protected suffixes): 2 entries\n"
        "  1 [.jpg]\n"
        "  2 [.gif]\n"
        "重定向到 (redirect target): [/nolink.htm]\n"
        "严格匹配 (strict matching): off\n"
        "允许空来路 (allow empty Referer): off\n"
        "仅记录 (report only): off\n"
        "浏览器来源 (browser's Sec-Fetch-Site): off\n"
        "filter: active\n"
        "note: 严格匹配 is off: URLs are compared as they stand, so /photo.jpg?x=1 and /photo.jp%67 are "
        "served to any Referer; 严格匹配=1 protects them too\n"
        "no warnings\n");
}

// One set of switch lines and what check must print for them.
struct SwitchCheckCase {
    const char* name;
    std::string lines;               // appended to a clean file protecting .gif and .jpg
    std::vector<std::string> shown;  // lines the output must hold
    std::vector<std::string> tags;   // every warning, in order
    bool bypassNote;                 // the note that strict matching is off
};

TEST(QuorvaneCheck, ShowsEachSwitchAndWarnsWhereItMatters) {
    // The key names come from the settings header, so the lines carry the same bytes the filter
    // looks for.
    const std::string strict = std::string(kStrictMatchingKey) + "=";
    const std::string empty = std::string(kAllowEmptyRefererKey) + "=";
    const std::string report = std::string(kReportOnlyKey) + "=";
    // "all three on" warns only for report-only, and the bypass note is absent because strict
    // matching is on. A value other than 0, 1 or empty is taken as 0 with a switch-value warning,
    // one for each bad switch.
    const SwitchCheckCase cases[] = {
        {"all three on",
         strict + "1\r\n" + empty + "1\r\n" + report + "1\r\n",
         {"严格匹配 (strict matching): on\n", "允许空来路 (allow empty Referer): on\n",
          "仅记录 (report only): on\n", "note: 允许空来路 is on: requests without a Referer pass",
          "warning: 仅记录 is on: nothing is enforced; every request is served and only marked with the "
          "request "
          "header Quorvane-Outcome [report-only]\n"},
         {"report-only"},
         false},
        {"explicit zeros and an empty value",
         strict + "0\r\n" + empty + "\r\n" + report + "0\r\n",
         {"严格匹配 (strict matching): off\n", "允许空来路 (allow empty Referer): off\n",
          "仅记录 (report only): off\n"},
         {},
         true},
        {"values that are not 0 or 1",
         strict + "yes\r\n" + report + "2\r\n",
         {"严格匹配 (strict matching): off, its value taken as 0\n",
          "仅记录 (report only): off, its value taken as 0\n",
          "warning: 严格匹配 is [yes]: only 1 turns it on and 0 or nothing leaves it off, so the filter "
          "takes it as "
          "0 [switch-value]\n"},
         {"switch-value", "switch-value"},
         true},
        {"the browser's Sec-Fetch-Site with empty Referers allowed",
         empty + "1\r\n" + std::string(kFetchMetadataKey) + "=1\r\n",
         {"浏览器来源 (browser's Sec-Fetch-Site): on\n",
          "with 浏览器来源 on, browsers that say cross-site are refused all the same\n",
          "note: 浏览器来源 is on: a request whose browser says same-site passes, so pages on every "
          "subdomain "
          "of the site are trusted"},
         {},
         true},
        {"the browser's Sec-Fetch-Site given another value",
         std::string(kFetchMetadataKey) + "=on\r\n",
         {"浏览器来源 (browser's Sec-Fetch-Site): off, its value taken as 0\n"},
         {"switch-value"},
         true},
    };
    for (const SwitchCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // No redirect target is given, so no target warning mixes into the tags.
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".gif|.jpg", "") + c.lines);
        const ProgramRun run = runQuorvane({"check"}, dir.path());
        // Status is 1 whenever a warning is printed and 0 otherwise.
        EXPECT_EQ(run.status, c.tags.empty() ? 0 : 1);
        // warningTags gives the bracketed tag of each warning in output order, so both the count
        // and the order are checked.
        EXPECT_EQ(warningTags(run.out), c.tags) << run.out;
        for (const std::string& piece : c.shown) EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
        // The bypass note appears exactly when strict matching ends up off, including when a bad
        // value is taken as 0.
        EXPECT_EQ(run.out.find("note: 严格匹配 is off") != std::string::npos, c.bypassNote) << run.out;
    }
}

// One signing setup and what check must print for it.
struct SigningCheckCase {
    const char* name;
    std::string referers, target;    // .gif and .jpg are protected
    std::string lines;               // the signing keys' lines
    std::vector<std::string> shown;  // pieces the output must hold
    std::vector<std::string> tags;   // every warning, in order
};

TEST(QuorvaneCheck, ShowsTheSigningSettingsAndWarnsAboutThem) {
    const std::string firstKey = "aliyunliveexp1234";
    const std::string secondKey = "N3w!key#2026~backup";
    // Two keys of 17 and 19 characters joined by "|", as the two-key case expects in the output.
    const std::string keys = std::string(kSigningKeysKey) + "=" + firstKey + "|" + secondKey + "\r\n";
    const std::string lifetime = std::string(kLinkLifetimeKey) + "=";
    const std::string required = std::string(kSignatureRequiredKey) + "=";
    const std::string strictOn = std::string(kStrictMatchingKey) + "=1\r\n";
    // A key under 16 characters warns (15 here). An entry with a blank and an empty entry are each
    // dropped with their own warning, so the count stays at 2 keys. A lifetime of 604800 seconds
    // is accepted, 604801 warns, and a non-number keeps 1800. 必须签名 without a usable key warns and
    // leaves the Referer rules to decide. With a key, it turns strict matching on and keeps the
    // filter active even with no referers.
    const SigningCheckCase cases[] = {
        {"two keys, default lifetime",
         kOurs,
         "",
         keys,
         {"签名密钥 (signing keys): 2 keys, of 17 and 19 characters (not shown)\n",
          "签名有效期 (link lifetime): 1800 seconds, the default; a link is valid from 300 seconds before "
          "its "
          "time\n",
          "必须签名 (signature required): off\n", "严格匹配 (strict matching): off\n"},
         {}},
        {"a short key",
         kOurs,
         "",
         std::string(kSigningKeysKey) + "=" + firstKey + "|0123456789abcde\r\n",
         {"warning: 签名密钥 key 2 is 15 characters long: one signed link is enough to try short keys until "
          "one gives its hash; use 16 or more random letters and digits [short-key]\n"},
         {"short-key"}},
        {"an entry that is no key, and an empty one",
         kOurs,
         "",
         std::string(kSigningKeysKey) + "=" + firstKey + "|bad key||" + secondKey + "\r\n",
         {"签名密钥 (signing keys): 2 keys, of 17 and 19 characters (not shown)\n",
          "warning: 签名密钥 key 2 is left out: a key is printable ASCII without blanks, so it verifies "
          "nothing"},
         {"unusable-key", "unusable-key"}},
        {"a lifetime of 0",
         kOurs,
         "",
         keys + lifetime + "0\r\n",
         {"签名有效期 (link lifetime): 0 seconds; ", "warning: 签名有效期 is 0: "},
         {"lifetime"}},
        {"a lifetime of a week",
         kOurs,
         "",
         keys + lifetime + "604800\r\n",
         {"签名有效期 (link lifetime): 604800 seconds; "},
         {}},
        {"a lifetime over a week",
         kOurs,
         "",
         keys + lifetime + "604801\r\n",
         {"warning: 签名有效期 is 604801 seconds, over a week (604800): a link copied to another site keeps "
          "working as long [lifetime]\n"},
         {"lifetime"}},
        {"a lifetime that is no number",
         kOurs,
         "",
         keys + lifetime + "30m\r\n",
         {"签名有效期 (link lifetime): 1800 seconds, the default; ",
          "warning: 签名有效期 is [30m]: not a number of seconds up to 4294967295, so the filter keeps 1800 "
          "[lifetime-value]\n"},
         {"lifetime-value"}},
        {"required without a key",
         kOurs,
         "",
         required + "1\r\n",
         {"签名密钥 (signing keys): no usable key, so links are not verified\n",
          "必须签名 (signature required): on\n", "严格匹配 (strict matching): off\n",
          "warning: 必须签名 is on, but 签名密钥 holds no usable key: signatures are not required, and the "
          "Referer rules decide as without it [required-without-key]\n"},
         {"required-without-key"}},
        {"required given another value",
         kOurs,
         "",
         keys + required + "yes\r\n",
         {"必须签名 (signature required): off, its value taken as 0\n"},
         {"switch-value"}},
        {"required: strict matching on, and signatures alone keep the filter active",
         "",
         "",
         keys + required + "1\r\n",
         {"严格匹配 (strict matching): on, turned on by 必须签名\n", "必须签名 (signature required): on\n",
          "filter: active\n"},
         {}},
        {"required, strict matching set as well",
         kOurs,
         "",
         keys + required + "1\r\n" + strictOn,
         {"严格匹配 (strict matching): on\n"},
         {}},
        {"required: a protected redirect target needs a signature",
         kOurs,
         "/nolink.jpg",
         keys + required + "1\r\n",
         {"warning: 重定向到 [/nolink.jpg] ends in protected 文件类型 entry 2 [.jpg] and 必须签名 is on: the "
          "rewritten request carries no signature, so it is refused or rewritten to itself again, and a "
          "server "
          "that filters it again may loop [signed-target]\n"},
         {"signed-target"}},
        {"required: a target protected by its path",
         kOurs,
         "/nolink.gif?from=elsewhere",
         keys + required + "1\r\n",
         {"entry 1 [.gif] and 必须签名 is on"},
         {"signed-target"}},
        {"not required: the protected target warning as without keys",
         kOurs,
         "/nolink.jpg",
         keys,
         {"the target is itself protected"},
         {"protected-target"}},
        {"required: an unprotected target", kOurs, "/nolink.htm", keys + required + "1\r\n", {}, {}},
    };
    for (const SigningCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // The referers may be empty and the target may be empty; the signing lines follow the base
        // file.
        dir.write("Quorvane.ini", settingsFileBytes(c.referers, ".gif|.jpg", c.target) + c.lines);
        const ProgramRun run = runQuorvane({"check"}, dir.path());
        EXPECT_EQ(run.status, c.tags.empty() ? 0 : 1);
        EXPECT_EQ(warningTags(run.out), c.tags) << run.out;
        for (const std::string& piece : c.shown) EXPECT_NE(run.out.find(piece), std::string::npos) << piece;
        // The keys are secrets: never shown, whole or in part.
        EXPECT_EQ(run.out.find(firstKey.substr(0, 8)), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(secondKey.substr(0, 8)), std::string::npos) << run.out;
    }
}

// One switch at a time, so that a state or a warning shown under another switch's name shows.
TEST(QuorvaneCheck, EachSwitchAloneIsShownAndWarnedUnderItsOwnName) {
    // The key name in the bytes of the file, the name as check shows it, and the heading of its
    // state line.
    const struct {
        const char* key;   // code page 936, as in the file
        const char* name;  // as shown
        const char* heading;
    } switches[] = {
        {kStrictMatchingKey, "严格匹配", "严格匹配 (strict matching): "},
        {kAllowEmptyRefererKey, "允许空来路", "允许空来路 (allow empty Referer): "},
        {kReportOnlyKey, "仅记录", "仅记录 (report only): "},
    };
    // Each switch is turned on by itself.
    for (const auto& alone : switches) {
        SCOPED_TRACE(alone.heading);
        const TempDir dir;
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".gif|.jpg", "") + alone.key + "=1\r\n");
        const ProgramRun on = runQuorvane({"check"}, dir.path());
        for (const auto& other : switches) {
            // The identity of the array element picks the switch under test; only its heading may
            // read "on".
            const std::string state = std::string(other.heading) + (&other == &alone ? "on\n" : "off\n");
            EXPECT_NE(on.out.find(state), std::string::npos) << state << "\n" << on.out;
        }

        // The same file is written again, with the value "x", which is neither 0 nor 1.
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".gif|.jpg", "") + alone.key + "=x\r\n");
        const ProgramRun bad = runQuorvane({"check"}, dir.path());
        // Exactly one switch-value warning, and the next line requires it to carry this switch's
        // name, not a neighbour's.
        EXPECT_EQ(warningTags(bad.out), std::vector<std::string>{"switch-value"}) << bad.out;
        const std::string warning = "warning: " + std::string(alone.name) + " is [x]: only 1 turns it on";
        EXPECT_NE(bad.out.find(warning), std::string::npos) << warning << "\n" << bad.out;
    }
}

// One pair of authorizing lists and the warnings check must raise for them.
struct DomainCheckCase {
    const char* name;
    std::string referers, domains;  // the two authorizing lists; .jpg is protected
    std::vector<std::string> tags;  // every warning, in order
    const char* shows;              // a piece of the output that explains it
};

TEST(QuorvaneCheck, ShowsTheAuthorizedDomainsAndWarnsAboutThem) {
    // Public suffixes are recognized in any letter case, while a registered name under one is
    // fine. An entry that is not a bare host (a scheme, a wildcard, a dot at either end, a port)
    // never matches, yet a bracketed IPv6 address passes. A prefix whose host lies under a domain,
    // in any case or with a port, is reported as covered; a parent or look-alike host is not.
    const DomainCheckCase cases[] = {
        {"domains alone keep the filter active",
         "",
         "example.com|example.net",
         {},
         "授权域名 (authorized domains): 2 entries\n  1 [example.com]\n  2 [example.net]\n"},
        {"neither list",
         "",
         "",
         {"inactive"},
         "授权来路 (authorized referers) has no entries, nor has 授权域名"},
        {"a public suffix",
         "",
         "example.com|com.cn",
         {"public-suffix"},
         "授权域名 entry 2 [com.cn] is a public suffix: it authorizes every site registered under it"},
        {"a public suffix in another letter case",
         "",
         "GitHub.IO",
         {"public-suffix"},
         "such as example.github.io"},
        {"a registered name under a public suffix",
         "",
         "example.com.cn|someone.github.io",
         {},
         "no warnings"},
        {"an address instead of a host",
         "",
         "https://example.com/",
         {"not-a-host"},
         "so this entry never matches; write example.com, which covers its subdomains too"},
        {"a wildcard", "", "*.example.com", {"not-a-host"}, "write example.com"},
        {"a leading dot", "", ".example.com", {"not-a-host"}, "write example.com"},
        {"a trailing dot", "", "example.com.", {"not-a-host"}, "write example.com"},
        {"a port", "", "example.com:8080", {"not-a-host"}, "write example.com"},
        {"an IPv6 address in brackets", "", "[2001:db8::1]", {}, "no warnings"},
        {"an empty domain",
         "",
         "example.com||example.net",
         {"empty-entry"},
         "授权域名 entry 2 is empty (from two \"|\" in a row): it matches no host a browser sends"},
        {"blanks around a domain",
         "",
         "example.com | example.net",
         {"blanks", "blanks"},
         "  2 [ example.net]"},
        {"prefixes a domain covers",
         "https://www.example.com/|http://Example.COM:8080/|https://partner.example/",
         "example.com",
         {"covered", "covered", "scheme-pair"},
         "授权来路 entry 1 [https://www.example.com/] is covered by 授权域名 entry 1 [example.com]"},
        {"a covered prefix with a path is no path warning",
         "https://example.com/bbs/",
         "example.com",
         {"covered"},
         "is covered by"},
        {"a covered prefix without a slash still matches other hosts",
         "https://www.example.com",
         "example.com",
         {"host-without-slash", "covered"},
         "also matches https://www.example.com.evil.example/"},
        {"a host that only ends like the domain is not covered",
         "http://notexample.com/|https://notexample.com/",
         "example.com",
         {},
         "no warnings"},
        {"the domain's parent is not covered", "http://com/|https://com/", "example.com", {}, "no warnings"},
        {"a path past the origin authorizes only that origin's pages",
         "http://ours.example/|https://ours.example/pics/",
         "",
         {"path-beyond-origin"},
         "browsers send another site only the origin https://ours.example/ as the Referer, so this entry "
         "authorizes pages of that same origin only"},
        {"a domain list longer than the filter reads",
         "",
         repeated("a.example|", 1100),
         {"too-long"},
         "授权域名 is 11000 bytes long and the filter reads only its first 10239: it keeps 1024 of 1100 "
         "entries"},
    };
    // In the too-long case, 1100 × "a.example|" is 11000 bytes. Of the first 10239, 1023 whole
    // entries take 10230 and the last 9 are a complete "a.example" without its separator, so 1024
    // entries are kept.
    for (const DomainCheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // The domain line follows the file from settingsFileBytes, so its value goes in exactly as
        // written, with the blanks and doubled separators some cases need.
        dir.write("Quorvane.ini", settingsFileBytes(c.referers, ".jpg", "") + kAuthorizedDomainsKey + "=" +
                                      c.domains + "\r\n");
        const ProgramRun run = runQuorvane({"check"}, dir.path());
        EXPECT_EQ(run.status, c.tags.empty() ? 0 : 1);
        EXPECT_EQ(warningTags(run.out), c.tags) << run.out;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
    }
}

TEST(QuorvaneCheck, BypassNoteNamesAnExtensionOnce) {
    const TempDir dir;
    // A dotless "jpg", a two-byte entry, ".zip" and ".gif". The note must pick ".zip" for both of
    // its examples and never name ".gif".
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, "jpg|.\xCD\xBC|.zip|.gif", ""));
    const ProgramRun run = runQuorvane({"check"}, dir.path());
    EXPECT_NE(run.out.find("so /photo.zip?x=1 and /photo.zi%70 are served"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(".gif?x"), std::string::npos) << run.out;
}

struct CheckCase {
    const char* name;
    std::string file;
    std::vector<std::string> tags;  // every warning, in order
    const char* shows;              // a piece of the output that explains it
};

// An unreadable encoding gives an "encoding" warning plus "inactive" ones: two when no name is
// found, one when only 文件类型 is unreadable. A single trailing "|" adds nothing, but two leave an
// empty entry; an empty prefix matches every Referer and an empty suffix matches every URL.
std::vector<CheckCase> checkCases() {
    // Shortens the calls in the table; settingsFileBytes takes the referers, the suffixes and the
    // target.
    const auto settings = [](std::string_view referers, std::string_view suffixes, std::string_view target) {
        return settingsFileBytes(referers, suffixes, target);
    };
    // 2100 × ".jpg|" is 10500 bytes: 2047 whole entries take 10235, leaving a whole ".jpg", so
    // 2048 are kept. With ".x|" first, 3 + 2047 × 5 = 10238 leaves one byte, so the last entry is
    // cut short and 2049 of 2101 are kept. A target of "/" plus 10239 bytes is 10240, over the
    // limit; "/" plus 10238 is exactly 10239.
    return {
        {"names stored in UTF-8",
         kUtf8Settings,
         {"encoding", "inactive", "inactive"},
         "[设置], 授权来路, 文件类型 and 重定向到 are stored in UTF-8, not in code page 936"},
        {"UTF-8 with a byte-order mark is read, but fragile",
         std::string("\xEF\xBB\xBF") + kUtf8Settings,
         {"utf8-mark"},
         "filter: active"},
        {"names stored in UTF-16 without a mark",
         utf16le(kUtf16Settings),
         {"encoding", "inactive", "inactive"},
         "stored in UTF-16LE without a byte-order mark"},
        {"UTF-16 with its mark is read", "\xFF\xFE" + utf16le(kUtf16Settings), {}, "filter: active"},
        {"one key appended in UTF-8",
         std::string("[") + kSettingsSection + "]\r\n" + kAuthorizedReferersKey + "=" + kOurs +
             "\r\n文件类型=.jpg\r\n",
         {"encoding", "inactive"},
         "文件类型 is stored in UTF-8"},
        {"names lost to question marks",
         "[??]\r\n???"
         "?=http://ours.example/\r\n",
         {"lost-names", "inactive", "inactive"},
         "made only of \"?\""},
        {"no section",
         "[other]\r\nx=1\r\n",
         {"inactive", "inactive"},
         "filter: inactive, every request passes"},
        {"no protected suffixes",
         settings(kOurs, "", "/nolink.htm"),
         {"inactive"},
         "文件类型 (protected suffixes): no entries"},
        {"no authorized referers",
         settings("", ".jpg", ""),
         {"inactive"},
         "授权来路 (authorized referers) has no"},
        {"trailing separator adds no entry",
         settings("http://ours.example/|https://ours.example/|", ".jpg|", ""),
         {},
         "2 entries"},
        {"doubled separator in the authorized list",
         settings("http://ours.example/||https://ours.example/", ".jpg", ""),
         {"empty-entry"},
         "授权来路 entry 2 is empty (from two \"|\" in a row): it matches every Referer"},
        {"leading separator in the authorized list",
         settings("|http://ours.example/|https://ours.example/", ".jpg", ""),
         {"empty-entry"},
         "entry 1 is empty (from a \"|\" at the start)"},
        {"two trailing separators in the protected list",
         settings(kOurs, ".jpg||", ""),
         {"empty-entry"},
         "文件类型 entry 2 is empty (from two \"|\" in a row): it matches every URL"},
        {"blanks beside separators",
         settings("http://ours.example/ | https://ours.example/", ".jpg| .gif", ""),
         {"blanks", "blanks", "blanks"},
         "  2 [ https://ours.example/]"},
        {"protected entry without a dot", settings(kOurs, ".jpg|zip", ""), {"no-dot"}, "end in \"azip\""},
        {"prefix ends at the host name",
         settings("http://ours.example|https://ours.example/", ".jpg", ""),
         {"host-without-slash"},
         "also matches http://ours.example.evil.example/"},
        {"prefix ends at the port",
         settings("http://ours.example:8080|https://ours.example:8080/", ".jpg", ""),
         {"host-without-slash"},
         "also matches http://ours.example:80800/"},
        {"prefix with a path",
         settings("http://ours.example/|https://ours.example/pics/|https://ours.example/", ".jpg", ""),
         {"path-beyond-origin"},
         "only the origin https://ours.example/"},
        {"prefix without a scheme",
         settings("www.ours.example/|http://ours.example/|https://ours.example/", ".jpg", ""),
         {"no-scheme"},
         "so this entry never matches"},
        {"prefix that is only a scheme",
         settings("https://|http://ours.example/|https://ours.example/", ".jpg", ""),
         {"any-site"},
         "it matches every https:// Referer"},
        {"origin for http only",
         settings("http://ours.example/", ".jpg", ""),
         {"scheme-pair"},
         "for http:// but not for https://"},
        {"origin for https only",
         settings("https://ours.example/", ".jpg", ""),
         {"scheme-pair"},
         "for https:// but not for http://"},
        {"schemes and hosts in any case pair",
         settings("HTTP://OURS.EXAMPLE/|https://ours.example/", ".jpg", ""),
         {},
         "no warnings"},
        {"list longer than the filter reads",
         settings(kOurs, repeated(".jpg|", 2100), ""),
         {"too-long"},
         "文件类型 is 10500 bytes long and the filter reads only its first 10239: it keeps 2048 of 2100 "
         "entries [too-long]"},
        {"last entry cut short",
         settings(kOurs, ".x|" + repeated(".jpg|", 2100), ""),
         {"too-long"},
         "it keeps 2049 of 2101 entries, the last of them cut short"},
        {"redirect target longer than the filter reads",
         settings(kOurs, ".jpg", "/" + std::string(10239, 'a')),
         {"too-long"},
         "重定向到 is 10240 bytes long"},
        {"redirect target of exactly the limit",
         settings(kOurs, ".jpg", "/" + std::string(10238, 'a')),
         {},
         "no warnings"},
        {"redirect target that is protected",
         settings(kOurs, ".jpg|.gif", "/nolink.GIF"),
         {"protected-target"},
         "重定向到 [/nolink.GIF] ends in protected 文件类型 entry 2 [.gif]"},
        {"redirect target with a query after the suffix",
         settings(kOurs, ".jpg", "/nolink.jpg?x=1"),
         {},
         "no warnings"},
    };
}

TEST(QuorvaneCheck, WarnsAboutWhatMakesTheFilterSilentlyWrong) {
    for (const CheckCase& c : checkCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("settings.ini", c.file);
        // The file is named explicitly, so check reads settings.ini instead of its default name.
        const ProgramRun run = runQuorvane({"check", "settings.ini"}, dir.path());
        EXPECT_EQ(run.status, c.tags.empty() ? 0 : 1);
        EXPECT_EQ(warningTags(run.out), c.tags) << run.out;
        EXPECT_NE(run.out.find(c.shows), std::string::npos) << run.out;
    }
}

// One redirect target and how check must show it.
struct ShowCase {
    const char* name;
    std::string_view bytes;  // code page 936, as the redirect target
    const char* shown;
};

// Bytes that form a character in code page 936 are shown as that character. Tab becomes \x09, and
// a backslash is doubled so a shown escape can't be mistaken for one in the file. Bytes with no
// character are shown as a \x escape per byte.
const ShowCase kShowCases[] = {
    {"two-byte characters as themselves", "/\xB7\xC0\xB5\xC1.htm", "/防盗.htm"},
    {"tab inside a value", "/a\tb", "/a\\x09b"},
    {"backslash doubled, so escapes stay readable", "/a\\x", "/a\\\\x"},
    {"euro sign, the single byte 80", "/\x80", "/€"},
    {"a pair only the private use area holds", "/\xAA\xA1", "/\\xAA\\xA1"},
    {"the single byte FF", "/\xFF", "/\\xFF"},
};

TEST(QuorvaneCheck, ShowsBytesThatAreNoCharacterAsEscapes) {
    for (const ShowCase& c : kShowCases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // The bytes go in as the redirect target, which check shows in brackets.
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", c.bytes));
        const ProgramRun run = runQuorvane({"check"}, dir.path());
        EXPECT_NE(run.out.find("重定向到 (redirect target): [" + std::string(c.shown) + "]\n"),
                  std::string::npos)
            << run.out;
    }
}

TEST(QuorvaneCheck, NumbersEntriesToTheWidthOfTheCount) {
    const TempDir dir;
    // Nine ".jpg|" then ".gif|.zip" make 11 entries.
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, repeated(".jpg|", 9) + ".gif|.zip", ""));
    const ProgramRun run = runQuorvane({"check"}, dir.path());
    // With 11 entries, numbers take two columns after the two-space indent, so entry 1 is "   1"
    // and entry 11 is "  11".
    EXPECT_NE(run.out.find("11 entries\n   1 [.jpg]\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n  11 [.zip]\n"), std::string::npos) << run.out;
}

TEST(QuorvaneCheck, AFileItCannotReadIsAnError) {
    const TempDir dir;
    // The directory holds no Quorvane.ini: status 2, the system's reason on stderr and nothing on
    // stdout.
    ProgramRun run = runQuorvane({"check"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane: cannot read Quorvane.ini: No such file or directory\n");
    EXPECT_EQ(run.out, "");

    // "." names the directory itself, which can't be read as a settings file.
    run = runQuorvane({"check", "."}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "quorvane: cannot read .: Is a directory\n");
}

}  // namespace
}  // namespace quorvane::test
