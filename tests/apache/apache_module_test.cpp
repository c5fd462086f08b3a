// tests/apache/apache_module_test.cpp -- mod_quorvane in a real Apache httpd, over HTTP on
// loopback: what clients receive, what the logs say, across restarts and connections.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apache/apache_server.h"
#include "apache/http_client.h"
#include "policy/signed_link.h"
#include "platform/platform.h"
#include "support/request_cases.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// No authorized prefix begins this Referer.
constexpr const char* kForeign = "http://elsewhere.example/forum/thread?id=7";
// Begins with the first prefix that settings() authorizes.
constexpr const char* kAuthorized = "http://ours.example/gallery.html";
// The refusal page the server sends, built around the loopback address the tests connect to. The
// access-log checks count its bytes.
const std::string kPage = kPageHead + "127.0.0.1" + kPageTail;

// Both schemes of the same host are authorized. Suffixes and the optional redirect target are
// passed through in the '|'-separated form of the settings file.
std::string settings(std::string_view suffixes, std::string_view redirect = "") {
    return settingsFileBytes("http://ours.example/|https://ours.example/", suffixes, redirect);
}

// What a client must receive: the named file with its status, or the refusal page: as a
// 403 response, or with QuorvaneRefusal bare exactly the page with no status line before it
// and the connection closed after it.
struct Expect {
    const char* file;  // null: the refusal page
    // Compared only when file is non-null.
    int status;
};
constexpr Expect kPageExpected{nullptr, 0};
// Defaults to 200. Error documents pass another status, such as 404.
constexpr Expect served(const char* file, int status = 200) { return {file, status}; }

// Ends in a newline so that other directives can be appended after it.
constexpr const char* kBare = "QuorvaneRefusal bare\n";

// The refusal page is checked in two ways: bare, as the whole raw stream with a closed connection,
// or through expectRefusalResponse. A served file is checked by status and by the bytes of the
// site file.
void expectAnswer(const HttpResponse& response, Expect expect, bool bare = false) {
    if (expect.file == nullptr && bare) {
        EXPECT_EQ(response.raw, kPage) << "the refusal page alone, no status line";
        EXPECT_TRUE(response.closed) << "the connection closes after the page";
    } else if (expect.file == nullptr) {
        expectRefusalResponse(response, kPage);
    } else {
        // Only the first 200 bytes of the raw answer go into a failure message.
        EXPECT_EQ(response.status, expect.status) << response.raw.substr(0, 200);
        EXPECT_EQ(response.body, siteFile(expect.file));
    }
}

// A macro rather than a function: ASSERT_EQ returns from the function it is written in, so only a
// macro can stop the test itself when the server has not started.
#define ASSERT_SERVING(server) ASSERT_EQ((server).startError(), "")

struct RequestRow {
    const char* name;
    std::string request;
    Expect expect;
};

class RefusalStyleTest : public ::testing::TestWithParam<bool> {};  // QuorvaneRefusal bare?

// Names the two instances "bare" and "response" in the test output.
std::string styleName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "bare" : "response"; }

