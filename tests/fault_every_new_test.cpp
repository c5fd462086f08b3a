// tests/fault_every_new_test.cpp -- off Windows the settings file is read by the portable INI
// reader, whose memory comes from the C++ heap rather than the seam: registration is run
// again with every operator new of the call failing in turn, the seam's blocks and the
// reader's alike. A registration that runs out answers FALSE and keeps the settings it had.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "filter/module.h"
#include "support/block_faults.h"
#include "support/failing_new.h"
#include "support/fault_cases.h"
#include "support/settings_builder.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

namespace faults = test::faults;
using test::faultcases::switchLines;

std::string describe(const FilterSettings& settings) {
    const FilterSwitches& on = settings.switches;
    std::string text;
    for (const std::string& entry : test::entriesOf(settings.authorizedReferers)) text += "[" + entry + "]";
    text += " ";
    for (const std::string& entry : test::entriesOf(settings.protectedSuffixes)) text += "[" + entry + "]";
    text += " [" + std::string(settings.redirectTarget.view()) + "] ";
    text += std::string(on.strictMatching ? "S" : "-") + (on.allowEmptyReferer ? "E" : "-") +
            (on.reportOnly ? "R" : "-");
    return text;
}

isapi::BOOL registerFilter() {
    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = 0x00080000;
    return GetFilterVersion(&version);
}

TEST(FaultEveryNew, RegistrationThatRunsOutInTheReaderKeepsTheSettingsItHad) {
    test::TempDir dir;
    ASSERT_EQ(QuorvaneSetSettingsDirectory(dir.path().c_str()), 1);
    dir.write("Quorvane.ini", test::settingsFileBytes("http://earlier.example/", ".gif", "/earlier.svg"));
    ASSERT_EQ(registerFilter(), isapi::kTrue);
    const std::string before = describe(moduleSettings());
    dir.write("Quorvane.ini", test::settingsFileBytes(test::faultcases::kReferers,
                                                      test::faultcases::kSuffixes, "/nolink.svg") +
                                  switchLines(true, true, true));
    isapi::BOOL answer = isapi::kFalse;
    const long points = faults::forEachFailingAllocation(
        [&] {
            faults::armEveryNew(true);
            answer = registerFilter();
            faults::armEveryNew(false);
        },
        [&](long nth, bool failed) {
            const std::string when = "allocation " + std::to_string(nth) + " failed";
            if (failed) {
                EXPECT_EQ(answer, isapi::kFalse) << when;
                EXPECT_EQ(describe(moduleSettings()), before) << when;
            } else {
                EXPECT_EQ(answer, isapi::kTrue);
                EXPECT_EQ(describe(moduleSettings()),
                          "[http://ours.example/][https://ours.example/] [.jpg][.zip] [/nolink.svg] SER");
            }
        });
    EXPECT_GT(points, 0);
    std::cout << "allocations of a registration, the reader's included: " << points << "\n";
    QuorvaneSetSettingsDirectory(nullptr);
}

// A host's record of a file whose lists came out empty asks the file about its keys after
// the load: running out there still answers TRUE, with a state that claims nothing; running
// out in the load answers FALSE with the fresh record unregistered.
TEST(FaultEveryNew, HostRecordThatRunsOutAskingAboutKeysKeepsWhatItLoaded) {
    test::TempDir dir;
    dir.write("Quorvane.ini", "[other]\r\nk=v\r\n");
    QuorvaneSettings* record = nullptr;
    isapi::BOOL answer = isapi::kFalse;
    long ranOutAsking = 0;
    faults::forEachFailingAllocation(
        [&] {
            QuorvaneReleaseSettings(record);
            record = QuorvaneCreateSettings(dir.path().c_str());
            isapi::HTTP_FILTER_VERSION version{};
            version.dwServerFilterVersion = 0x00080000;
            faults::armEveryNew(true);
            answer = QuorvaneRegisterSettings(record, &version);
            faults::armEveryNew(false);
        },
        [&](long nth, bool failed) {
            QuorvaneSettingsSummary summary;
            QuorvaneSummarizeSettings(record, &summary);
            const std::string when = "allocation " + std::to_string(nth) + " failed";
            EXPECT_EQ(summary.state, failed ? QUORVANE_SETTINGS_UNKNOWN : QUORVANE_SETTINGS_NO_KEYS) << when;
            if (!failed) {
                EXPECT_EQ(answer, isapi::kTrue);
            }
            ranOutAsking += failed && answer == isapi::kTrue;
        });
    EXPECT_GT(ranOutAsking, 0);
    QuorvaneReleaseSettings(record);
}

}  // namespace
}  // namespace quorvane
