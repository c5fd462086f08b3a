// tests/filter_test.cpp -- the three entry points driven through a fake server, in process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "filter/module.h"
#include "filter/request_handler.h"
#include "platform/platform.h"
#include "support/fake_server.h"
#include "support/request_cases.h"
#include "support/signed_link_cases.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using isapi::DWORD;
using test::FakeServer;
using test::RequestCase;
// Status that hands the request on to the next notification; the tests treat it as the mark of a
// request left to pass.
constexpr DWORD kNextStatus = isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;

class FilterTest : public ::testing::Test {
protected:
    // Points the entry points at this fixture's empty temp directory before each test, so
    // GetFilterVersion reads only the Quorvane.ini that a test writes there; a test that writes
    // none registers with no settings file at all.
    void SetUp() override { ASSERT_EQ(QuorvaneSetSettingsDirectory(dir.path().c_str()), 1); }
    // Clears the directory set in SetUp, so a later test does not read settings from this
    // fixture's temp directory.
    void TearDown() override { QuorvaneSetSettingsDirectory(nullptr); }

    // Writes a fresh settings file and then registers, so every call reloads the settings from
    // scratch. The version record is zeroed first so nothing from an earlier registration is fed
    // back in as input.
    isapi::BOOL registerWith(std::string_view referers, std::string_view suffixes, std::string_view redirect,
                             DWORD serverVersion = 0x00080000) {
        dir.write("Quorvane.ini", test::settingsFileBytes(referers, suffixes, redirect));
        version = {};
        version.dwServerFilterVersion = serverVersion;
        return GetFilterVersion(&version);
    }

    test::TempDir dir;
    isapi::HTTP_FILTER_VERSION version{};
};

// Each case re-registers from its own settings file before its request, so the cases share nothing
// but the module-wide settings that each GetFilterVersion replaces.
TEST_F(FilterTest, RequestCases) {
    for (const RequestCase& c : test::kRequestCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(registerWith(c.referers, c.suffixes, c.redirect), isapi::kTrue);
        FakeServer server;
        test::loadRequest(server, c);
        EXPECT_EQ(HttpFilterProc(&server.context, c.notification, &server.record), c.status);
        EXPECT_EQ(server.callSummary(), c.calls);
        // A case with no expected rewrite must leave setUrl empty, and the redirect response
        // headers must appear exactly when a rewrite is expected.
        EXPECT_EQ(server.setUrl, c.setUrl == nullptr ? "" : c.setUrl);
        EXPECT_EQ(server.responseHeaders, c.setUrl == nullptr ? "" : test::kRedirectResponseHeaders);
        if (c.pageAddress == nullptr) {
            EXPECT_EQ(server.written, "");
        } else {
            const std::string page = test::kPageHead + c.pageAddress + test::kPageTail;
            EXPECT_EQ(server.written, page);
            ASSERT_FALSE(server.calls.empty());
            ASSERT_EQ(server.calls.back().callback, "WriteClient");
            EXPECT_EQ(server.calls.back().size, 79 + std::strlen(c.pageAddress));
        }
    }
}

TEST_F(FilterTest, SwitchCases) {
    for (const test::SwitchCase& c : test::kSwitchCases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", test::switchSettingsBytes(c));
        version = {};
        version.dwServerFilterVersion = 0x00080000;
        ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
        FakeServer server;
        // A client-sent outcome header. The expected outcome never includes this value, so a
        // request cannot pass off its own verdict as the filter's.
        server.headers["Quorvane-Outcome:"] = "refuse";  // forged by the client
        test::loadRequest(server, c);
        EXPECT_EQ(HttpFilterProc(&server.context, c.notification, &server.record), c.status);
        EXPECT_EQ(server.callSummary(), c.calls);
        EXPECT_EQ(test::outcomeValues(server), c.outcome == nullptr ? "(none)" : c.outcome);
        // Only a refused request writes anything to the client.
        EXPECT_EQ(server.written.empty(), !c.refused);
    }
}

