// tests/fault_injection_test.cpp -- every allocation of each operation of the module fails
// once, in turn: no crash, no block left once the module is released, and the defined
// outcome. A registration that runs out leaves the settings as they were (at first the empty
// lists of attach: inactive) and answers FALSE; a request that runs out passes untouched; the
// next call is decided normally.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "filter/module.h"
#include "support/block_faults.h"
#include "support/fake_server.h"
#include "support/request_cases.h"
#include "support/settings_builder.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace faults = test::faults;
using isapi::DWORD;
using test::FakeServer;

// What a request can see of the module's settings, as one comparable text.
std::string describe(const FilterSettings& settings) {
    std::string text = "referers";
    for (const std::string& entry : test::entriesOf(settings.authorizedReferers)) text += " [" + entry + "]";
    text += " (" + std::to_string(settings.authorizedRefererCount) + ") suffixes";
    for (const std::string& entry : test::entriesOf(settings.protectedSuffixes)) text += " [" + entry + "]";
    text += " (" + std::to_string(settings.protectedSuffixCount) + ") redirect [";
    text += settings.redirectTarget.view();
    text += settings.compiled.codePage != nullptr ? "] compiled" : "] scanned";
    const FilterSwitches& on = settings.switches;
    text += std::string(" switches ") + (on.strictMatching ? "S" : "-") + (on.allowEmptyReferer ? "E" : "-") +
            (on.reportOnly ? "R" : "-");
    return text;
}

// The opt-in keys, as lines of the settings file.
std::string switchLines(bool strict, bool allowEmpty, bool reportOnly) {
    auto line = [](const char* key, bool on) { return std::string(key) + (on ? "=1\r\n" : "=0\r\n"); };
    return line(kStrictMatchingKey, strict) + line(kAllowEmptyRefererKey, allowEmpty) +
           line(kReportOnlyKey, reportOnly);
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
};

constexpr const char* kReferers = "http://ours.example/|https://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";
constexpr const char* kAddress = "192.0.2.7";
constexpr const char* kForeign = "http://evil.example/";
const std::string kReportsOutcome = std::string(test::kReadsBoth) + ", SetHeader Quorvane-Outcome:";

const Request kInactive = {"inactive", "", "", kForeign, "/a.jpg", test::kNext, "", nullptr};
const Request kRefusal = {"refusal with its page", "",      "", kForeign, "/a.jpg", test::kFinished,
                          test::kRefuses,          kAddress};
const Request kOutcomes[] = {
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
};

class FaultInjection : public ::testing::Test {
protected:
    // The directory's name is held by the host's side, outside what the module releases:
    // it is stored before counting begins.
    void SetUp() override {
        ASSERT_EQ(QuorvaneSetSettingsDirectory(dir.path().c_str()), 1);
        probe.emplace();
        restartModule();
    }
    void TearDown() override {
        stopModule();
        EXPECT_EQ(faults::liveBlocks(), 0) << "blocks left once the module is released";
        probe.reset();
        startModule();
        QuorvaneSetSettingsDirectory(nullptr);
    }

    static void restartModule() {
        stopModule();
        startModule();
    }

    isapi::BOOL registerWith(const char* referers, const char* suffixes, const char* redirect,
                             const std::string& switches = "") {
        dir.write("Quorvane.ini", test::settingsFileBytes(referers, suffixes, redirect) + switches);
        return registerAgain();
    }
    static isapi::BOOL registerAgain() {
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = 0x00080000;
        return GetFilterVersion(&version);
    }

    // Runs one request; a request that passes untouched asks for no page and no rewrite.
    static DWORD run(FakeServer& server, const Request& request) {
        if (request.referer != nullptr) server.headers["Referer:"] = request.referer;
        server.headers["Url"] = request.url;
        server.variables["REMOTE_ADDR"] = kAddress;
        return HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    }
    static void expectDecided(const Request& request, const std::string& when) {
        FakeServer server;
        EXPECT_EQ(run(server, request), request.status) << when;
        EXPECT_EQ(server.callSummary(), request.calls) << when;
        const std::string page =
            request.pageAddress == nullptr ? "" : test::kPageHead + request.pageAddress + test::kPageTail;
        EXPECT_EQ(server.written, page) << when;
    }

    test::TempDir dir;
    std::optional<faults::SeamProbe> probe;
};

