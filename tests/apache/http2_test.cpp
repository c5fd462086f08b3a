// tests/apache/http2_test.cpp -- mod_quorvane behind mod_http2, cleartext (h2c) and over TLS
// (h2), under the event and the prefork MPM, asked by real HTTP/2 clients (curl, h2load).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "apache/apache_server.h"
#include "apache/http_client.h"
#include "support/request_cases.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

constexpr const char* kForeign = "http://elsewhere.example/forum/thread?id=7";
constexpr const char* kAuthorized = "http://ours.example/gallery.html";
const std::string kPage = kPageHead + "127.0.0.1" + kPageTail;

std::string settings(std::string_view redirect) {
    return settingsFileBytes("http://ours.example/|https://ours.example/", ".jpg", redirect);
}

struct Variant {
    const char* name;
    bool tls;
    const char* mpm;
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

std::string variantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

// A self-signed certificate for 127.0.0.1, made once for every server of the run.
const TempDir& certificate() {
    static const TempDir dir;
    static const bool made = [] {
        const ProgramRun run = runProgram(
            {QUORVANE_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=127.0.0.1"},
            dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        return run.status == 0;
    }();
    (void)made;
    return dir;
}

std::string http2Config(const Variant& variant) {
    std::string config = "LoadModule http2_module " QUORVANE_HTTPD_MODULES "/mod_http2.so\n";
    if (!variant.tls) return config + "Protocols h2c http/1.1\n";
    return config + "LoadModule ssl_module " QUORVANE_HTTPD_MODULES "/mod_ssl.so\n" +
           "SSLEngine on\n"
           "SSLCertificateFile " +
           certificate().file("cert.pem") + "\nSSLCertificateKeyFile " + certificate().file("key.pem") +
           "\nProtocols h2 http/1.1\n";
}

struct Request {
    const char* path;
    const char* referer;
};

struct Answer {
    int status = 0;
    std::string version;  // "2" for HTTP/2
    int newConnections = -1;
    std::string headers;  // as curl received them; HTTP/2 names in lower case
    std::string body;
};

// Asks each request in turn with one curl, which keeps its connection for the next; `http`
// is curl's protocol option (--http2-prior-knowledge, --http2, --http1.1 --http0.9).
std::vector<Answer> curlAll(const Variant& variant, int port, const std::vector<Request>& requests,
                            std::vector<std::string> http = {}) {
    if (http.empty()) http = {variant.tls ? "--http2" : "--http2-prior-knowledge"};
    const TempDir out;
    std::vector<std::string> argv{QUORVANE_CURL};
    const std::string base =
        std::string(variant.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (i > 0) argv.push_back("--next");
        argv.insert(argv.end(), http.begin(), http.end());
        argv.insert(argv.end(), {"-s", "-k", "--max-time", "10", "-o", out.file("body" + std::to_string(i)),
                                 "-D", out.file("headers" + std::to_string(i)), "-w",
                                 "%{http_code} %{http_version} %{num_connects}\\n"});
        if (requests[i].referer != nullptr) argv.insert(argv.end(), {"-e", requests[i].referer});
        argv.push_back(base + requests[i].path);
    }
    const ProgramRun run = runProgram(argv, out.path(), 30);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Answer> answers(requests.size());
    std::istringstream summary(run.out);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        summary >> answers[i].status >> answers[i].version >> answers[i].newConnections;
        answers[i].headers = readText(out.file("headers" + std::to_string(i)));
        answers[i].body = readText(out.file("body" + std::to_string(i)));
    }
    return answers;
}

// What h2load reports on its summary line that starts with `label`, e.g. "status codes:".
std::string h2loadLine(const std::string& report, std::string_view label) {
    const std::size_t at = report.find(label);
    return at == std::string::npos ? "" : report.substr(at, report.find('\n', at) - at);
}

// No worker may have died, and mod_http2 must never have read a refusal as a response.
void expectNoCrash(const ApacheServer& server) {
    const std::string log = server.errorLog();
    for (const char* sign : {"exit signal", "AH10257", "line too long"}) {
        EXPECT_EQ(countLines(log, sign), 0) << sign << " in the error log:\n" << log;
    }
}

class Http2Test : public ::testing::TestWithParam<Variant> {};

TEST_P(Http2Test, RefusalIsA403AndTheConnectionCarriesOn) {
    const Variant& variant = GetParam();
    const std::string file = settings("");
    ApacheServer server({.settings = file.c_str(), .config = http2Config(variant), .mpm = variant.mpm});
    ASSERT_EQ(server.startError(), "");

    const std::vector<Answer> answers = curlAll(variant, server.port(), {{"/img/photo.jpg", kForeign}});
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[0].version, "2");
    EXPECT_EQ(countLines(answers[0].headers, "content-type: text/html; charset=GBK\r"), 1)
        << answers[0].headers;
    EXPECT_EQ(answers[0].body, kPage) << "the page's bytes, code page 936 as they are";

    // Refused uploads of 100 kB, four on one connection: each answered, the connection kept.
    // (curl 7.88 breaks off an HTTP/2 upload that is answered early, whatever the answer.)
    const TempDir upload;
    const std::string body = upload.write("body", std::string(100000, 'u'));
    const std::string url =
        std::string(variant.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(server.port());
    const ProgramRun uploads = runProgram({QUORVANE_H2LOAD, "-n", "4", "-c", "1", "-d", body, "-H",
                                           std::string("referer: ") + kForeign, url + "/img/photo.jpg"},
                                          ".", 30);
    EXPECT_EQ(h2loadLine(uploads.out, "requests:"),
              "requests: 4 total, 4 started, 4 done, 0 succeeded, 4 failed, 0 errored, 0 timeout")
        << uploads.out << uploads.err;
    EXPECT_EQ(h2loadLine(uploads.out, "status codes:"), "status codes: 0 2xx, 0 3xx, 4 4xx, 0 5xx")
        << uploads.out;

    // A refused stream, then a passing one, on one connection: both answered, none broken.
    const ProgramRun load =
        runProgram({QUORVANE_H2LOAD, "-n", "2", "-c", "1", "-m", "1", "-H",
                    std::string("referer: ") + kForeign, url + "/img/photo.jpg", url + "/img/logo.png"},
                   ".", 30);
    EXPECT_EQ(load.status, 0) << load.err;
    EXPECT_NE(load.out.find(variant.tls ? "Application protocol: h2\n" : "Application protocol: h2c\n"),
              std::string::npos)
        << load.out;
    EXPECT_EQ(h2loadLine(load.out, "requests:"),
              "requests: 2 total, 2 started, 2 done, 1 succeeded, 1 failed, 0 errored, 0 timeout")
        << load.out;
    EXPECT_EQ(h2loadLine(load.out, "status codes:"), "status codes: 1 2xx, 0 3xx, 1 4xx, 0 5xx") << load.out;

    expectNoCrash(server);
}

// curl keeps one h2c connection for only one request to this Apache, so several requests on
// one connection are asked over TLS.
TEST(Http2Tls, RefusalThenPassesOnOneConnectionWithTheirBodies) {
    const Variant variant{"h2_tls_event", true, "event"};
    const std::string file = settings("");
    ApacheServer server({.settings = file.c_str(), .config = http2Config(variant), .mpm = variant.mpm});
    ASSERT_EQ(server.startError(), "");

    const std::vector<Answer> answers = curlAll(
        variant, server.port(),
        {{"/img/photo.jpg", kForeign}, {"/img/photo.jpg", kAuthorized}, {"/files/sample.zip", nullptr}});
    ASSERT_EQ(answers.size(), 3U);
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[0].body, kPage);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, siteFile("img/photo.jpg"));
    EXPECT_EQ(answers[2].status, 200) << "a protected type not listed passes";
    EXPECT_EQ(answers[2].body, siteFile("files/sample.zip"));
    EXPECT_EQ(answers[0].newConnections, 1);
    EXPECT_EQ(answers[1].newConnections, 0) << "the refusal left the connection usable";
    EXPECT_EQ(answers[2].newConnections, 0);
    expectNoCrash(server);
}