TEST_F(FilterTest, BrowserCases) {
    for (const test::BrowserCase& c : test::kBrowserCases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", test::browserSettingsBytes(c));
        version = {};
        version.dwServerFilterVersion = 0x00080000;
        ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
        FakeServer server;
        test::loadRequest(server, c);
        EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record), c.status);
        EXPECT_EQ(server.callSummary(), c.calls);
        EXPECT_EQ(test::outcomeValues(server), c.outcome == nullptr ? "(none)" : c.outcome);
        EXPECT_EQ(server.written, c.refused ? test::kPageHead + "192.0.2.7" + test::kPageTail : "");
    }
}

// The signed links at the system's clock with libcrypto's MD5, as the Windows test host runs them.
TEST_F(FilterTest, SignedLinkCases) {
    // One registration serves every case: strict matching plus the test signing keys, loaded once
    // so that only the clock and the URL change from case to case.
    dir.write("Quorvane.ini", test::settingsFileBytes("http://ours.example/", ".jpg|standard", "") +
                                  kSigningKeysKey + "=" + test::signingKeysValue() + "\r\n" + kStrictMatchingKey + "=1\r\n");
    version = {};
    version.dwServerFilterVersion = 0x00080000;
    ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
    for (const test::SignedLinkCase& c : test::kSignedLinkCases) {
        SCOPED_TRACE(c.name);
        struct Result {
            DWORD status;
            std::string calls;
        };
        // runAtClock drives each case's URL against the clock function it is given. The lambda
        // builds a fresh server per URL with a foreign Referer, so only a valid signature can let
        // the request through.
        const Result result = test::runAtClock(c, platform::currentUnixTime, [](const std::string& url) {
            FakeServer server;
            server.headers["Referer:"] = "http://evil.example/";
            server.headers["Url"] = url;
            server.variables["REMOTE_ADDR"] = "192.0.2.7";
            const DWORD status = HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
            return Result{status, server.callSummary()};
        });
        // A valid link passes after reading Referer and Url; any other link is refused after the
        // same reads, so checking the signature costs no extra server call.
        const bool valid = c.state == SignatureState::Valid;
        EXPECT_EQ(result.status, valid ? kNextStatus : isapi::SF_STATUS_REQ_FINISHED);
        EXPECT_EQ(result.calls, valid ? test::kReadsBoth : test::kRefuses) << "the check adds no server call";
    }
}

// 必须签名: strict matching's registration, the Referer and Sec-Fetch-Site no longer read for
// the outcome, and the mapped file judged by the signature too.
TEST_F(FilterTest, RequiredSignatures) {
    const std::string keys = std::string(kSigningKeysKey) + "=" + test::kFirstKey + "\r\n";
    const std::string required = std::string(kSignatureRequiredKey) + "=1\r\n";
    const std::string browser = std::string(kFetchMetadataKey) + "=1\r\n";
    // The signed URL is stamped with the current time so that it still counts as valid when the
    // rows below check it a moment later.
    const std::int64_t now = platform::currentUnixTime();
    const std::string signedUrl = "/a.jpg?auth_key=" + std::string(makeAuthKey("/a.jpg", now, "0", "0", test::kFirstKey).view());
    const struct {
        const char* name;
        std::string settings;
        const char* referer;
        std::string url;
        DWORD status;
        const char* calls;
        bool asksMapping;
    } cases[] = {
        {"keys alone: an authorized Referer passes, nothing hashed or read", keys, "http://ours.example/p", "/a.jpg",
         kNextStatus, test::kReadsBoth, false},
        {"required: an authorized Referer without a signature is refused", keys + required + browser,
         "http://ours.example/p", "/a.jpg", isapi::SF_STATUS_REQ_FINISHED, test::kRefuses, true},
        {"required: a signed link from anywhere passes", keys + required + browser, "http://evil/", signedUrl,
         kNextStatus, test::kReadsBoth, true},
        {"required: protection judged on the decoded path", keys + required, "http://ours.example/p",
         "/a%2Ejpg?w=1", isapi::SF_STATUS_REQ_FINISHED, test::kRefuses, true},
        {"required without a key: the Referer rules", required, "http://ours.example/p", "/a.jpg", kNextStatus,
         test::kReadsBoth, false},
        {"required, report only: the refusal is reported", keys + required + kReportOnlyKey + "=1\r\n",
         "http://ours.example/p", "/a.jpg", kNextStatus,
         "GetHeader Referer:, GetHeader Referer:, GetHeader Url, GetHeader Url, SetHeader Quorvane-Outcome:", true},
    };
    // Each row rewrites the file and re-registers. Registration asks for URL mapping only in the
    // rows where signatures are required and a signing key is present; in those rows the mapped
    // file is judged by the signature as well.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", test::settingsFileBytes("http://ours.example/", ".jpg", "") + c.settings);
        version = {};
        version.dwServerFilterVersion = 0x00080000;
        ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
        EXPECT_EQ((version.dwFlags & isapi::SF_NOTIFY_URL_MAP) != 0, c.asksMapping);
        FakeServer server;
        server.headers["Referer:"] = c.referer;
        server.headers["Url"] = c.url;
        // Every request claims same-origin fetch metadata, yet the required rows still refuse an
        // unsigned link even with the fetch-metadata switch on. So that header does not decide the
        // outcome once signatures are required.
        server.headers["Sec-Fetch-Site:"] = "same-origin";
        server.variables["REMOTE_ADDR"] = "192.0.2.7";
        EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record), c.status);
        // In the %2E row the suffix is found only after decoding, so the request is refused as a
        // .jpg. In the report-only row the request passes, but its reads are followed by one
        // SetHeader of Quorvane-Outcome:, which carries the refusal that would have happened.
        EXPECT_EQ(server.callSummary(), c.calls);
    }
}

