// tests/support/request_cases.h -- requests and what the filter must do with them, as data:
// the Linux adapter tests and the Windows test host run the same table.
#pragma once

#include <string>

#include "filter/isapi.h"
#include "policy/settings.h"
#include "support/fake_server.h"
#include "support/temp_dir.h"

namespace quorvane::test {

// The refusal page around the address, byte for byte as clients receive it.
inline const std::string kPageHead = "\xB6\xD4\xB2\xBB\xC6\xF0\x20\x3A\x3C\x62\x3E";
// Written as escapes, so the bytes do not depend on how this source file is encoded; an expected
// page is kPageHead, then the address, then this tail.
inline const std::string kPageTail =
    "\x3C\x2F\x62\x3E\x20\x2C\x20\xD3\xC9\xD3\xDA\xC4\xFA\xB5\xC4\xC0\xB4\xC2\xB7\xB2\xBB\xBA\xCF\xB7\xA8"
    "\x20\xB7\xFE\xCE\xF1\xC6\xF7\xBE\xDC\xBE\xF8\xCF\xEC\xD3\xA6\xB1\xBE\xB4\xCE\xC7\xEB\xC7\xF3\x20\x2E"
    "\x20\x3C\x62\x72\x3E"
    "Quorvane v1.0";

// Each read is two calls, the size query and then the copy; Referer: comes before Url, and a
// request that passes makes no further call.
constexpr const char* kReadsBoth = "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url";
// A refusal also reads REMOTE_ADDR in two calls and writes the page with one WriteClient; it sets
// no header.
constexpr const char* kRefuses =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "GetServerVariable REMOTE_ADDR, GetServerVariable REMOTE_ADDR, WriteClient";
// A redirect rewrites Url and adds its response headers once, reading no address and writing no
// page.
constexpr const char* kRedirects =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, SetHeader Url, AddResponseHeaders";
// What a redirect adds to the response, and nothing else does.
constexpr const char* kRedirectResponseHeaders = "Cache-Control: no-store\r\n";

// One row for the adapter: the settings, the request as the fake server holds it, and the expected
// status, call summary, rewritten URL and page address.
struct RequestCase {
    const char* name;
    // The settings file's three values.
    const char* referers;
    const char* suffixes;
    // Empty means no redirect target, so a refused request gets the page instead, as the rows with
    // "" and kRefuses show.
    const char* redirect;
    // The request; nullptr where the server has no such value.
    const char* referer;
    const char* url;
    // nullptr leaves REMOTE_ADDR out, and such a row expects an empty page address.
    const char* address;
    // Only kPreproc alone is expected to be handled: 0x8000, alone or beside kPreproc, expects no
    // callback and kNext.
    isapi::DWORD notification;
    Misbehaviour misbehaviour;  // applied to every read of this request
    // What must happen.
    isapi::DWORD status;
    // Compared with callSummary(); an empty string means no callback was made at all.
    const char* calls;
    const char* setUrl;             // value given to SetHeader, or nullptr
    const char* pageAddress;        // the address the page must hold, or nullptr for no page
    bool needsCodePage936 = false;  // the outcome holds under code page 936 only
};

constexpr isapi::DWORD kPreproc = isapi::SF_NOTIFY_PREPROC_HEADERS;
// kNext lets the request go on, also after a redirect or a report-only judgement; kFinished
// follows the refusal page.
constexpr isapi::DWORD kNext = isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
constexpr isapi::DWORD kFinished = isapi::SF_STATUS_REQ_FINISHED;
constexpr const char* kOurs = "http://ours.example/|https://ours.example/";

inline const RequestCase kRequestCases[] = {
    {"other notification type", kOurs, ".jpg", "", "http://evil/", "/a.jpg", "192.0.2.7", 0x8000,
     Misbehaviour::None, kNext, "", nullptr, nullptr},
    {"request notification together with another bit", kOurs, ".jpg", "", "http://evil/", "/a.jpg",
     "192.0.2.7", kPreproc | 0x8000, Misbehaviour::None, kNext, "", nullptr, nullptr},
    {"inactive: no protected suffixes", kOurs, "", "", "http://evil/", "/a.jpg", "192.0.2.7", kPreproc,
     Misbehaviour::None, kNext, "", nullptr, nullptr},
    {"inactive: no authorized referers", "", ".jpg", "", "http://evil/", "/a.jpg", "192.0.2.7", kPreproc,
     Misbehaviour::None, kNext, "", nullptr, nullptr},
    {"authorized referer passes", kOurs, ".jpg|.zip", "", "https://ours.example/page", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::None, kNext, kReadsBoth, nullptr, nullptr},
    {"unprotected suffix passes", kOurs, ".jpg|.zip", "", "http://evil/", "/a.png", "192.0.2.7", kPreproc,
     Misbehaviour::None, kNext, kReadsBoth, nullptr, nullptr},
    {"foreign referer is refused", kOurs, ".jpg|.zip", "", "http://evil/", "/a.JPG", "192.0.2.7", kPreproc,
     Misbehaviour::None, kFinished, kRefuses, nullptr, "192.0.2.7"},
    {"no referer is refused", kOurs, ".jpg", "", nullptr, "/a.jpg", "2001:db8::1", kPreproc,
     Misbehaviour::None, kFinished, kRefuses, nullptr, "2001:db8::1"},
    {"no address leaves the bold tags empty", kOurs, ".jpg", "", "http://evil/", "/a.jpg", nullptr, kPreproc,
     Misbehaviour::None, kFinished, kRefuses, nullptr, ""},
    {"redirect target rewrites the url", kOurs, ".jpg", "/nolink.htm", "http://evil/", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::None, kNext, kRedirects, "/nolink.htm", nullptr},
    {"no url passes, both still read", kOurs, ".jpg", "", "http://evil/", nullptr, "192.0.2.7", kPreproc,
     Misbehaviour::None, kNext, kReadsBoth, nullptr, nullptr},
    {"empty url passes although an empty suffix ends it", kOurs, ".jpg||.zip", "", "http://evil/", "",
     "192.0.2.7", kPreproc, Misbehaviour::None, kNext, kReadsBoth, nullptr, nullptr},
    {"query after the suffix passes", kOurs, ".jpg", "", "http://evil/", "/a.jpg?x=1", "192.0.2.7", kPreproc,
     Misbehaviour::None, kNext, kReadsBoth, nullptr, nullptr},
    {"fullwidth letters fold under 936", kOurs, "\xA3\xE1", "", "http://evil/", "/\xA3\xC1", "192.0.2.7",
     kPreproc, Misbehaviour::None, kFinished, kRefuses, nullptr, "192.0.2.7", true},
    {"failed second reads: empty url passes", kOurs, ".jpg", "", "http://ours.example/", "/a.jpg",
     "192.0.2.7", kPreproc, Misbehaviour::FailSecondCall, kNext, kReadsBoth, nullptr, nullptr},
    {"size left at 0 reads as empty", kOurs, ".jpg", "", "http://ours.example/", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::LeaveSizeZero, kNext, kReadsBoth, nullptr, nullptr},
    {"negative size reads as empty", kOurs, ".jpg", "", "http://ours.example/", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::NegativeSize, kNext, kReadsBoth, nullptr, nullptr},
    {"larger size: value ends at its zero", kOurs, ".jpg", "", "http://evil/", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::ReportLargerSize, kFinished, kRefuses, nullptr, "192.0.2.7"},
    {"no zero byte: value ends at the buffer", kOurs, ".jpg", "", "http://evil/", "/a.jpg", "192.0.2.7",
     kPreproc, Misbehaviour::NoZeroByte, kFinished, kRefuses, nullptr, "192.0.2.7"},
    // The buffer holds blanks before the read: a server that writes nothing gives blanks,
    // which the blank suffix ends.
    {"nothing written: the value is the buffer's blanks", kOurs, ".jpg| |.zip", "", "http://evil/", "/a.png",
     "192.0.2.7", kPreproc, Misbehaviour::WriteNothing, kFinished, kRefuses, nullptr, "          "},
    {"larger size keeps an authorized referer", kOurs, ".jpg", "", "http://ours.example/x", "/a.jpg",
     "192.0.2.7", kPreproc, Misbehaviour::ReportLargerSize, kNext, kReadsBoth, nullptr, nullptr},
};

// Requests under settings with the switches: kOurs, ".jpg" and the case's redirect target,
// then the switch lines the case gives.
constexpr const char* kReportsThen =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "SetHeader Quorvane-Outcome:";

// A row for the three switch keys over kOurs. Values are written as given, so "2" checks a value
// other than 0 and 1, which the row expects to act as 0.
struct SwitchCase {
    const char* name;
    // The values of the three switch keys; nullptr leaves the key out.
    const char* strictMatching;
    const char* allowEmptyReferer;
    const char* reportOnly;
    const char* redirect;
    const char* referer;  // nullptr: no Referer header
    const char* url;
    isapi::DWORD notification;
    // Empty leaves the filter inactive; with report only set, it still makes the one SetHeader
    // that removes Quorvane-Outcome.
    const char* suffixes;
    // What must happen.
    isapi::DWORD status;
    const char* calls;
    // "" is the removal a pass makes, with the header set to nothing.
    const char* outcome;  // the one value given to SetHeader("Quorvane-Outcome:"), or nullptr
    bool refused;         // the refusal page was written
};

// With report only set, the status stays kNext and no page is written whatever the judgement,
// which shows only in the Quorvane-Outcome value. Another notification type makes no call even
// then. The last row shows that a missing Referer passes under strict matching when an empty one
// is allowed.
inline const SwitchCase kSwitchCases[] = {
    {"report only: a refusal is reported", nullptr, nullptr, "1", "", "http://evil/", "/a.jpg", kPreproc,
     ".jpg", kNext, kReportsThen, "refuse", false},
    {"report only: a redirect is reported", nullptr, nullptr, "1", "/nolink.htm", "http://evil/", "/a.jpg",
     kPreproc, ".jpg", kNext, kReportsThen, "redirect", false},
    {"report only: a pass removes the header", nullptr, nullptr, "1", "", "http://ours.example/", "/a.jpg",
     kPreproc, ".jpg", kNext, kReportsThen, "", false},
    {"report only: inactive filter still removes it", nullptr, nullptr, "1", "", "http://evil/", "/a.jpg",
     kPreproc, "", kNext, "SetHeader Quorvane-Outcome:", "", false},
    {"report only: another notification is left alone", nullptr, nullptr, "1", "", "http://evil/", "/a.jpg",
     0x8000, ".jpg", kNext, "", nullptr, false},
    {"report only 0: refused as without the key", nullptr, nullptr, "0", "", "http://evil/", "/a.jpg",
     kPreproc, ".jpg", kFinished, kRefuses, nullptr, true},
    {"report only 2 is taken as 0", nullptr, nullptr, "2", "", "http://evil/", "/a.jpg", kPreproc, ".jpg",
     kFinished, kRefuses, nullptr, true},
    {"strict: query after the suffix is refused", "1", nullptr, nullptr, "", "http://evil/", "/a.jpg?x=1",
     kPreproc, ".jpg", kFinished, kRefuses, nullptr, true},
    {"strict: escaped suffix is redirected", "1", nullptr, nullptr, "/nolink.htm", "http://evil/",
     "/a%2Ejp%67", kPreproc, ".jpg", kNext, kRedirects, nullptr, false},
    {"strict off: query after the suffix passes", "0", nullptr, nullptr, "", "http://evil/", "/a.jpg?x=1",
     kPreproc, ".jpg", kNext, kReadsBoth, nullptr, false},
    {"empty referer allowed: none passes", nullptr, "1", nullptr, "", nullptr, "/a.jpg", kPreproc, ".jpg",
     kNext, kReadsBoth, nullptr, false},
    {"empty referer allowed: a foreign one is refused", nullptr, "1", nullptr, "", "http://evil/", "/a.jpg",
     kPreproc, ".jpg", kFinished, kRefuses, nullptr, true},
    {"all three: strict refusal reported", "1", "1", "1", "", "http://evil/", "/a.jpg?x", kPreproc, ".jpg",
     kNext, kReportsThen, "refuse", false},
    {"all three: no referer reported as a pass", "1", "1", "1", "", nullptr, "/a.jpg?x", kPreproc, ".jpg",
     kNext, kReportsThen, "", false},
};

// The settings file of a switch case.
inline std::string switchSettingsBytes(const SwitchCase& c) {
    // Starts from the plain settings file and appends one CRLF-ended key=value line for each
    // switch the case sets, in the order strict, allow empty, report only.
    std::string bytes = settingsFileBytes(kOurs, c.suffixes, c.redirect);
    const struct {
        const char* key;
        const char* value;
    } lines[] = {{kStrictMatchingKey, c.strictMatching},
                 {kAllowEmptyRefererKey, c.allowEmptyReferer},
                 {kReportOnlyKey, c.reportOnly}};
    for (const auto& line : lines) {
        // nullptr leaves the key out; for example, strictMatching "1" alone adds
        // kStrictMatchingKey followed by "=1\r\n".
        if (line.value != nullptr) bytes += std::string(line.key) + "=" + line.value + "\r\n";
    }
    return bytes;
}

// Requests under the keys for what browsers send: 授权域名 and 浏览器来源 (with 允许空来路 and
// 仅记录 beside them), ".jpg" protected.
// The Sec-Fetch-Site read comes after the two others, before anything is acted on.
constexpr const char* kReadsSite =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "GetHeader Sec-Fetch-Site:, GetHeader Sec-Fetch-Site:";
// The Sec-Fetch-Site read sits after Url and before REMOTE_ADDR, so the judgement is made before a
// refusal reads the address.
constexpr const char* kReadsSiteRefuses =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "GetHeader Sec-Fetch-Site:, GetHeader Sec-Fetch-Site:, "
    "GetServerVariable REMOTE_ADDR, GetServerVariable REMOTE_ADDR, WriteClient";
// A redirect after the site read: Url is rewritten and response headers are added, with no address
// read.
constexpr const char* kReadsSiteRedirects =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "GetHeader Sec-Fetch-Site:, GetHeader Sec-Fetch-Site:, SetHeader Url, AddResponseHeaders";
// Report-only after the site read ends in the one Quorvane-Outcome SetHeader.
constexpr const char* kReadsSiteReports =
    "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, "
    "GetHeader Sec-Fetch-Site:, GetHeader Sec-Fetch-Site:, SetHeader Quorvane-Outcome:";

// A row for the keys browsers send, with ".jpg" always protected; referers and domains both empty
// leave the filter inactive, as the empty-domains row expects.
struct BrowserCase {
    const char* name;
    // The settings: 授权来路 (kOurs or none), then the values of the keys; nullptr leaves a key out.
    const char* referers;
    const char* domains;
    const char* fetchMetadata;
    const char* allowEmptyReferer;
    const char* reportOnly;
    const char* redirect;
    // The request; nullptr: no such header.
    const char* referer;
    const char* fetchSite;
    const char* url;
    Misbehaviour fetchSiteRead;  // how the server answers the read of Sec-Fetch-Site:
    // What must happen.
    isapi::DWORD status;
    const char* calls;
    const char* outcome;  // the value given to SetHeader("Quorvane-Outcome:"), or nullptr
    bool refused;         // the refusal page was written
};

constexpr const char* kOwnDomains = "ours.example|ours.net";

// Per these rows, Sec-Fetch-Site is read only with the switch at 1, an active filter and a
// protected file, and it is skipped for an own Referer when an empty one is allowed. Its value is
// matched exactly: "Cross-Site" and a failed second read both count as no header. "none" sets an
// own Referer aside, so that request is judged as if it had none.
inline const BrowserCase kBrowserCases[] = {
    {"domains: a subdomain's origin passes", "", kOwnDomains, nullptr, nullptr, nullptr, "",
     "https://www.ours.example:8443/", nullptr, "/a.jpg", Misbehaviour::None, kNext, kReadsBoth, nullptr, false},
    {"domains: another host is refused", "", kOwnDomains, nullptr, nullptr, nullptr, "",
     "http://ours.example.evil.net/", nullptr, "/a.jpg", Misbehaviour::None, kFinished, kRefuses, nullptr, true},
    {"domains: without a Referer, redirected", "", kOwnDomains, nullptr, nullptr, nullptr, "/nolink.htm",
     nullptr, nullptr, "/a.jpg", Misbehaviour::None, kNext, kRedirects, nullptr, false},
    {"domains beside prefixes: a prefix passes", kOurs, kOwnDomains, nullptr, nullptr, nullptr, "",
     "http://ours.example/p", nullptr, "/a.jpg", Misbehaviour::None, kNext, kReadsBoth, nullptr, false},
    {"empty domains key: inactive without prefixes", "", "", nullptr, nullptr, nullptr, "",
     "http://evil/", nullptr, "/a.jpg", Misbehaviour::None, kNext, "", nullptr, false},
    {"switch: same-origin without Referer passes", kOurs, nullptr, "1", nullptr, nullptr, "", nullptr,
     "same-origin", "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: same-site with a foreign Referer passes", kOurs, nullptr, "1", nullptr, nullptr, "",
     "http://evil/", "same-site", "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: cross-site hiding its Referer is refused though empty is allowed", kOurs, nullptr, "1", "1",
     nullptr, "", nullptr, "cross-site", "/a.jpg", Misbehaviour::None, kFinished, kReadsSiteRefuses, nullptr,
     true},
    {"switch: cross-site from another own domain passes", "", kOwnDomains, "1", nullptr, nullptr, "",
     "https://ours.net/", "cross-site", "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: cross-site, foreign, redirected", kOurs, nullptr, "1", nullptr, nullptr, "/nolink.htm",
     "http://evil/", "cross-site", "/a.jpg", Misbehaviour::None, kNext, kReadsSiteRedirects, nullptr, false},
    {"switch: none without Referer, empty allowed, passes", kOurs, nullptr, "1", "1", nullptr, "", nullptr,
     "none", "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: none with an own Referer is judged without it", kOurs, nullptr, "1", nullptr, nullptr, "",
     "http://ours.example/p", "none", "/a.jpg", Misbehaviour::None, kFinished, kReadsSiteRefuses, nullptr, true},
    {"switch: no header (an app) without Referer, empty allowed, passes", kOurs, nullptr, "1", "1", nullptr, "",
     nullptr, nullptr, "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: another value is as no header", kOurs, nullptr, "1", "1", nullptr, "", nullptr, "Cross-Site",
     "/a.jpg", Misbehaviour::None, kNext, kReadsSite, nullptr, false},
    {"switch: a failed read is as no header", kOurs, nullptr, "1", "1", nullptr, "", nullptr, "cross-site",
     "/a.jpg", Misbehaviour::FailSecondCall, kNext, kReadsSite, nullptr, false},
    {"switch: an own Referer with empty allowed passes unread", kOurs, nullptr, "1", "1", nullptr, "",
     "http://ours.example/p", "cross-site", "/a.jpg", Misbehaviour::None, kNext, kReadsBoth, nullptr, false},
    {"switch: an unprotected file passes unread", kOurs, nullptr, "1", nullptr, nullptr, "", "http://evil/",
     "cross-site", "/a.png", Misbehaviour::None, kNext, kReadsBoth, nullptr, false},
    {"switch: an inactive filter reads nothing", "", nullptr, "1", nullptr, nullptr, "", "http://evil/",
     "cross-site", "/a.jpg", Misbehaviour::None, kNext, "", nullptr, false},
    {"switch 0: cross-site without Referer passes as before", kOurs, nullptr, "0", "1", nullptr, "", nullptr,
     "cross-site", "/a.jpg", Misbehaviour::None, kNext, kReadsBoth, nullptr, false},
    {"switch 0: same-origin with a foreign Referer refused as before", kOurs, nullptr, "0", nullptr, nullptr,
     "", "http://evil/", "same-origin", "/a.jpg", Misbehaviour::None, kFinished, kRefuses, nullptr, true},
    {"switch, report only: cross-site without Referer reported", kOurs, nullptr, "1", "1", "1", "", nullptr,
     "cross-site", "/a.jpg", Misbehaviour::None, kNext, kReadsSiteReports, "refuse", false},
    {"switch, report only: same-origin reported as a pass", kOurs, nullptr, "1", nullptr, "1", "",
     "http://evil/", "same-origin", "/a.jpg", Misbehaviour::None, kNext, kReadsSiteReports, "", false},
};

// The settings file of a browser case.
inline std::string browserSettingsBytes(const BrowserCase& c) {
    // referers may be "", which leaves the domains key as the only allow list; the other keys
    // follow in the order domains, fetch metadata, allow empty, report only.
    std::string bytes = settingsFileBytes(c.referers, ".jpg", c.redirect);
    const struct {
        const char* key;
        const char* value;
    } lines[] = {{kAuthorizedDomainsKey, c.domains},
                 {kFetchMetadataKey, c.fetchMetadata},
                 {kAllowEmptyRefererKey, c.allowEmptyReferer},
                 {kReportOnlyKey, c.reportOnly}};
    for (const auto& line : lines) {
        // nullptr leaves a key out, while "" writes it with an empty value, as the empty-domains
        // row needs.
        if (line.value != nullptr) bytes += std::string(line.key) + "=" + line.value + "\r\n";
    }
    return bytes;
}

// Puts a browser case's request into `server`.
inline void loadRequest(FakeServer& server, const BrowserCase& c) {
    if (c.referer != nullptr) server.headers["Referer:"] = c.referer;
    if (c.fetchSite != nullptr) server.headers["Sec-Fetch-Site:"] = c.fetchSite;
    server.headers["Url"] = c.url;
    server.variables["REMOTE_ADDR"] = "192.0.2.7";
    // Only the Sec-Fetch-Site read misbehaves; Referer:, Url and REMOTE_ADDR are answered
    // normally.
    server.misbehaviour["Sec-Fetch-Site:"] = c.fetchSiteRead;
}

// Every value given to SetHeader("Quorvane-Outcome:"), joined by "|".
inline std::string outcomeValues(const FakeServer& server) {
    std::string values;
    int count = 0;
    for (const RecordedCall& call : server.calls) {
        if (call.callback != "SetHeader" || call.name != "Quorvane-Outcome:") continue;
        // The separator goes before every value but the first: "refuse" then "" gives "refuse|".
        values += (count++ > 0 ? "|" : "") + call.bytes;
    }
    // "(none)" keeps "no call" apart from one call with the empty value, which joins to "".
    return count == 0 ? "(none)" : values;
}

// Puts a switch case's request into `server`.
inline void loadRequest(FakeServer& server, const SwitchCase& c) {
    // No Sec-Fetch-Site and no misbehaviour; url is set in every switch row, so Url is always
    // present.
    if (c.referer != nullptr) server.headers["Referer:"] = c.referer;
    server.headers["Url"] = c.url;
    server.variables["REMOTE_ADDR"] = "192.0.2.7";
}

// Puts a case's request into `server`.
inline void loadRequest(FakeServer& server, const RequestCase& c) {
    // A nullptr field leaves the name out of the maps, so the server answers FALSE to its first
    // read.
    if (c.referer != nullptr) server.headers["Referer:"] = c.referer;
    if (c.url != nullptr) server.headers["Url"] = c.url;
    if (c.address != nullptr) server.variables["REMOTE_ADDR"] = c.address;
    // All three names get the case's misbehaviour, None included, so every read of this request
    // answers the same way.
    for (const char* name : {"Referer:", "Url", "REMOTE_ADDR"}) server.misbehaviour[name] = c.misbehaviour;
}

// The file a URL is mapped to, under 严格匹配=1 with ".jpg" protected: one request's headers,
// then its first SF_NOTIFY_URL_MAP.
constexpr const char* kRefusesAtMapping =
    "GetServerVariable REMOTE_ADDR, GetServerVariable REMOTE_ADDR, WriteClient";
// One CRLF-ended line, the form in which FakeServer::responseHeaders collects AddResponseHeaders
// text.
constexpr const char* kFileOutcomeResponse = "Quorvane-Outcome: refuse\r\n";

// Each row runs the headers notification, expecting headerStatus, then the first URL-map
// notification over physicalPath, expecting mappingStatus. mappingCalls holds the second
// notification's calls alone, so a refusal there shows only the address read and the page.
struct MappingCase {
    const char* name;
    bool reportOnly;
    bool allowEmptyReferer;
    const char* redirect;
    const char* referer;  // nullptr: no Referer header
    const char* url;
    // Windows forms of one file: letter case, trailing dots and blanks, "::$DATA" and
    // "photo.jpg:x:$data" are expected to count as photo.jpg, while a bare stream ":x" is another
    // file.
    const char* physicalPath;
    // What must happen.
    isapi::DWORD headerStatus;
    isapi::DWORD mappingStatus;
    const char* mappingCalls;  // the callbacks of the mapping notification alone
    bool refused;              // the refusal page was written at the mapping
};

// A URL ending in ".jpg" is judged at the headers, leaving nothing at the mapping. An
// extension-less URL or path info reaches the mapping, where a redirect target cannot apply and
// the request is refused. A redirected URL maps to the substitute, which passes.
inline const MappingCase kMappingCases[] = {
    {"extension-less URL of a protected file, foreign referer", false, false, "", "http://evil/", "/img/photo",
     "C:\\site\\img\\photo.jpg", kNext, kFinished, kRefusesAtMapping, true},
    {"path info after a protected file", false, false, "", "http://evil/", "/img/photo.jpg/x.html",
     "C:\\site\\img\\photo.jpg", kNext, kFinished, kRefusesAtMapping, true},
    {"authorized referer gets the file", false, false, "", "http://ours.example/page", "/img/photo",
     "C:\\site\\img\\photo.jpg", kNext, kNext, "", false},
    {"unprotected file passes", false, false, "", "http://evil/", "/img/page", "C:\\site\\img\\page.htm", kNext,
     kNext, "", false},
    {"letter case of the file name", false, false, "", "http://evil/", "/img/photo", "C:\\site\\img\\PHOTO.JPG",
     kNext, kFinished, kRefusesAtMapping, true},
    {"trailing dots and blanks", false, false, "", "http://evil/", "/img/photo", "C:\\site\\img\\photo.jpg. .",
     kNext, kFinished, kRefusesAtMapping, true},
    {"unnamed data stream", false, false, "", "http://evil/", "/img/photo", "C:\\site\\img\\photo.jpg::$DATA",
     kNext, kFinished, kRefusesAtMapping, true},
    {"named data stream", false, false, "", "http://evil/", "/img/photo", "C:\\site\\img\\photo.jpg:x:$data",
     kNext, kFinished, kRefusesAtMapping, true},
    {"a stream of another type is another file", false, false, "", "http://evil/", "/img/photo",
     "C:\\site\\img\\photo.jpg:x", kNext, kNext, "", false},
    {"a substitute URL cannot apply to a file: refused", false, false, "/nolink.htm", "http://evil/",
     "/img/photo", "C:\\site\\img\\photo.jpg", kNext, kFinished, kRefusesAtMapping, true},
    {"empty referer allowed", false, true, "", nullptr, "/img/photo", "C:\\site\\img\\photo.jpg", kNext, kNext,
     "", false},
    {"empty referer not allowed", false, false, "", nullptr, "/img/photo", "C:\\site\\img\\photo.jpg", kNext,
     kFinished, kRefusesAtMapping, true},
    {"report only: reported in the response, not refused", true, false, "", "http://evil/", "/img/photo",
     "C:\\site\\img\\photo.jpg", kNext, kNext, "AddResponseHeaders", false},
    {"report only: authorized referer reports nothing", true, false, "", "http://ours.example/", "/img/photo",
     "C:\\site\\img\\photo.jpg", kNext, kNext, "", false},
    {"protected URL is judged at the headers", false, false, "", "http://evil/", "/img/photo.jpg",
     "C:\\site\\img\\photo.jpg", kFinished, kNext, "", false},
    {"redirected URL: its mapping is the substitute's", false, false, "/nolink.jpg", "http://evil/",
     "/img/photo.jpg", "C:\\site\\nolink.jpg", kNext, kNext, "", false},
};

// Strict matching is always on here; report only and allow empty are appended as key=1 only when
// set.
inline std::string mappingSettingsBytes(const MappingCase& c) {
    std::string bytes = settingsFileBytes(kOurs, ".jpg", c.redirect) + kStrictMatchingKey + "=1\r\n";
    if (c.reportOnly) bytes += std::string(kReportOnlyKey) + "=1\r\n";
    if (c.allowEmptyReferer) bytes += std::string(kAllowEmptyRefererKey) + "=1\r\n";
    return bytes;
}

// No Sec-Fetch-Site and no misbehaviour; the path comes from MappingRecord, not from the server.
inline void loadRequest(FakeServer& server, const MappingCase& c) {
    if (c.referer != nullptr) server.headers["Referer:"] = c.referer;
    server.headers["Url"] = c.url;
    server.variables["REMOTE_ADDR"] = "192.0.2.7";
}

// A mapping record over a copy of `path` in a buffer of its own.
struct MappingRecord {
    // The buffer is the path plus eight zero bytes, and cbPathBuff reports all of it:
    // C:\site\img\photo.jpg is 21 characters, so cbPathBuff is 29.
    explicit MappingRecord(const std::string& path, const char* url = "/") : buffer(path) {
        buffer.resize(path.size() + 8, '\0');
        // The URL pointer is kept, not copied, so the string must outlive the record; the default
        // "/" is a literal.
        record.pszURL = url;
        // The record points into buffer, which is why copying is deleted: a copy's record would
        // still point at the original's buffer.
        record.pszPhysicalPath = buffer.data();
        record.cbPathBuff = static_cast<isapi::DWORD>(buffer.size());
    }
    MappingRecord(const MappingRecord&) = delete;
    MappingRecord& operator=(const MappingRecord&) = delete;
    std::string buffer;
    isapi::HTTP_FILTER_URL_MAP record{};
};

}  // namespace quorvane::test
