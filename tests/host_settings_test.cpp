// tests/host_settings_test.cpp -- settings records held by a host (filter/host_api.h): each
// judges with its own file, apart from the entry points' record and from one another.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "filter/registration.h"
#include "support/fake_server.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using isapi::DWORD;

constexpr DWORD kNext = isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
constexpr DWORD kFinished = isapi::SF_STATUS_REQ_FINISHED;

// Status plus rewrite target, compared whole through the defaulted operator==.
struct Judged {
    DWORD status;
    std::string setUrl;  // the rewrite's target; empty for none
    bool operator==(const Judged&) const = default;
};

// One request for a .jpg with `referer`, judged with `settings`, or by HttpFilterProc with null.
Judged judge(const QuorvaneSettings* settings, const char* referer) {
    test::FakeServer server;
    server.headers["Referer:"] = referer;
    server.headers["Url"] = "/img/a.jpg";
    server.variables["REMOTE_ADDR"] = "192.0.2.1";
    // A non-null record is judged through QuorvaneFilterRequest. Null goes through HttpFilterProc
    // and so uses the settings the entry points registered.
    const DWORD status =
        settings != nullptr
            ? QuorvaneFilterRequest(settings, &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS,
                                    &server.record)
            : HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    return {status, server.setUrl};
}

isapi::BOOL registerRecord(QuorvaneSettings* settings, DWORD serverVersion = 0x00080000) {
    // A zeroed version record with only the server version set, so registration sees no leftover
    // input.
    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = serverVersion;
    return QuorvaneRegisterSettings(settings, &version);
}

// a and b are declared first, so both temp directories exist before the records are created from
// their paths. The destructor releases both records even when an ASSERT leaves a test early.
struct Records {
    test::TempDir a, b;
    QuorvaneSettings* first = QuorvaneCreateSettings(a.path().c_str());
    QuorvaneSettings* second = QuorvaneCreateSettings(b.path().c_str());
    ~Records() {
        QuorvaneReleaseSettings(first);
        QuorvaneReleaseSettings(second);
    }
};

TEST(HostSettings, EachRecordJudgesWithItsOwnFileAndTheEntryPointsWithTheirs) {
    test::TempDir entryPoints;
    entryPoints.write("Quorvane.ini", test::settingsFileBytes("http://default.example/", ".jpg", ""));
    ASSERT_EQ(QuorvaneSetSettingsDirectory(entryPoints.path().c_str()), 1);
    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = 0x00080000;
    ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);

    Records records;
    ASSERT_NE(records.first, nullptr);
    ASSERT_NE(records.second, nullptr);
    // A record created but not yet registered lets every request pass.
    EXPECT_EQ(judge(records.first, "http://elsewhere/").status, kNext) << "nothing registered yet";
    EXPECT_EQ(QuorvaneSettingsActive(records.first), 0);

    records.a.write("Quorvane.ini", test::settingsFileBytes("http://a.example/", ".jpg", "/nolink.svg"));
    records.b.write("Quorvane.ini", test::settingsFileBytes("http://b.example/", ".jpg", ""));
    ASSERT_EQ(registerRecord(records.first), isapi::kTrue);
    ASSERT_EQ(registerRecord(records.second), isapi::kTrue);
    EXPECT_EQ(QuorvaneSettingsActive(records.first), 1);

    const struct {
        const char* referer;
        Judged first, second, entryPoints;
    } rows[] = {
        {"http://elsewhere/", {kNext, "/nolink.svg"}, {kFinished, ""}, {kFinished, ""}},
        {"http://a.example/p", {kNext, ""}, {kFinished, ""}, {kFinished, ""}},
        {"http://b.example/p", {kNext, "/nolink.svg"}, {kNext, ""}, {kFinished, ""}},
        {"http://default.example/p", {kNext, "/nolink.svg"}, {kFinished, ""}, {kNext, ""}},
    };
    // The first record's file has a redirect, so a foreign Referer is rewritten to /nolink.svg and
    // handed on; the second record and the entry points refuse. Each source authorizes only its
    // own Referer, so no record sees another's file.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.referer);
        EXPECT_EQ(judge(records.first, row.referer), row.first);
        EXPECT_EQ(judge(records.second, row.referer), row.second);
        EXPECT_EQ(judge(nullptr, row.referer), row.entryPoints);
    }
    // Clears the directory again so it does not outlast this test's temp directory.
    QuorvaneSetSettingsDirectory(nullptr);
}