TEST_F(FilterTest, MappingCases) {
    for (const test::MappingCase& c : test::kMappingCases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", test::mappingSettingsBytes(c));
        version = {};
        version.dwServerFilterVersion = 0x00080000;
        ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
        // Every mapping case registers with the same flags, 0x85000, against the 0x84000
        // registered without strict matching.
        EXPECT_EQ(version.dwFlags, 0x85000u);
        FakeServer server;
        test::loadRequest(server, c);
        ASSERT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
                  c.headerStatus);
        const std::string headerPage = server.written;
        // Clearing the recorded calls, written bytes and response headers lets the checks below
        // see only what the URL map notification does.
        server.calls.clear();
        server.written.clear();
        server.responseHeaders.clear();
        test::MappingRecord map(c.physicalPath, c.url);
        EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record), c.mappingStatus);
        EXPECT_EQ(server.callSummary(), c.mappingCalls);
        EXPECT_EQ(server.written, c.refused ? test::kPageHead + "192.0.2.7" + test::kPageTail : "");
        // A mapping that reports its outcome makes the single call AddResponseHeaders, and only
        // then are the file-outcome response headers expected.
        const bool reported = std::string(c.mappingCalls) == "AddResponseHeaders";
        EXPECT_EQ(server.responseHeaders, reported ? test::kFileOutcomeResponse : "");
        // After the mapping the filter context is null again, so a later request on the same
        // connection starts with nothing from this one.
        EXPECT_EQ(server.context.pFilterContext, nullptr) << "nothing is left for a later request";
    }
}