TEST_P(RefusalStyleTest, AnswersEachRequestAsTheSettingsSay) {
    const bool bare = GetParam();
    // Both suffixes are protected here, so the .zip rows are judged as well as the .jpg ones.
    const std::string file = settings(".jpg|.zip");
    // The server's own error page has a protected suffix: Apache fetches it on its own
    // account, so the filter leaves it alone.
    ApacheServer server({.settings = file.c_str(),
                         .config = std::string("ErrorDocument 404 /img/substitute.jpg\n") + (bare ? kBare : "")});
    ASSERT_SERVING(server);

    // A foreign Referer of over 8000 bytes still has to be refused.
    const std::string longForeign = "http://elsewhere.example/" + std::string(8000, 'x');
    const RequestRow rows[] = {
        {"authorized referer gets the file", getRequest("/img/photo.jpg", kAuthorized),
         served("img/photo.jpg")},
        {"authorized prefix in upper case", getRequest("/img/photo.jpg", "HTTP://OURS.EXAMPLE/g.html"),
         served("img/photo.jpg")},
        {"second authorized prefix", getRequest("/files/sample.zip", "https://ours.example/"),
         served("files/sample.zip")},
        {"foreign referer is refused", getRequest("/img/photo.jpg", kForeign), kPageExpected},
        {"suffix in upper case is refused", getRequest("/img/photo.JPG", kForeign), kPageExpected},
        {"no referer is refused", getRequest("/img/photo.jpg", nullptr), kPageExpected},
        {"protected download is refused", getRequest("/files/sample.zip", kForeign), kPageExpected},
        {"a missing protected file is refused too", getRequest("/img/none.jpg", kForeign), kPageExpected},
        {"long foreign referer is refused", getRequest("/img/photo.jpg", longForeign.c_str()), kPageExpected},
        {"query string after the suffix passes", getRequest("/img/photo.jpg?size=2", kForeign),
         served("img/photo.jpg")},
        {"unprotected suffix passes", getRequest("/img/logo.png", kForeign), served("img/logo.png")},
        {"error page of a protected type is served", getRequest("/img/none.png", kForeign),
         served("img/substitute.jpg", 404)},
        // The URL is judged as the request line has it: Apache decodes %2E to "." only later.
        {"encoded dot is not the suffix", getRequest("/img/photo%2Ejpg", kForeign), served("img/photo.jpg")},
        {"POST with an unread body is refused at once",
         "POST /img/photo.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\nReferer: http://elsewhere.example/\r\n"
         "Content-Length: 100000\r\nConnection: close\r\n\r\n",
         kPageExpected},
        {"HTTP/1.0 request is refused", "GET /img/photo.jpg HTTP/1.0\r\nReferer: http://elsewhere.example/\r\n\r\n",
         kPageExpected},
    };
    // Counted from the table, so adding a refused row keeps the access-log check below in step.
    int refusals = 0;
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        expectAnswer(fetch(server.port(), row.request), row.expect, bare);
        refusals += row.expect.file == nullptr;
    }
    // The bare page is the body of no response: Apache can only count its bytes.
    EXPECT_EQ(countLines(server.accessLog(), bare ? "\" 200 88 /" : "\" 403 88 /"), refusals)
        << "each refusal is logged with the page's bytes:\n"
        << server.accessLog();
}

// Runs the table once with false (response) and once with true (bare).
INSTANTIATE_TEST_SUITE_P(ApacheModule, RefusalStyleTest, ::testing::Bool(), styleName);