TEST(HostSettings, RegistrationAnswersAsGetFilterVersion) {
    Records records;
    records.a.write("Quorvane.ini", test::settingsFileBytes("http://a.example/", ".jpg", ""));
    isapi::HTTP_FILTER_VERSION version{};
    // Fills the description with 'x' so EXPECT_STREQ proves the description was written together
    // with its terminator.
    std::memset(version.lpszFilterDesc, 'x', sizeof version.lpszFilterDesc);
    version.dwServerFilterVersion = 0x00060000;
    ASSERT_EQ(QuorvaneRegisterSettings(records.first, &version), isapi::kTrue);
    EXPECT_EQ(version.dwFilterVersion, kFilterVersion);
    EXPECT_STREQ(version.lpszFilterDesc, kFilterDescription);
    EXPECT_EQ(version.dwFlags, kFilterFlags);

    // Server version 0, a null version record and a null settings record are each refused.
    EXPECT_EQ(registerRecord(records.second, 0), isapi::kFalse) << "server version 0";
    EXPECT_EQ(QuorvaneRegisterSettings(records.first, nullptr), isapi::kFalse);
    EXPECT_EQ(registerRecord(nullptr), isapi::kFalse);
    // The failed calls above leave the first record's earlier load in force, so a foreign Referer
    // is still refused.
    EXPECT_EQ(judge(records.first, "http://elsewhere/").status, kFinished) << "the earlier load stays";
}

TEST(HostSettings, SummaryCountsTheListsAndNamesTheSwitchesOn) {
    Records records;
    QuorvaneSettingsSummary summary;
    // The 0x55 fill shows that every field is written, even for a record with nothing registered.
    std::memset(&summary, 0x55, sizeof summary);
    QuorvaneSummarizeSettings(records.first, &summary);
    EXPECT_EQ(summary.authorizedReferers + summary.protectedSuffixes + summary.redirects, 0)
        << "nothing registered yet";

    records.a.write("Quorvane.ini", test::settingsFileBytes("http://a.example/|http://b.example/",
                                                            ".jpg|.gif|.zip", "/nolink.svg") +
                                        kStrictMatchingKey + "=1\r\n" + kReportOnlyKey + "=1\r\n" +
                                        kSigningKeysKey + "=k1|k2\r\n" + kLinkLifetimeKey + "=600\r\n");
    // The second record: an empty referer list with empty Referers allowed, three domains and the
    // fetch-metadata switch.
    records.b.write("Quorvane.ini", test::settingsFileBytes("", ".jpg", "") + kAllowEmptyRefererKey +
                                        "=1\r\n" + kAuthorizedDomainsKey + "=a.example|b.example|c.example\r\n" +
                                        kFetchMetadataKey + "=1\r\n");
    ASSERT_EQ(registerRecord(records.first), isapi::kTrue);
    ASSERT_EQ(registerRecord(records.second), isapi::kTrue);
    const struct {
        const QuorvaneSettings* record;
        QuorvaneSettingsSummary want;
    } rows[] = {
        {records.first, {2, 3, 1, 1, 0, 1, 0, 0, QUORVANE_SETTINGS_ACTIVE, 2, 600, 0}},
        {records.second, {0, 1, 0, 0, 1, 0, 3, 1, QUORVANE_SETTINGS_ACTIVE, 0, 1800, 0}},
        {nullptr, {0, 0, 0, 0, 0, 0, 0, 0, QUORVANE_SETTINGS_UNKNOWN, 0, 0, 0}},
    };
    // With no lifetime key the second record reports 1800. A null record reports zeros and the
    // unknown state.
    for (const auto& row : rows) {
        QuorvaneSummarizeSettings(row.record, &summary);
        EXPECT_EQ(std::memcmp(&summary, &row.want, sizeof summary), 0)
            << summary.authorizedReferers << " " << summary.protectedSuffixes << " " << summary.redirects << " "
            << summary.strictMatching << summary.allowEmptyReferer << summary.reportOnly << " "
            << summary.authorizedDomains << " " << summary.fetchMetadata << " " << summary.state << " "
            << summary.signingKeys << " " << summary.linkLifetime << " " << summary.signatureRequired;
    }
    // A null output pointer must be tolerated.
    QuorvaneSummarizeSettings(records.first, nullptr);
}