// One connection: the filter context the server keeps for it carries nothing from one
// request to the next, and only the first mapping after the headers is judged.
TEST_F(FilterTest, MappingJudgesOnlyTheFirstMappingOfItsOwnRequest) {
    dir.write("Quorvane.ini", test::settingsFileBytes(test::kOurs, ".jpg", "") + kStrictMatchingKey + "=1\r\n");
    // version is still zero-initialized by the fixture here, so only the server version needs
    // setting.
    version.dwServerFilterVersion = 0x00080000;
    ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
    // Both helpers reuse one server, and so one filter context, across calls, the way requests on
    // a single connection would.
    const auto headers = [](FakeServer& server, const char* referer, const char* url) {
        server.headers["Referer:"] = referer;
        server.headers["Url"] = url;
        return HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    };
    const auto mapping = [](FakeServer& server, const char* path) {
        test::MappingRecord map(path);
        return HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record);
    };
    FakeServer server;
    // A foreign page, answered without a mapping (say from a cache), then an own one.
    ASSERT_EQ(headers(server, "http://evil/", "/page"), kNextStatus);
    // The foreign request ended without any mapping, so nothing from it may count against the next
    // request: with our own Referer the photo's mapping passes.
    ASSERT_EQ(headers(server, "http://ours.example/", "/img/photo"), kNextStatus);
    EXPECT_EQ(mapping(server, "C:\\site\\img\\photo.jpg"), kNextStatus);
    // A foreign page whose own lookups map further paths after the first.
    ASSERT_EQ(headers(server, "http://evil/", "/page.asp"), kNextStatus);
    // The first mapping after the foreign .asp page is not a protected file and passes. The
    // second, to a .jpg, passes too, because only the first mapping after the headers is judged.
    EXPECT_EQ(mapping(server, "C:\\site\\page.asp"), kNextStatus);
    EXPECT_EQ(mapping(server, "C:\\site\\img\\photo.jpg"), kNextStatus);
    // A mapping with no headers before it on this connection, and one after a refusal.
    FakeServer fresh;
    // A connection whose filter saw no headers has nothing to judge a mapping against, so the
    // mapping passes.
    EXPECT_EQ(mapping(fresh, "C:\\site\\img\\photo.jpg"), kNextStatus);
    ASSERT_EQ(headers(server, "http://evil/", "/img/photo.jpg"), isapi::SF_STATUS_REQ_FINISHED);
    // After a refused request, the mapping that follows is not judged again.
    EXPECT_EQ(mapping(server, "C:\\site\\img\\photo.jpg"), kNextStatus);
    // A broken record: no path, or one without a zero byte in its buffer.
    ASSERT_EQ(headers(server, "http://evil/", "/img/photo"), kNextStatus);
    // A null mapping record is passed over.
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, nullptr), kNextStatus);
    ASSERT_EQ(headers(server, "http://evil/", "/img/photo"), kNextStatus);
    char unterminated[] = {'a', '.', 'j', 'p', 'g', 'x'};
    // The buffer holds no zero byte, so the path is read only within its stated size of 5 bytes,
    // a.jpg. That name alone is refused as a protected .jpg, and the trailing x in the buffer is
    // never read.
    isapi::HTTP_FILTER_URL_MAP bounded{"/img/photo", unterminated, 5};
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &bounded), isapi::SF_STATUS_REQ_FINISHED);
    // Without a filter context, the same record passes.
    EXPECT_EQ(HttpFilterProc(nullptr, isapi::SF_NOTIFY_URL_MAP, &bounded), kNextStatus);
}

// Without strict matching the filter neither asks for the mapping nor looks at it, and leaves
// the filter context alone.
TEST_F(FilterTest, WithoutStrictMatchingTheMappingIsNotJudged) {
    // Runs once with no strict-matching key and once with the key set to 0; both must behave
    // alike.
    for (const char* strict : {"", "0"}) {
        SCOPED_TRACE(strict);
        std::string bytes = test::settingsFileBytes(test::kOurs, ".jpg", "");
        if (*strict != '\0') bytes += std::string(kStrictMatchingKey) + "=" + strict + "\r\n";
        dir.write("Quorvane.ini", bytes);
        version.dwServerFilterVersion = 0x00080000;
        ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
        // 0x84000 here, against 0x85000 when strict matching is on.
        EXPECT_EQ(version.dwFlags, 0x84000u);
        FakeServer server;
        int owned = 0;
        // A context pointer that the filter does not own; the filter must leave it exactly as it
        // was set.
        server.context.pFilterContext = &owned;
        server.headers["Referer:"] = "http://evil/";
        server.headers["Url"] = "/img/photo";
        EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record), kNextStatus);
        EXPECT_EQ(server.callSummary(), test::kReadsBoth);
        server.calls.clear();
        test::MappingRecord map("C:\\site\\img\\photo.jpg");
        EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record), kNextStatus);
        // With strict matching off, the mapping notification makes no server call at all.
        EXPECT_TRUE(server.calls.empty());
        EXPECT_EQ(server.context.pFilterContext, &owned);
    }
}