// A refusal is a response like Apache's own 403: the connection carries on, and a request
// body is read and dropped before the next request.
TEST(ApacheModule, KeepAliveCarriesOnAfterARefusal) {
    const std::string file = settings(".jpg");
    ApacheServer server({.settings = file.c_str()});
    ASSERT_SERVING(server);

    HttpConnection connection(server.port());
    // 100000 bytes of body the refusal does not need. They must be drained, or they would be
    // parsed as the next request on the connection.
    const std::string upload(100000, 'u');
    connection.send("POST /img/photo.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\nReferer: " + std::string(kForeign) +
                    "\r\nContent-Length: " + std::to_string(upload.size()) + "\r\n\r\n" + upload);
    HttpResponse refused = connection.readResponse();
    expectRefusalResponse(refused, kPage);
    EXPECT_FALSE(refused.closed);
    // A refusal and a pass pipelined behind it: both answered, in order, on one connection.
    connection.send(getRequest("/img/photo.jpg", nullptr, "127.0.0.1", false) +
                    getRequest("/img/photo.jpg", kAuthorized, "127.0.0.1", false));
    // The first of the pair has no Referer, so it is refused.
    refused = connection.readResponse();
    expectRefusalResponse(refused, kPage);
    const HttpResponse passed = connection.readResponse();
    EXPECT_EQ(passed.status, 200);
    EXPECT_EQ(passed.body, siteFile("img/photo.jpg"));
    EXPECT_FALSE(passed.closed);
    // HEAD: the headers of the refusal, no body.
    connection.send("HEAD /img/photo.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const HttpResponse head = connection.readToClose();
    EXPECT_EQ(head.status, 403) << head.raw;
    // The header still announces the page's length, though no body follows.
    EXPECT_EQ(headerValue(head.raw, "Content-Length"), std::to_string(kPage.size())) << head.raw;
    EXPECT_EQ(head.body, "");
    // The POST, the pipelined GET and the HEAD make three refusals.
    EXPECT_EQ(countLines(server.accessLog(), "\" 403 "), 3) << server.accessLog();
}

TEST(ApacheModule, KeepAliveCarriesPassesAndTheBareRefusalClosesTheConnection) {
    const std::string file = settings(".jpg");
    ApacheServer server({.settings = file.c_str(), .config = kBare});
    ASSERT_SERVING(server);

    HttpConnection connection(server.port());
    // Requests on one connection: a protected type with an authorized Referer, then an unprotected
    // type.
    for (const char* path : {"/img/photo.jpg", "/img/logo.png"}) {
        SCOPED_TRACE(path);
        connection.send(getRequest(path, kAuthorized, "127.0.0.1", false));
        const HttpResponse response = connection.readResponse();
        EXPECT_EQ(response.status, 200);
        // path + 1 drops the leading slash to name the file under the site root.
        EXPECT_EQ(response.body, siteFile(path + 1));
        ASSERT_FALSE(response.closed) << "a pass keeps the connection open";
    }
    // A request pipelined behind the refused one is never answered.
    connection.send(getRequest("/img/photo.jpg", kForeign, "127.0.0.1", false) +
                    getRequest("/img/logo.png", kAuthorized, "127.0.0.1", false));
    // Read up to the close: the raw bytes must be the page alone, with nothing for the pipelined
    // second request.
    const HttpResponse refused = connection.readToClose();
    EXPECT_EQ(refused.raw, kPage);
    EXPECT_TRUE(refused.closed);
}

struct RedirectRow {
    const char* name;
    const char* target;
    const char* served;      // the file the client receives at its own URL; null: none, a 404
    const char* loggedPath;  // what Apache served, path and query, as the access log shows
};

// Each row starts its own server, so the access log of each holds only that row's requests.
TEST(ApacheModule, RedirectServesTheTargetAtTheClientsUrl) {
    const RedirectRow rows[] = {
        {"target with its own query string", "/substitute.gif?from=quorvane", "substitute.gif",
         "/substitute.gif?from=quorvane"},
        {"target of a protected type is served, not judged again", "/img/substitute.jpg",
         "img/substitute.jpg", "/img/substitute.jpg"},
        {"target that does not exist: Apache's error answer", "/missing.gif", nullptr, "/missing.gif"},
    };
    for (const RedirectRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = settings(".jpg", row.target);
        ApacheServer server({.settings = file.c_str()});
        ASSERT_SERVING(server);

        const HttpResponse redirected = fetch(server.port(), getRequest("/img/photo.jpg", kForeign));
        // A missing target gets Apache's 404, still at the client's URL.
        const int status = row.served != nullptr ? 200 : 404;
        EXPECT_EQ(redirected.status, status) << "the client keeps its URL: no redirect status";
        if (row.served != nullptr) {
            EXPECT_EQ(redirected.body, siteFile(row.served));
        }
        // An error answer too: a cache must not keep it under the protected URL either.
        EXPECT_EQ(countLines(redirected.raw, "Cache-Control: no-store\r"), 1)
            << "no cache keeps the substitute under the protected URL:\n"
            << redirected.raw;
        // The same protected URL with an authorized Referer is served normally, without the
        // no-store header.
        const HttpResponse passed = fetch(server.port(), getRequest("/img/photo.jpg", kAuthorized));
        expectAnswer(passed, served("img/photo.jpg"));
        EXPECT_EQ(countLines(passed.raw, "Cache-Control"), 0) << passed.raw;
        // The client's request line, the status, the bytes sent, then the path Apache actually
        // served, shown by the log format's last field.
        EXPECT_EQ(countLines(server.accessLog(), "\"GET /img/photo.jpg HTTP/1.1\" " + std::to_string(status) + " " +
                                                     std::to_string(redirected.body.size()) + " " + row.loggedPath),
                  1)
            << server.accessLog();
    }
}

TEST(ApacheModule, GracefulRestartRegistersTheChangedSettings) {
    // Settings in a directory of their own, named by the directive.
    TempDir settingsDir;
    // The settings are first read from this directory.
    settingsDir.write("Quorvane.ini", settings(".jpg"));
    ApacheServer server({.config = "QuorvaneSettingsDirectory " + settingsDir.path()});
    ASSERT_SERVING(server);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), kPageExpected);
    expectAnswer(fetch(server.port(), getRequest("/img/logo.png", kForeign)), served("img/logo.png"));

    // The file is swapped from .jpg to .png before the restart. The answers after it show which
    // file the server now holds.
    settingsDir.write("Quorvane.ini", settings(".png"));
    ASSERT_TRUE(server.gracefulRestart()) << server.startError();
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), served("img/photo.jpg"));
    expectAnswer(fetch(server.port(), getRequest("/img/logo.png", kForeign)), kPageExpected);
}

// Apache unloads and reloads its modules at a restart. Should the module stay loaded (a
// symbol glibc never unloads, a no-delete flag), the old code would stay mapped and an
// upgrade made by replacing the file and restarting would not take.
TEST(ApacheModule, GracefulRestartLoadsTheModuleFileAnew) {
    const std::string file = settings(".jpg");
    ApacheServer server({.settings = file.c_str()});
    ASSERT_SERVING(server);
    // Removing and then copying gives the module path a new file. A mapping of the old file would
    // show as "(deleted)" in /proc/pid/maps.
    const std::string module = server.root().file("mod_quorvane.so");
    std::filesystem::remove(module);
    std::filesystem::copy_file(QUORVANE_MODULE, module);  // a new file in the old one's place

    ASSERT_TRUE(server.gracefulRestart()) << server.startError();
    // Lists every file the parent process has mapped. Only a module loaded anew maps the new file.
    const std::string maps = readText("/proc/" + std::to_string(server.pid()) + "/maps");
    EXPECT_GT(countLines(maps, "mod_quorvane.so"), 0);
    EXPECT_EQ(countLines(maps, "mod_quorvane.so (deleted)"), 0) << maps;
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), kPageExpected);
}