// Lists that came out empty because their keys are not in the file (as code page 936 bytes)
// are told from lists whose keys are there with nothing in them. One record reloaded from
// each file in turn: a state never outlives the load that found it.
TEST(HostSettings, SummaryStateTellsMissingKeysFromEmptyLists) {
    // The section header line that every row below uses, except the rows that test a missing or
    // foreign section.
    const std::string section = std::string("[") + kSettingsSection + "]\r\n";
    auto line = [](const char* key, const char* value) { return std::string(key) + "=" + value + "\r\n"; };
    const struct {
        const char* name;
        std::optional<std::string> file;  // none: no file
        int state;
    } rows[] = {
        {"active", test::settingsFileBytes("http://a.example/", ".jpg", ""), QUORVANE_SETTINGS_ACTIVE},
        {"no file", std::nullopt, QUORVANE_SETTINGS_NO_KEYS},
        {"section and keys in UTF-8",
         "[\xE8\xAE\xBE\xE7\xBD\xAE]\r\n\xE6\x8E\x88\xE6\x9D\x83\xE6\x9D\xA5\xE8\xB7\xAF=http://a.example/"
         "\r\n"
         "\xE6\x96\x87\xE4\xBB\xB6\xE7\xB1\xBB\xE5\x9E\x8B=.jpg\r\n",
         QUORVANE_SETTINGS_NO_KEYS},
        {"keys under another section",
         "[other]\r\n" + line(kAuthorizedReferersKey, "http://a.example/") +
             line(kProtectedSuffixesKey, ".jpg"),
         QUORVANE_SETTINGS_NO_KEYS},
        {"no referers or domains",
         section + line(kAuthorizedReferersKey, "") + line(kProtectedSuffixesKey, ".jpg"),
         QUORVANE_SETTINGS_NO_AUTHORIZATION},
        {"no suffixes", section + line(kAuthorizedDomainsKey, "a.example") + line(kProtectedSuffixesKey, ""),
         QUORVANE_SETTINGS_NO_SUFFIXES},
        {"every list key empty", test::settingsFileBytes("", "", ""), QUORVANE_SETTINGS_EMPTY_LISTS},
        {"only an empty domains key",
         section + line(kAuthorizedDomainsKey, "") + line(kStrictMatchingKey, "1"),
         QUORVANE_SETTINGS_EMPTY_LISTS},
    };
    Records records;
    // The one record is reloaded for each row in turn, so each row's state comes only from the
    // load just made.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The file is removed first so that the no-file row truly has none.
        std::filesystem::remove(records.a.file("Quorvane.ini"));
        if (row.file) records.a.write("Quorvane.ini", *row.file);
        ASSERT_EQ(registerRecord(records.first), isapi::kTrue);
        QuorvaneSettingsSummary summary;
        QuorvaneSummarizeSettings(records.first, &summary);
        EXPECT_EQ(summary.state, row.state);
    }
}

TEST(HostSettings, FileNamesTheDirectoryOrWhereGetFilterVersionLooks) {
    test::TempDir dir;
    QuorvaneSettings* named = QuorvaneCreateSettings(dir.path().c_str());
    EXPECT_EQ(std::string(QuorvaneSettingsFile(named)), dir.file("Quorvane.ini"));
    QuorvaneReleaseSettings(named);

    ASSERT_EQ(QuorvaneSetSettingsDirectory(dir.path().c_str()), 1);
    // A null or an empty directory both fall back to the directory set for the entry points.
    for (const char* directory : {static_cast<const char*>(nullptr), ""}) {
        QuorvaneSettings* unnamed = QuorvaneCreateSettings(directory);
        EXPECT_EQ(std::string(QuorvaneSettingsFile(unnamed)), dir.file("Quorvane.ini"));
        QuorvaneReleaseSettings(unnamed);
    }
    QuorvaneSetSettingsDirectory(nullptr);
}

TEST(HostSettings, NullRecordLeavesEverythingAlone) {
    test::FakeServer server;
    EXPECT_EQ(
        QuorvaneFilterRequest(nullptr, &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
        kNext);
    EXPECT_TRUE(server.calls.empty());
    // A null record reports an empty file name and an inactive state, and releasing it is
    // tolerated.
    EXPECT_STREQ(QuorvaneSettingsFile(nullptr), "");
    EXPECT_EQ(QuorvaneSettingsActive(nullptr), 0);
    QuorvaneReleaseSettings(nullptr);
}

}  // namespace
}  // namespace quorvane