// Off Windows names have no short forms: a path that looks like one is judged as it stands.
TEST_F(FilterTest, ShortLookingNamesAreJudgedAsTheyStandOffWindows) {
    char16_t longPath[16] = {};
    // With no short forms to expand, the name is copied unchanged and the result is its length
    // without the terminator, 10 characters.
    EXPECT_EQ(platform::queryLongPathName(u"C:\\A~1.JPG", longPath, 16), 10);
    EXPECT_EQ(std::u16string(longPath), u"C:\\A~1.JPG");
    // With room for only 10, the call returns 11: the length plus the terminating zero it needs.
    EXPECT_EQ(platform::queryLongPathName(u"C:\\A~1.JPG", longPath, 10), 11) << "too small: the size it needs";
    dir.write("Quorvane.ini", test::settingsFileBytes(test::kOurs, ".jpe", "") + kStrictMatchingKey + "=1\r\n");
    version.dwServerFilterVersion = 0x00080000;
    ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
    FakeServer server;
    server.headers["Referer:"] = "http://evil/";
    server.headers["Url"] = "/img/photo";
    ASSERT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record), kNextStatus);
    // The test expects a refusal, so neither the upper case, the ~1 nor the trailing ::$DATA keeps
    // this name from matching the protected suffix .jpe.
    test::MappingRecord map("/srv/img/PHOTOG~1.JPE::$DATA");
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record), isapi::SF_STATUS_REQ_FINISHED);
}

TEST_F(FilterTest, TwoCallReadAsksSizeFirstThenGivesThatSize) {
    ASSERT_EQ(registerWith("http://ours/", ".jpg", ""), isapi::kTrue);
    FakeServer server;
    server.headers["Referer:"] = "http://evil/";
    server.headers["Url"] = "/a.jpg";
    server.variables["REMOTE_ADDR"] = "10.1.2.3";
    HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    // Six calls: a size query and then a read for each of Referer, Url and REMOTE_ADDR, in that
    // order.
    ASSERT_GE(server.calls.size(), 6U);
    const struct {
        std::size_t index;
        bool hadBuffer;
        DWORD size;
    } expected[] = {{0, false, 0}, {1, true, 13}, {2, false, 0}, {3, true, 7}, {4, false, 0}, {5, true, 9}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(server.calls[e.index].hadBuffer, e.hadBuffer);
        EXPECT_EQ(server.calls[e.index].size, e.size);
    }
}