// Apache loads modules with RTLD_GLOBAL: any other symbol of ours could bind in place of
// another module's, or theirs in place of ours.
TEST(ApacheModule, ModuleExportsOnlyItsRecord) {
    // Lists only the defined dynamic symbols of the module: one line each, with address, type and
    // name.
    const ProgramRun nm = runProgram({QUORVANE_NM, "-D", "--defined-only", QUORVANE_MODULE}, ".");
    ASSERT_EQ(nm.status, 0) << nm.err;
    std::vector<std::string> names;
    std::istringstream lines(nm.out);
    // Reads the three fields of each line and keeps type and name.
    for (std::string address, type, name; lines >> address >> type >> name;)
        names.push_back(type + " " + name);
    // Exactly one defined data symbol, the module record.
    EXPECT_EQ(names, std::vector<std::string>{"D quorvane_module"}) << nm.out;
}

TEST(ApacheModule, StrictMatchingRefusesTheBypassUrls) {
    // Strict matching is appended as its own CRLF-ended line after the base settings.
    const std::string file = settings(".jpg|.zip") + kStrictMatchingKey + "=1\r\n";
    ApacheServer server({.settings = file.c_str()});
    ASSERT_SERVING(server);
    // Every escaped or query-carrying form of a protected path is refused. An unprotected path is
    // refused too once it has a query, while its escaped dot alone passes.
    const RequestRow rows[] = {
        {"query after the suffix", getRequest("/img/photo.jpg?x=1", kForeign), kPageExpected},
        {"escaped last letter", getRequest("/img/photo.%6Apg", kForeign), kPageExpected},
        {"escaped dot", getRequest("/img/photo%2Ejpg", kForeign), kPageExpected},
        {"escaped final letter", getRequest("/img/photo.jp%67", kForeign), kPageExpected},
        {"empty query", getRequest("/files/sample.zip?", kForeign), kPageExpected},
        {"authorized referer, with a query", getRequest("/img/photo.jpg?x=1", kAuthorized),
         served("img/photo.jpg")},
        {"unprotected type, with a query", getRequest("/img/logo.png?x=.jpg", kForeign), kPageExpected},
        {"unprotected type, escaped", getRequest("/img/logo%2Epng", kForeign), served("img/logo.png")},
    };
    for (const RequestRow& row : rows) {
        SCOPED_TRACE(row.name);
        expectAnswer(fetch(server.port(), row.request), row.expect);
    }
}

