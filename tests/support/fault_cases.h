// tests/support/fault_cases.h -- the requests whose every allocation is failed in turn, with
// what the filter must do with them when nothing fails: the Linux fault tests and the
// Windows fault host run the same table.
#pragma once

#include <string>

#include "filter/isapi.h"
#include "policy/settings.h"
#include "support/fake_server.h"
#include "support/request_cases.h"

namespace quorvane::test::faultcases {

using isapi::DWORD;

// The opt-in keys, as lines of the settings file.
inline std::string switchLines(bool strict, bool allowEmpty, bool reportOnly) {
    auto line = [](const char* key, bool on) { return std::string(key) + (on ? "=1\r\n" : "=0\r\n"); };
    return line(kStrictMatchingKey, strict) + line(kAllowEmptyRefererKey, allowEmpty) +
           line(kReportOnlyKey, reportOnly);
}

// 授权域名 naming the owner's domain and 浏览器来源 on, so that Sec-Fetch-Site is read too.
inline std::string browserKeyLines(bool allowEmpty) {
    return std::string(kAuthorizedDomainsKey) + "=ours.example\r\n" + kFetchMetadataKey + "=1\r\n" +
           switchLines(false, allowEmpty, false);
}

// Two signing keys, signatures required.
inline std::string signingKeyLines() {
    return std::string(kSigningKeysKey) + "=first-signing-key|second-signing-key\r\n" + kSignatureRequiredKey +
           "=1\r\n";
}

struct Request {
    const char* name;
    const char* redirect;  // the settings' redirect target
    std::string switches;  // lines added to the settings file
    const char* referer;   // nullptr: the request has none
    const char* url;
    // What must happen.
    DWORD status;
    std::string calls;
    const char* pageAddress;  // nullptr: no page
    const char* fetchSite = nullptr;  // the request's Sec-Fetch-Site, nullptr: none
};

constexpr const char* kReferers = "http://ours.example/|https://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";
constexpr const char* kAddress = "192.0.2.7";
constexpr const char* kForeign = "http://evil.example/";
inline const std::string kReportsOutcome = std::string(test::kReadsBoth) + ", SetHeader Quorvane-Outcome:";

inline const Request kInactive = {"inactive", "", "", kForeign, "/a.jpg", test::kNext, "", nullptr};
inline const Request kRefusal = {"refusal with its page", "",      "", kForeign, "/a.jpg", test::kFinished,
                                 test::kRefuses,          kAddress};
inline const Request kOutcomes[] = {
    {"pass: authorized referer", "", "", "https://OURS.example/page", "/a.jpg", test::kNext, test::kReadsBoth,
     nullptr},
    {"pass: unprotected file", "", "", kForeign, "/index.html", test::kNext, test::kReadsBoth, nullptr},
    {"redirect", "/nolink.svg", "", kForeign, "/a.ZIP", test::kNext, test::kRedirects, nullptr},
    kRefusal,
    {"strict matching: refusal of an escaped suffix", "", switchLines(true, false, false), kForeign,
     "/a.jp%67?x", test::kFinished, test::kRefuses, kAddress},
    {"empty Referer allowed: pass", "", switchLines(false, true, false), nullptr, "/a.jpg", test::kNext,
     test::kReadsBoth, nullptr},
    {"report only: a refusal reported", "", switchLines(false, false, true), kForeign, "/a.jpg", test::kNext,
     kReportsOutcome, nullptr},
    {"browser keys: a subdomain passes after the Sec-Fetch-Site read", "", browserKeyLines(false),
     "https://img.ours.example/", "/a.jpg", test::kNext, test::kReadsSite, nullptr, "same-site"},
    {"browser keys: a refusal after the Sec-Fetch-Site read", "", browserKeyLines(true), kForeign, "/a.jpg",
     test::kFinished, test::kReadsSiteRefuses, kAddress, "cross-site"},
    {"signature required: a wrong hash refused after the check", "", signingKeyLines(), "https://ours.example/p",
     "/a.jpg?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b", test::kFinished, test::kRefuses, kAddress},
};

// Gives `server` the request's headers and the client's address.
inline void loadRequest(FakeServer& server, const Request& request) {
    if (request.referer != nullptr) server.headers["Referer:"] = request.referer;
    if (request.fetchSite != nullptr) server.headers["Sec-Fetch-Site:"] = request.fetchSite;
    server.headers["Url"] = request.url;
    server.variables["REMOTE_ADDR"] = kAddress;
}

inline std::string expectedPage(const Request& request) {
    return request.pageAddress == nullptr ? "" : kPageHead + request.pageAddress + kPageTail;
}

inline bool reportsOnly(const Request& request) {
    return request.switches.find(std::string(kReportOnlyKey) + "=1") != std::string::npos;
}

// Whether a request that ran out of memory left the server untouched: it only read, except
// that in report-only mode it still removed the client's own Quorvane-Outcome, once.
inline bool onlyRead(const FakeServer& server, const Request& request) {
    int removals = 0;
    for (const RecordedCall& call : server.calls) {
        if (call.callback == "GetHeader" || call.callback == "GetServerVariable") continue;
        if (call.callback == "SetHeader" && call.name == "Quorvane-Outcome:" && call.bytes.empty()) {
            ++removals;
            continue;
        }
        return false;
    }
    return server.written.empty() && server.setUrl.empty() && removals == (reportsOnly(request) ? 1 : 0);
}

}  // namespace quorvane::test::faultcases