TEST_F(FilterTest, ResultsOfSetHeaderAndWriteClientAreIgnored) {
    FakeServer refused;
    refused.headers["Url"] = "/a.jpg";
    // WriteClient fails, yet the request is still refused as finished.
    refused.writeClientResult = isapi::kFalse;
    ASSERT_EQ(registerWith("http://ours/", ".jpg", ""), isapi::kTrue);
    EXPECT_EQ(HttpFilterProc(&refused.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &refused.record),
              isapi::SF_STATUS_REQ_FINISHED);

    FakeServer redirected;
    redirected.headers["Url"] = "/a.jpg";
    // SetHeader fails, yet the URL is still rewritten and the request is handed on.
    redirected.setHeaderResult = isapi::kFalse;
    ASSERT_EQ(registerWith("http://ours/", ".jpg", "/x.htm"), isapi::kTrue);
    EXPECT_EQ(HttpFilterProc(&redirected.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &redirected.record),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    EXPECT_EQ(redirected.setUrl, "/x.htm");
}

TEST_F(FilterTest, BrokenServerRecordsLeaveTheRequestAlone) {
    ASSERT_EQ(registerWith("http://ours/", ".jpg", ""), isapi::kTrue);
    FakeServer server;
    server.headers["Url"] = "/a.jpg";
    // A null context or a null record leaves the request to pass untouched.
    EXPECT_EQ(HttpFilterProc(nullptr, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, nullptr),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    // With GetHeader gone every read fails, so the Url reads as empty; an empty Url names no
    // protected file, so the request passes and no callback is recorded.
    server.record.GetHeader = nullptr;  // every read fails: empty url passes
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    EXPECT_TRUE(server.calls.empty());
}

TEST_F(FilterTest, RegistrationAcceptsEveryVersionButZero) {
    // Any nonzero server version, up to 0xFFFFFFFF, is accepted.
    for (const DWORD serverVersion : {0x1u, 0x60000u, 0x80000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(serverVersion);
        dir.write("Quorvane.ini", test::settingsFileBytes("http://ours/", ".jpg", ""));
        // Fills the record with 'z' so the checks below can see which bytes registration writes.
        std::memset(&version, 'z', sizeof version);
        version.dwServerFilterVersion = serverVersion;
        EXPECT_EQ(GetFilterVersion(&version), isapi::kTrue);
        EXPECT_EQ(version.dwFilterVersion, 0x70005u);
        EXPECT_STREQ(version.lpszFilterDesc, "Quorvane");
        // Quorvane is 8 characters, so index 8 holds its terminator and index 9 still holds 'z':
        // the description is copied with its zero and nothing more.
        EXPECT_EQ(version.lpszFilterDesc[9], 'z') << "bytes after the description stay";
        EXPECT_EQ(version.dwFlags, 0x84000u);
    }
}

TEST_F(FilterTest, VersionZeroIsRefusedAfterTheSettingsAreLoaded) {
    ASSERT_EQ(registerWith("http://ours/", ".jpg", ""), isapi::kTrue);
    // A second file with different suffixes, written after a successful registration.
    dir.write("Quorvane.ini", test::settingsFileBytes("http://other/", ".zip|.rar", ""));
    std::memset(&version, 'z', sizeof version);
    version.dwServerFilterVersion = 0;
    EXPECT_EQ(GetFilterVersion(&version), isapi::kFalse);
    // 0x7A7A7A7A is the 'z' fill, so a refused registration writes none of the fields.
    EXPECT_EQ(version.dwFilterVersion, 0x7A7A7A7Au);
    EXPECT_EQ(version.lpszFilterDesc[0], 'z');
    EXPECT_EQ(version.dwFlags, 0x7A7A7A7Au);
    // The new file's two suffixes, .zip and .rar, are in the module settings anyway, so the load
    // happens before the version is checked.
    EXPECT_EQ(moduleSettings().protectedSuffixes.size(), 2) << "the settings were loaded all the same";
    // A null record is refused.
    EXPECT_EQ(GetFilterVersion(nullptr), isapi::kFalse);
}

TEST_F(FilterTest, NoSettingsFileStillRegistersAnInactiveFilter) {
    // SetUp's directory holds no Quorvane.ini in this test.
    version.dwServerFilterVersion = 0x80000;
    EXPECT_EQ(GetFilterVersion(&version), isapi::kTrue);
    FakeServer server;
    server.headers["Url"] = "/a.jpg";
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    // With no settings the filter makes no server call, not even a header read.
    EXPECT_TRUE(server.calls.empty());
}

TEST_F(FilterTest, TerminateFilterChangesNothing) {
    ASSERT_EQ(registerWith("http://ours/", ".jpg", ""), isapi::kTrue);
    // TerminateFilter answers true for any flags, and the request below is still refused, so the
    // loaded settings stay in force.
    for (const DWORD flags : {0u, 1u, 0xFFFFFFFFu}) EXPECT_EQ(TerminateFilter(flags), isapi::kTrue);
    FakeServer server;
    server.headers["Url"] = "/a.jpg";
    EXPECT_EQ(HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
              isapi::SF_STATUS_REQ_FINISHED);
}

TEST(RequestHandler, BeforeRegistrationEveryRequestPasses) {
    // Fresh settings straight from initFilterSettings, never registered.
    FilterSettings fresh;
    initFilterSettings(fresh);
    FakeServer server;
    server.headers["Url"] = "/a.jpg";
    EXPECT_EQ(handleNotification(fresh, &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
              isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    EXPECT_TRUE(server.calls.empty());
}

}  // namespace
}  // namespace quorvane