// Signed links, hashed over the request target as the request line sends it. Without 必须签名
// strict matching makes a URL with a query protected at all; with it the signature alone counts.
TEST(ApacheModule, SignedLinks) {
    constexpr const char* kKey = "apache-signing-key-01";
    // Links are signed against the real clock so the server, reading the same clock, sees them as
    // current.
    const std::int64_t now = platform::currentUnixTime();
    // signedFor lets the hash cover another path than the one sent. This is how a link signed for
    // the decoded path is built.
    auto signedPath = [&](std::string_view path, std::int64_t at, std::string_view signedFor = {}) {
        const Text value = makeAuthKey(signedFor.empty() ? path : signedFor, at, "0", "0", kKey);
        return std::string(path) + "?auth_key=" + std::string(value.view());
    };
    // A single signing key, in the settings-file line form.
    const std::string keys = std::string(kSigningKeysKey) + "=" + kKey + "\r\n";
    // With strict matching and no required signature, a valid signature lets a foreign Referer
    // through, and an authorized Referer still passes alone.
    const std::string optional = settings(".jpg|.zip") + keys + kStrictMatchingKey + "=1\r\n";
    // With the signature required, the Referer no longer decides for protected files.
    const std::string required = settings(".jpg|.zip") + keys + kSignatureRequiredKey + "=1\r\n";
    const struct {
        const char* name;
        const std::string* settings;
        std::string request;
        Expect expect;
    } rows[] = {
        {"signed, from a foreign Referer", &optional, getRequest(signedPath("/img/photo.jpg", now), kForeign),
         served("img/photo.jpg")},
        {"signed with escapes, hashed as sent", &optional,
         getRequest(signedPath("/img/ph%6Fto.jpg", now), kForeign), served("img/photo.jpg")},
        {"signed for the decoded path", &optional,
         getRequest(signedPath("/img/ph%6Fto.jpg", now, "/img/photo.jpg"), kForeign), kPageExpected},
        {"signed, in absolute form", &optional,
         getRequest("http://127.0.0.1" + signedPath("/img/photo.jpg", now), kForeign), served("img/photo.jpg")},
        {"expired, from a foreign Referer", &optional,
         getRequest(signedPath("/img/photo.jpg", now - 1800 - 60), kForeign), kPageExpected},
        {"expired, from an authorized Referer", &optional,
         getRequest(signedPath("/img/photo.jpg", now - 1800 - 60), kAuthorized), served("img/photo.jpg")},
        {"required: an authorized Referer without a signature", &required, getRequest("/img/photo.jpg", kAuthorized),
         kPageExpected},
        {"required: signed, without a Referer", &required, getRequest(signedPath("/files/sample.zip", now), nullptr),
         served("files/sample.zip")},
        {"required: expired", &required, getRequest(signedPath("/img/photo.jpg", now - 1800 - 60), kAuthorized),
         kPageExpected},
        {"required: unprotected files pass", &required, getRequest("/img/logo.png", kForeign),
         served("img/logo.png")},
    };
    // One server per settings file. Each row runs only against the file whose string it points to.
    for (const std::string* file : {&optional, &required}) {
        ApacheServer server({.settings = file->c_str()});
        ASSERT_SERVING(server);
        for (const auto& row : rows) {
            if (row.settings != file) continue;
            SCOPED_TRACE(row.name);
            expectAnswer(fetch(server.port(), row.request), row.expect);
        }
    }
}

// An access log of the request line and the Quorvane-Outcome request header, as an
// administrator would set it up for report-only mode.
constexpr const char* kOutcomeLog =
    "LogFormat \"%U%q %{Quorvane-Outcome}i\" outcome\n"
    "CustomLog \"@ROOT@/logs/outcome.log\" outcome\n";

// getRequest ends in an empty line, so inserting two bytes before the end puts the header last
// among the fields, before the closing CRLF.
std::string withForgedOutcome(std::string_view path, const char* referer) {
    std::string request = getRequest(path, referer);
    return request.insert(request.size() - 2, "Quorvane-Outcome: refuse\r\n");
}

TEST(ApacheModule, ReportOnlyServesEverythingAndLogsTheOutcome) {
    // Report-only with a redirect target: nothing is rewritten, and the log shows what would have
    // been done.
    const std::string file = settings(".jpg", "/substitute.gif") + kReportOnlyKey + "=1\r\n";
    ApacheServer server({.settings = file.c_str(), .config = kOutcomeLog});
    ASSERT_SERVING(server);
    // A foreign Referer is still served the file, and its outcome header is set by the filter.
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), served("img/photo.jpg"));
    // Forged headers on requests the filter passes must not reach the log: these two lines show
    // "-".
    expectAnswer(fetch(server.port(), withForgedOutcome("/img/photo.jpg?by=ours", kAuthorized)),
                 served("img/photo.jpg"));
    expectAnswer(fetch(server.port(), withForgedOutcome("/img/logo.png?by=elsewhere", kForeign)),
                 served("img/logo.png"));
    const std::string log = readText(server.root().file("logs/outcome.log"));
    // Three lines in request order: the filter's redirect, then the two forged values gone.
    EXPECT_EQ(log, "/img/photo.jpg redirect\n/img/photo.jpg?by=ours -\n/img/logo.png?by=elsewhere -\n");
}

TEST(ApacheModule, ReportOnlyRefusalIsLoggedAsRefuse) {
    // Without a redirect target, the outcome the filter records for a hotlink is refuse.
    const std::string file = settings(".jpg") + kReportOnlyKey + "=1\r\n";
    ApacheServer server({.settings = file.c_str(), .config = kOutcomeLog});
    ASSERT_SERVING(server);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), served("img/photo.jpg"));
    expectAnswer(fetch(server.port(), withForgedOutcome("/img/photo.jpg", kAuthorized)),
                 served("img/photo.jpg"));
    EXPECT_EQ(readText(server.root().file("logs/outcome.log")), "/img/photo.jpg refuse\n/img/photo.jpg -\n");
}