TEST_F(FaultInjection, AttachThatRunsOutLeavesTheFilterInactiveUntilARegistration) {
    const long points = faults::forEachFailingAllocation(restartModule, [&](long nth, bool failed) {
        const std::string when = "allocation " + std::to_string(nth) + " failed";
        if (failed) expectDecided(kInactive, when);
        ASSERT_EQ(registerWith(kReferers, kSuffixes, ""), isapi::kTrue) << when;
        expectDecided(kRefusal, when + ": the next registration");
    });
    EXPECT_GT(points, 0);
    std::cout << "allocation points of attach: " << points << "\n";
}

TEST_F(FaultInjection, RegistrationThatRunsOutKeepsTheSettingsItHad) {
    const std::string loaded =
        "referers [http://ours.example/] [https://ours.example/] (2) suffixes [.jpg] [.zip] (2) redirect "
        "[/nolink.svg] compiled switches ";
    const struct {
        const char* name;
        const char* earlierReferers;  // nullptr: no registration before
        const Request& decidedBefore;
        std::string switches;  // of the settings loaded
        std::string described;
    } cases[] = {
        {"first registration: inactive", nullptr, kInactive, "", loaded + "---"},
        {"registered before: its lists stay", "http://earlier.example/", kRefusal, "", loaded + "---"},
        {"with the opt-in keys", "http://earlier.example/", kRefusal, switchLines(true, true, true),
         loaded + "SER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartModule();
        if (c.earlierReferers != nullptr) {
            ASSERT_EQ(registerWith(c.earlierReferers, ".jpg", ""), isapi::kTrue);
        }
        const std::string before = describe(moduleSettings());
        dir.write("Quorvane.ini", test::settingsFileBytes(kReferers, kSuffixes, "/nolink.svg") + c.switches);
        const long points = faults::forEachFailingAllocation(
            [&] {
                const isapi::BOOL answer = registerAgain();
                EXPECT_EQ(answer, faults::failureMet() ? isapi::kFalse : isapi::kTrue);
            },
            [&](long nth, bool failed) {
                const std::string when = "allocation " + std::to_string(nth) + " failed";
                if (failed) {
                    EXPECT_EQ(describe(moduleSettings()), before) << when;
                    expectDecided(c.decidedBefore, when);
                } else {
                    EXPECT_EQ(describe(moduleSettings()), c.described);
                }
            });
        EXPECT_GT(points, 0);
        std::cout << "allocation points of registration, " << c.name << ": " << points << "\n";
    }
}

TEST_F(FaultInjection, RequestThatRunsOutPassesUntouchedAndTheNextIsDecided) {
    for (const Request& request : kOutcomes) {
        SCOPED_TRACE(request.name);
        ASSERT_EQ(registerWith(kReferers, kSuffixes, request.redirect, request.switches), isapi::kTrue);
        const long liveBefore = faults::liveBlocks();
        FakeServer server;
        DWORD status = 0;
        const long points = faults::forEachFailingAllocation(
            [&] {
                server.calls.clear();
                server.written.clear();
                server.setUrl.clear();
                status = run(server, request);
            },
            [&](long nth, bool failed) {
                const std::string when = "allocation " + std::to_string(nth) + " failed";
                EXPECT_EQ(faults::liveBlocks(), liveBefore) << when << ": a request keeps no block";
                if (failed) {
                    EXPECT_EQ(status, test::kNext) << when;
                    EXPECT_EQ(server.written, "") << when << ": no page, not even part of one";
                    // Only reads: no rewrite, no response header, no outcome reported.
                    for (const test::RecordedCall& call : server.calls) {
                        EXPECT_TRUE(call.callback == "GetHeader" || call.callback == "GetServerVariable")
                            << when << ": " << call.callback;
                    }
                }
                expectDecided(request, when + ": the next request");
            });
        // Referer and URL buffers; a refusal adds the address and the page.
        EXPECT_GT(points, 0);
        std::cout << "allocation points of a request, " << request.name << ": " << points << "\n";
    }
}

TEST_F(FaultInjection, TerminateAndDetachNeedNoAllocation) {
    ASSERT_EQ(registerWith(kReferers, kSuffixes, ""), isapi::kTrue);
    const long terminatePoints = faults::forEachFailingAllocation(
        [] { EXPECT_EQ(TerminateFilter(0), isapi::kTrue); },
        [&](long, bool) { expectDecided(kRefusal, "after TerminateFilter"); });
    EXPECT_EQ(terminatePoints, 0);
    const long detachPoints = faults::forEachFailingAllocation(stopModule, [&](long, bool) {
        EXPECT_EQ(faults::liveBlocks(), 0) << "detach gives every block back";
    });
    EXPECT_EQ(detachPoints, 0);
    startModule();
}

}  // namespace
}  // namespace quorvane