TEST_P(Http2Test, RedirectAndPassAsOverHttp1) {
    const Variant& variant = GetParam();
    const std::string file = settings("/substitute.gif");
    ApacheServer server({.settings = file.c_str(), .config = http2Config(variant), .mpm = variant.mpm});
    ASSERT_EQ(server.startError(), "");

    const struct {
        Request request;
        const char* served;
        bool noStore;
    } rows[] = {
        {{"/img/photo.jpg", kForeign}, "substitute.gif", true},
        {{"/img/photo.jpg", kAuthorized}, "img/photo.jpg", false},
        {{"/img/logo.png", kForeign}, "img/logo.png", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.request.path) + " from " + row.request.referer);
        const std::vector<Answer> answers = curlAll(variant, server.port(), {row.request});
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0].status, 200);
        EXPECT_EQ(answers[0].version, "2");
        EXPECT_EQ(answers[0].body, siteFile(row.served));
        EXPECT_EQ(countLines(answers[0].headers, "cache-control: no-store\r"), row.noStore ? 1 : 0)
            << answers[0].headers;
    }
    expectNoCrash(server);
}

// QuorvaneRefusal bare gives HTTP/1.1 on the same server the filter interface's own answer,
// the bare page, closed; HTTP/2 still gets the 403, since a stream cannot carry bytes
// without a status.
TEST_P(Http2Test, BareRefusalsAreForHttp1Only) {
    const Variant& variant = GetParam();
    const std::string file = settings("");
    ApacheServer server({.settings = file.c_str(),
                         .config = http2Config(variant) + "QuorvaneRefusal bare\n",
                         .mpm = variant.mpm});
    ASSERT_EQ(server.startError(), "");

    const std::vector<Answer> http2 = curlAll(variant, server.port(), {{"/img/photo.jpg", kForeign}});
    ASSERT_EQ(http2.size(), 1U);
    EXPECT_EQ(http2[0].status, 403);
    EXPECT_EQ(http2[0].version, "2");
    EXPECT_EQ(http2[0].body, kPage);
    if (variant.tls) {
        const std::vector<Answer> answers =
            curlAll(variant, server.port(), {{"/img/photo.jpg", kForeign}}, {"--http1.1", "--http0.9"});
        ASSERT_EQ(answers.size(), 1U);
        EXPECT_EQ(answers[0].status, 0) << "no status line";
        EXPECT_EQ(answers[0].body, kPage);
    } else {
        const HttpResponse response = fetch(server.port(), getRequest("/img/photo.jpg", kForeign));
        EXPECT_EQ(response.raw, kPage);
        EXPECT_TRUE(response.closed);
    }
    expectNoCrash(server);
}