// Without report-only the filter does not touch the header, so the forged value shows in the log.
TEST(ApacheModule, WithoutReportOnlyTheOutcomeHeaderIsLeftAlone) {
    const std::string file = settings(".jpg");
    ApacheServer server({.settings = file.c_str(), .config = kOutcomeLog});
    ASSERT_SERVING(server);
    expectAnswer(fetch(server.port(), withForgedOutcome("/img/photo.jpg", kAuthorized)),
                 served("img/photo.jpg"));
    expectAnswer(fetch(server.port(), getRequest("/img/logo.png", kForeign)), served("img/logo.png"));
    EXPECT_EQ(readText(server.root().file("logs/outcome.log")), "/img/photo.jpg refuse\n/img/logo.png -\n");
}

// A client can put Quorvane-Outcome in a request Apache answers itself before the filter
// runs, or in one of a host whose requests the filter does not see: with report-only mode
// the log must never show such a value as the filter's.
TEST(ApacheModule, ReportOnlyLogsNoOutcomeTheFilterDidNotGive) {
    const std::string file = settings(".jpg") + kReportOnlyKey + "=1\r\n";
    // HTTP/2 over cleartext is loaded for the case at the end. The second host turns the filter
    // off for itself.
    ApacheServer server({.settings = file.c_str(),
                         .config = std::string(kOutcomeLog) +
                                   "LoadModule http2_module " QUORVANE_HTTPD_MODULES "/mod_http2.so\n"
                                   "Protocols h2c http/1.1\n"
                                   "<VirtualHost *>\n  ServerName judged.example\n</VirtualHost>\n"
                                   "<VirtualHost *>\n  ServerName off.example\n  QuorvaneFilter Off\n</VirtualHost>\n"});
    ASSERT_SERVING(server);
    const std::string forged = "Quorvane-Outcome: refuse\r\n";
    std::string manyHeaders;
    // 120 extra header fields, more than Apache takes in one request.
    for (int i = 0; i < 120; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": x\r\n";
    std::string offHost = getRequest("/img/photo.jpg", kForeign, "off.example");
    // The forged header goes to a host whose requests the filter does not judge.
    offHost.insert(offHost.size() - 2, forged);
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"judged by the filter: its own refuse", getRequest("/img/photo.jpg", kForeign, "judged.example"), 200},
        {"a host with QuorvaneFilter Off", offHost, 200},
        {"a Host Apache refuses", "GET /img/photo.jpg HTTP/1.1\r\nHost: bad/host\r\n" + forged + "\r\n", 400},
        {"an Expect Apache cannot meet", "GET /img/photo.jpg HTTP/1.1\r\nHost: judged.example\r\nExpect: x\r\n" +
                                             forged + "\r\n",
         417},
        {"more header fields than Apache takes",
         "GET /img/photo.jpg HTTP/1.1\r\nHost: judged.example\r\n" + forged + manyHeaders + "\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetch(server.port(), c.request).status, c.status);
    }
    // Over HTTP/2 a header longer than Apache takes is answered 431 by mod_http2 itself.
    const ProgramRun h2 = runProgram({QUORVANE_CURL, "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                      "--http2-prior-knowledge", "-H", "Host: judged.example", "-H",
                                      "X-Big: " + std::string(20 * 1024, 'b'), "-H", "Quorvane-Outcome: refuse",
                                      "http://127.0.0.1:" + std::to_string(server.port()) + "/img/photo.jpg"},
                                     ".", 30);
    EXPECT_EQ(h2.out, "431") << h2.err;

    // mod_http2 may write its stream's line a moment after curl has its answer.
    std::string log;
    // Polls up to 100 times, 50 ms apart, until six lines are in the log.
    for (int waited = 0; waited < 100; ++waited) {
        log = readText(server.root().file("logs/outcome.log"));
        if (std::count(log.begin(), log.end(), '\n') >= 6) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Five HTTP/1.1 requests and one HTTP/2 request.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6) << "every request logged:\n" << log;
    // Only the request the filter judged carries refuse. Every forged value has been dropped or
    // never logged as the filter's.
    EXPECT_EQ(countLines(log, " refuse"), 1) << "the filter's own only:\n" << log;
    EXPECT_EQ(countLines(log, "/img/photo.jpg refuse"), 1) << log;
}

TEST(ApacheModule, FilterSwitchesPerVirtualHost) {
    const std::string file = settings(".jpg");
    // Off at server level is inherited by a host that says nothing. Only on.example turns it back
    // on. Requests pick the host by their Host header.
    ApacheServer server(
        {.settings = file.c_str(),
         .config = "QuorvaneFilter Off\n"
                   "<VirtualHost *>\n  ServerName inherits.example\n</VirtualHost>\n"
                   "<VirtualHost *>\n  ServerName on.example\n  QuorvaneFilter On\n</VirtualHost>\n"});
    ASSERT_SERVING(server);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign, "on.example")), kPageExpected);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign, "inherits.example")),
                 served("img/photo.jpg"));
}

