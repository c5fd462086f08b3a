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
#include "support/fault_cases.h"
#include "support/request_cases.h"
#include "support/settings_builder.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace faults = test::faults;
using isapi::DWORD;
using test::FakeServer;
using test::faultcases::kAddress;
using test::faultcases::kForeign;
using test::faultcases::kInactive;
using test::faultcases::kOutcomes;
using test::faultcases::kReferers;
using test::faultcases::kRefusal;
using test::faultcases::kSuffixes;
using test::faultcases::Request;
using test::faultcases::switchLines;

// What a request can see of the module's settings, as one comparable text.
std::string describe(const FilterSettings& settings) {
    std::string text = "referers";
    for (const std::string& entry : test::entriesOf(settings.authorizedReferers)) text += " [" + entry + "]";
    text += " (" + std::to_string(settings.authorizedReferers.size()) + ") suffixes";
    for (const std::string& entry : test::entriesOf(settings.protectedSuffixes)) text += " [" + entry + "]";
    text += " (" + std::to_string(settings.protectedSuffixes.size()) + ") redirect [";
    text += settings.redirectTarget.view();
    text += settings.compiled.codePage != nullptr ? "] compiled" : "] scanned";
    const FilterSwitches& on = settings.switches;
    text += std::string(" switches ") + (on.strictMatching ? "S" : "-") + (on.allowEmptyReferer ? "E" : "-") +
            (on.reportOnly ? "R" : "-");
    return text;
}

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

    static DWORD run(FakeServer& server, const Request& request) {
        test::faultcases::loadRequest(server, request);
        return HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    }
    static void expectDecided(const Request& request, const std::string& when) {
        FakeServer server;
        EXPECT_EQ(run(server, request), request.status) << when;
        EXPECT_EQ(server.callSummary(), request.calls) << when;
        EXPECT_EQ(server.written, test::faultcases::expectedPage(request)) << when;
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
        // Every run starts from a module just attached (and registered before, where the case
        // says so), so that nothing a run built is reused by the next; each detach must then
        // give back every block, those of a failed registration included.
        std::string before;
        auto freshModule = [&] {
            restartModule();
            if (c.earlierReferers != nullptr) {
                ASSERT_EQ(registerWith(c.earlierReferers, ".jpg", ""), isapi::kTrue);
            }
            before = describe(moduleSettings());
            dir.write("Quorvane.ini",
                      test::settingsFileBytes(kReferers, kSuffixes, "/nolink.svg") + c.switches);
        };
        freshModule();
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
                stopModule();
                EXPECT_EQ(faults::liveBlocks(), 0) << when << ": blocks left after detach";
                freshModule();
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
                    EXPECT_TRUE(test::faultcases::onlyRead(server, request))
                        << when << ": no rewrite, no page, no header but the outcome's removal: "
                        << server.callSummary();
                }
                expectDecided(request, when + ": the next request");
            });
        // Referer and URL buffers; a refusal adds the address and the page.
        EXPECT_GT(points, 0);
        std::cout << "allocation points of a request, " << request.name << ": " << points << "\n";
    }
}

// A host's records registered in turn from files of their own, as the Apache host does at a
// configuration load: two loaded before and loaded again, a third created and loaded. Each
// allocation of the whole sequence fails in turn: only the record that ran out keeps what
// it had (the third, none: every request passes), the others load, and releasing the
// records gives back every block.
TEST_F(FaultInjection, HostRecordsRegisteredInTurnRunOutOneAtATime) {
    test::TempDir second, third;
    QuorvaneSettings* records[3] = {};
    isapi::BOOL answers[3] = {};
    auto registerRecord = [](QuorvaneSettings* record) {
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = 0x00080000;
        return QuorvaneRegisterSettings(record, &version);
    };
    // What a foreign page's request for a .gif gets from a record.
    auto outcome = [](const QuorvaneSettings* record) {
        FakeServer server;
        server.headers["Referer:"] = kForeign;
        server.headers["Url"] = "/a.gif";
        server.variables["REMOTE_ADDR"] = kAddress;
        const DWORD status =
            QuorvaneFilterRequest(record, &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
        if (status == test::kFinished) return std::string("refuse");
        return server.setUrl.empty() ? std::string("pass") : "redirect " + server.setUrl;
    };
    const std::string before[3] = {"refuse", "refuse", "pass"};
    const std::string loaded[3] = {"pass", "redirect /second.svg", "redirect /third.svg"};
    auto prepare = [&] {
        const std::string earlier = test::settingsFileBytes("http://earlier.example/", ".gif", "");
        dir.write("Quorvane.ini", earlier);
        second.write("Quorvane.ini", earlier);
        records[0] = QuorvaneCreateSettings(dir.path().c_str());
        records[1] = QuorvaneCreateSettings(second.path().c_str());
        ASSERT_EQ(registerRecord(records[0]), isapi::kTrue);
        ASSERT_EQ(registerRecord(records[1]), isapi::kTrue);
        dir.write("Quorvane.ini", test::settingsFileBytes(kReferers, kSuffixes, "/nolink.svg"));
        second.write("Quorvane.ini", test::settingsFileBytes(kReferers, ".gif", "/second.svg"));
        third.write("Quorvane.ini", test::settingsFileBytes(kReferers, ".gif", "/third.svg"));
    };
    const long moduleBlocks = faults::liveBlocks();  // the entry points' record
    prepare();
    const long points = faults::forEachFailingAllocation(
        [&] {
            answers[0] = registerRecord(records[0]);
            answers[1] = registerRecord(records[1]);
            records[2] = QuorvaneCreateSettings(third.path().c_str());
            answers[2] = records[2] != nullptr ? registerRecord(records[2]) : isapi::kFalse;
        },
        [&](long nth, bool failed) {
            const std::string when = "allocation " + std::to_string(nth) + " failed";
            int ranOut = 0;
            for (int i = 0; i < 3; ++i) {
                ranOut += answers[i] == isapi::kFalse;
                EXPECT_EQ(outcome(records[i]), answers[i] != isapi::kFalse ? loaded[i] : before[i])
                    << when << ", record " << i;
            }
            EXPECT_EQ(ranOut, failed ? 1 : 0) << when;
            for (QuorvaneSettings*& record : records) {
                QuorvaneReleaseSettings(record);
                record = nullptr;
            }
            EXPECT_EQ(faults::liveBlocks(), moduleBlocks)
                << when << ": blocks left after the records' release";
            prepare();
        });
    for (QuorvaneSettings* record : records) QuorvaneReleaseSettings(record);
    EXPECT_GT(points, 0);
    std::cout << "allocation points of three records' registration, one of them created: " << points << "\n";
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