// mod_http2 under prefork offers no h2 in TLS negotiation (AH10034), but it still serves a
// client that speaks h2c from the start: that is where prefork meets HTTP/2.
INSTANTIATE_TEST_SUITE_P(Transports, Http2Test,
                         ::testing::Values(Variant{"h2c_event", false, "event"},
                                           Variant{"h2_tls_event", true, "event"},
                                           Variant{"h2c_prefork", false, "prefork"}),
                         variantName);

TEST(Http2Prefork, TlsFallsBackToHttp1AndGetsThe403) {
    const Variant variant{"h2_tls_prefork", true, "prefork"};
    const std::string file = settings("");
    ApacheServer server({.settings = file.c_str(), .config = http2Config(variant), .mpm = variant.mpm});
    ASSERT_EQ(server.startError(), "");
    const std::vector<Answer> answers =
        curlAll(variant, server.port(), {{"/img/photo.jpg", kForeign}, {"/img/photo.jpg", kAuthorized}},
                {"--http2"});
    ASSERT_EQ(answers.size(), 2U);
    EXPECT_EQ(answers[0].status, 403);
    EXPECT_EQ(answers[0].version, "1.1");
    EXPECT_EQ(countLines(answers[0].headers, "Content-Type: text/html; charset=GBK\r"), 1) << answers[0].headers;
    EXPECT_EQ(answers[0].body, kPage);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].version, "1.1");
    EXPECT_EQ(answers[1].body, siteFile("img/photo.jpg"));
    EXPECT_EQ(answers[1].newConnections, 0) << "the refusal kept its connection";
    expectNoCrash(server);
}

}  // namespace
}  // namespace quorvane::test