TEST(ApacheModule, RefusalStyleIsPerVirtualHostAndInherited) {
    const std::string file = settings(".jpg");
    // Bare at server level is inherited. One host switches back to a 403 response.
    ApacheServer server(
        {.settings = file.c_str(),
         .config = std::string(kBare) +
                   "<VirtualHost *>\n  ServerName inherits.example\n</VirtualHost>\n"
                   "<VirtualHost *>\n  ServerName response.example\n  QuorvaneRefusal response\n</VirtualHost>\n"});
    ASSERT_SERVING(server);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign, "inherits.example")), kPageExpected,
                 true);
    expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign, "response.example")),
                 kPageExpected);

    std::string output;
    // A value other than response or bare makes the configuration check fail with the message
    // below.
    EXPECT_NE(checkConfiguration({.config = "QuorvaneRefusal raw"}, output), 0);
    EXPECT_NE(output.find("QuorvaneRefusal: raw is neither response nor bare"), std::string::npos) << output;
}

struct MisconfigurationRow {
    const char* name;
    const char* settings;   // Quorvane.ini beside the module; null writes none
    std::string directory;  // QuorvaneSettingsDirectory; empty: the module's own
    const char* before;     // the line the error log must hold, once: this, the file's path,
    const char* after;      // this, and that the filter lets every request pass
};

// Each cause of a filter that lets every request pass has a line of its own, naming the file.
TEST(ApacheModule, UnusableSettingsAreReportedOnceAndEveryRequestPasses) {
    // The section and keys stored in UTF-8 rather than code page 936 match nothing.
    const std::string utf8 =
        "[\xE8\xAE\xBE\xE7\xBD\xAE]\r\n"
        "\xE6\x8E\x88\xE6\x9D\x83\xE6\x9D\xA5\xE8\xB7\xAF=http://ours.example/\r\n"
        "\xE6\x96\x87\xE4\xBB\xB6\xE7\xB1\xBB\xE5\x9E\x8B=.jpg\r\n";
    // The keys are right, but under a section the filter does not read.
    const std::string otherSection = "[Settings]\r\n" + std::string(kAuthorizedReferersKey) +
                                     "=http://ours.example/\r\n" + kProtectedSuffixesKey + "=.jpg\r\n";
    const std::string noReferers = settingsFileBytes("", ".jpg", "");
    const std::string noSuffixes = settingsFileBytes("http://ours.example/", "", "");
    const std::string emptyLists = settingsFileBytes("", "", "/substitute.gif");
    // Each directory holds something named Quorvane.ini that cannot be read as a settings file.
    TempDir holdsDirectory, holdsLoop;
    // A directory where the settings file should be.
    std::filesystem::create_directory(holdsDirectory.file("Quorvane.ini"));
    // Even root cannot open a link to itself.
    std::filesystem::create_symlink("Quorvane.ini", holdsLoop.file("Quorvane.ini"));
    // The reason text shared by both rows where the file has none of the keys.
    constexpr const char* kNoKeys =
        " has none of the keys the filter reads (its section and keys are matched as code page 936 text: "
        "a file saved as UTF-8, or with names of its own, has none; quorvane check shows what it holds)";
    const MisconfigurationRow rows[] = {
        {"settings directory does not exist", nullptr, "/nonexistent/quorvane", "the settings file ",
         " is missing (QuorvaneSettingsDirectory /nonexistent/quorvane is not a directory)"},
        {"no settings file beside the module", nullptr, "", "the settings file ", " is missing"},
        {"settings file is a directory", nullptr, holdsDirectory.path(), "the settings file ",
         " is not a file"},
        {"settings file cannot be read", nullptr, holdsLoop.path(), "cannot read the settings file ", ""},
        {"section and keys in UTF-8", utf8.c_str(), "", "the settings file ", kNoKeys},
        {"keys under a section of another name", otherSection.c_str(), "", "the settings file ", kNoKeys},
        {"no authorized referers", noReferers.c_str(), "", "the settings file ",
         " has no authorized referers or domains (their keys are empty or missing)"},
        {"no protected suffixes", noSuffixes.c_str(), "", "the settings file ",
         " has no protected suffixes (the key is empty or missing)"},
        {"every list empty", emptyLists.c_str(), "", "the settings file ",
         " has no authorized referers or domains and no protected suffixes (the keys it has are empty)"},
    };
    // A new server for each row, so each error log holds only that row's startup.
    for (const MisconfigurationRow& row : rows) {
        SCOPED_TRACE(row.name);
        ApacheServer server(
            {.settings = row.settings,
             .config = row.directory.empty() ? "" : "QuorvaneSettingsDirectory " + row.directory});
        ASSERT_SERVING(server);
        expectAnswer(fetch(server.port(), getRequest("/img/photo.jpg", kForeign)), served("img/photo.jpg"));
        // The path the message must name: beside the module, or in the named directory.
        const std::string file =
            row.directory.empty() ? server.root().file("Quorvane.ini") : row.directory + "/Quorvane.ini";
        // Every message ends by saying that requests pass, so a filter that does nothing is
        // visible in the log.
        const std::string line = row.before + file + row.after + ": the filter lets every request pass";
        EXPECT_EQ(countLines(server.errorLog(), line), 1) << server.errorLog();
        // Exactly one module message per cause. Further text about the same file would show up
        // here.
        EXPECT_EQ(countLines(server.errorLog(), "[quorvane:"), 1) << "one message, one cause:\n"
                                                                  << server.errorLog();
    }
}

