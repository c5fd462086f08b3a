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
    return text;
}

struct Request {
    const char* name;
    const char* redirect;  // the settings' redirect target
    const char* referer;
    const char* url;
    DWORD status;
    const char* setUrl;
    const char* pageAddress;
};

constexpr const char* kReferers = "http://ours.example/|https://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";
constexpr const char* kAddress = "192.0.2.7";

const Request kInactive = {"inactive", "", "http://evil.example/", "/a.jpg", test::kNext, "", nullptr};
const Request kOutcomes[] = {
    {"pass: authorized referer", "", "https://OURS.example/page", "/a.jpg", test::kNext, "", nullptr},
    {"pass: unprotected file", "", "http://evil.example/", "/index.html", test::kNext, "", nullptr},
    {"redirect", "/nolink.svg", "http://evil.example/", "/a.ZIP", test::kNext, "/nolink.svg", nullptr},
    {"refusal with its page", "", "http://evil.example/", "/a.jpg", test::kFinished, "", kAddress},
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

    isapi::BOOL registerWith(const char* referers, const char* suffixes, const char* redirect) {
        dir.write("Quorvane.ini", test::settingsFileBytes(referers, suffixes, redirect));
        return registerAgain();
    }
    static isapi::BOOL registerAgain() {
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = 0x00080000;
        return GetFilterVersion(&version);
    }

    // Runs one request; a request that passes untouched asks for no page and no rewrite.
    static DWORD run(FakeServer& server, const Request& request) {
        server.headers["Referer:"] = request.referer;
        server.headers["Url"] = request.url;
        server.variables["REMOTE_ADDR"] = kAddress;
        return HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    }
    static void expectDecided(const Request& request, const std::string& when) {
        FakeServer server;
        EXPECT_EQ(run(server, request), request.status) << when;
        EXPECT_EQ(server.setUrl, request.setUrl) << when;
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
        expectDecided(kOutcomes[3], when + ": the next registration");
    });
    EXPECT_GT(points, 0);
    std::cout << "allocation points of attach: " << points << "\n";
}

TEST_F(FaultInjection, RegistrationThatRunsOutKeepsTheSettingsItHad) {
    const struct {
        const char* name;
        const char* earlierReferers;  // nullptr: no registration before
        const Request& decidedBefore;
    } cases[] = {
        {"first registration: inactive", nullptr, kInactive},
        {"registered before: its lists stay", "http://earlier.example/", kOutcomes[3]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restartModule();
        if (c.earlierReferers != nullptr) {
            ASSERT_EQ(registerWith(c.earlierReferers, ".jpg", ""), isapi::kTrue);
        }
        const std::string before = describe(moduleSettings());
        dir.write("Quorvane.ini", test::settingsFileBytes(kReferers, kSuffixes, "/nolink.svg"));
        const long points = faults::forEachFailingAllocation(
            [&] {
                const isapi::BOOL answer = registerAgain();
                if (faults::failureMet()) {
                    EXPECT_EQ(answer, isapi::kFalse);
                } else {
                    EXPECT_EQ(answer, isapi::kTrue);
                }
            },
            [&](long nth, bool failed) {
                const std::string when = "allocation " + std::to_string(nth) + " failed";
                if (failed) {
                    EXPECT_EQ(describe(moduleSettings()), before) << when;
                    expectDecided(c.decidedBefore, when);
                } else {
                    EXPECT_EQ(
                        describe(moduleSettings()),
                        "referers [http://ours.example/] [https://ours.example/] (2) suffixes [.jpg] [.zip] "
                        "(2) redirect [/nolink.svg] compiled");
                    expectDecided(kOutcomes[2], "registered");
                }
            });
        EXPECT_GT(points, 0);
        std::cout << "allocation points of registration, " << c.name << ": " << points << "\n";
    }
}

TEST_F(FaultInjection, RequestThatRunsOutPassesUntouchedAndTheNextIsDecided) {
    for (const Request& request : kOutcomes) {
        SCOPED_TRACE(request.name);
        ASSERT_EQ(registerWith(kReferers, kSuffixes, request.redirect), isapi::kTrue);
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
                    EXPECT_EQ(server.setUrl, "") << when << ": no rewrite";
                    EXPECT_EQ(server.callSummary().find("WriteClient"), std::string::npos) << when;
                    EXPECT_EQ(server.callSummary().find("SetHeader"), std::string::npos) << when;
                }
                expectDecided(request, when + ": the next request");
            });
        // Referer and URL buffers; a refusal adds the address and the page.
        EXPECT_EQ(points, request.pageAddress != nullptr ? 4 : 2);
        std::cout << "allocation points of a request, " << request.name << ": " << points << "\n";
    }
}

TEST_F(FaultInjection, TerminateAndDetachNeedNoAllocation) {
    ASSERT_EQ(registerWith(kReferers, kSuffixes, ""), isapi::kTrue);
    const long terminatePoints = faults::forEachFailingAllocation(
        [] { EXPECT_EQ(TerminateFilter(0), isapi::kTrue); },
        [&](long, bool) { expectDecided(kOutcomes[3], "after TerminateFilter"); });
    EXPECT_EQ(terminatePoints, 0);
    const long detachPoints = faults::forEachFailingAllocation(stopModule, [&](long, bool) {
        EXPECT_EQ(faults::liveBlocks(), 0) << "detach gives every block back";
    });
    EXPECT_EQ(detachPoints, 0);
    startModule();
}

}  // namespace
}  // namespace quorvane