// One line for each file at each registration, whether it is read well or not.
TEST(ApacheModule, ActiveSettingsAreReportedInOneLineAtEachRegistration) {
    // Two prefixes, two suffixes, a redirect target, strict matching and report-only, all named in
    // the one active line.
    const std::string file = settings(".jpg|.zip", "/substitute.gif") + kStrictMatchingKey + "=1\r\n" +
                             kReportOnlyKey + "=1\r\n";
    ApacheServer server({.settings = file.c_str()});
    ASSERT_SERVING(server);
    const std::string line = "the settings in " + server.root().file("Quorvane.ini") +
                             " are active: 2 authorized referers, 2 protected suffixes, hotlinked requests "
                             "rewritten to the redirect target, strict matching, report only\n";
    // Matched without the trailing newline the line was built with.
    EXPECT_EQ(countLines(server.errorLog(), line.substr(0, line.size() - 1)), 1) << server.errorLog();
    EXPECT_EQ(countLines(server.errorLog(), "[quorvane:"), 1) << server.errorLog();
    ASSERT_TRUE(server.gracefulRestart()) << server.startError();
    // The restart reads the settings again, adding a second notice.
    EXPECT_EQ(countLines(server.errorLog(), "[quorvane:notice]"), 2) << server.errorLog();

    // Authorized by domains alone, with the browser's word weighed.
    const std::string byDomain = settingsFileBytes("", ".jpg", "") + kAuthorizedDomainsKey + "=ours.example\r\n" +
                                 kFetchMetadataKey + "=1\r\n";
    ApacheServer domains({.settings = byDomain.c_str()});
    ASSERT_SERVING(domains);
    EXPECT_EQ(countLines(domains.errorLog(), " are active: 0 authorized referers, 1 authorized domains, 1 protected "
                                             "suffixes, hotlinked requests refused with the page, Sec-Fetch-Site "
                                             "weighed"),
              1)
        << domains.errorLog();

    // Signatures required, with no Referer list: active all the same.
    const std::string bySignature = settingsFileBytes("", ".jpg", "") + kSigningKeysKey + "=k1|k2\r\n" +
                                    kLinkLifetimeKey + "=600\r\n" + kSignatureRequiredKey + "=1\r\n";
    ApacheServer signatures({.settings = bySignature.c_str()});
    ASSERT_SERVING(signatures);
    EXPECT_EQ(countLines(signatures.errorLog(), " are active: 0 authorized referers, 1 protected suffixes, hotlinked "
                                                "requests refused with the page, strict matching, signed links "
                                                "verified (2 keys, valid 600 s), signature required"),
              1)
        << signatures.errorLog();
}

TEST(ApacheModule, ConcurrentClientsUnderTheWorkerMpm) {
    const std::string file = settings(".jpg");
    // The worker MPM serves requests on several threads of each process, so the eight clients are
    // judged at the same time.
    ApacheServer server({.settings = file.c_str(), .mpm = "worker"});
    ASSERT_SERVING(server);

    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int client = 0; client < 8; ++client) {
        clients.emplace_back([&, client] {
            for (int i = 0; i < 40; ++i) {
                // The client number shifts the alternation, so at any moment about half the
                // clients send a foreign Referer.
                const bool foreign = (i + client) % 2 == 0;
                const HttpResponse response =
                    fetch(server.port(), getRequest("/img/photo.jpg", foreign ? kForeign : kAuthorized));
                const bool right = foreign ? response.status == 403 && response.body == kPage
                                           : response.status == 200 && response.body == siteFile("img/photo.jpg");
                // An atomic counter, because all eight threads add to it. The test expects none of
                // the 320 answers to be wrong.
                wrong += right ? 0 : 1;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace quorvane::test
