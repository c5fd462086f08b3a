// tests/apache/mapping_test.cpp -- with strict matching, the file Apache chooses for a URL is
// judged: content negotiation, path info, aliases and rewrites that serve a protected file.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "apache/apache_server.h"
#include "apache/http_client.h"
#include "policy/settings.h"
#include "support/request_cases.h"
#include "support/run_program.h"

namespace quorvane::test {
namespace {

// A Referer outside the origins strictSettings authorizes.
constexpr const char* kForeign = "http://elsewhere.example/forum/thread?id=7";
// A Referer whose origin strictSettings authorizes.
constexpr const char* kAuthorized = "http://ours.example/gallery.html";

// Every way below reaches a file through a URL that does not end with its suffix.
const std::string kMappingConfig =
    "LoadModule mime_module " QUORVANE_HTTPD_MODULES
    "/mod_mime.so\n"
    "TypesConfig /etc/mime.types\n"
    "LoadModule negotiation_module " QUORVANE_HTTPD_MODULES
    "/mod_negotiation.so\n"
    "LoadModule alias_module " QUORVANE_HTTPD_MODULES
    "/mod_alias.so\n"
    "LoadModule rewrite_module " QUORVANE_HTTPD_MODULES
    "/mod_rewrite.so\n"
    "<Directory \"@ROOT@/htdocs/img\">\n"
    "  Options +MultiViews\n"
    "  AcceptPathInfo On\n"
    "</Directory>\n"
    "<Directory \"@ROOT@/htdocs/files\">\n"
    "  RewriteEngine On\n"
    "  RewriteRule ^get$ sample.zip\n"
    "</Directory>\n"
    "Alias /latest \"@ROOT@/htdocs/img/photo.jpg\"\n"
    "AliasMatch ^/gallery/(\\w+)$ \"@ROOT@/htdocs/img/$1.jpg\"\n"
    "RewriteEngine On\n"
    "RewriteRule ^/thumb/(\\w+)$ /img/$1.jpg\n";

// One way of reaching a file through kMappingConfig, with whether its suffix is in the protected
// list.
struct MappedUrl {
    const char* name;
    const char* url;
    const char* file;  // what Apache serves for it
    bool protectedFile;
};

// None of these URLs ends in .jpg or .zip, yet each but the last serves such a file; the last
// serves a .png, which the settings do not protect.
const MappedUrl kMappedUrls[] = {
    {"MultiViews", "/img/photo", "img/photo.jpg", true},
    {"MultiViews with a query", "/img/photo?x", "img/photo.jpg", true},
    {"path info", "/img/photo.jpg/x.html", "img/photo.jpg", true},
    {"empty path info", "/img/photo.jpg/", "img/photo.jpg", true},
    {"path info of a dot", "/img/photo.jpg/.", "img/photo.jpg", true},
    {"Alias", "/latest", "img/photo.jpg", true},
    {"AliasMatch", "/gallery/photo", "img/photo.jpg", true},
    {"RewriteRule in the server", "/thumb/photo", "img/photo.jpg", true},
    {"RewriteRule in a directory (an internal redirect)", "/files/get", "files/sample.zip", true},
    {"MultiViews of an unprotected file", "/img/logo", "img/logo.png", false},
};

// Protects .jpg and .zip for the two ours.example origins; each optional key is appended as a "=1"
// line ending in CRLF like the rest of the file.
std::string strictSettings(bool strict, bool reportOnly = false) {
    std::string bytes = settingsFileBytes("http://ours.example/|https://ours.example/", ".jpg|.zip", "");
    if (strict) bytes += std::string(kStrictMatchingKey) + "=1\r\n";
    if (reportOnly) bytes += std::string(kReportOnlyKey) + "=1\r\n";
    return bytes;
}

// The parameter appends "QuorvaneRefusal bare" to the configuration when true.
class MappedFileTest : public ::testing::TestWithParam<bool> {};  // QuorvaneRefusal bare?

TEST_P(MappedFileTest, ProtectedFilesAreRefusedToForeignReferersOnly) {
    const bool bare = GetParam();
    const std::string settings = strictSettings(true);
    ApacheServer server({.settings = settings.c_str(),
                         .config = kMappingConfig + (bare ? "QuorvaneRefusal bare\n" : "")});
    ASSERT_EQ(server.startError(), "");
    // The refusal page names the request's Host, which getRequest defaults to 127.0.0.1.
    const std::string page = kPageHead + "127.0.0.1" + kPageTail;
    for (const MappedUrl& c : kMappedUrls) {
        SCOPED_TRACE(c.name);
        const HttpResponse authorized = fetch(server.port(), getRequest(c.url, kAuthorized));
        EXPECT_EQ(authorized.status, 200) << authorized.raw.substr(0, 200);
        EXPECT_EQ(authorized.body, siteFile(c.file));
        const HttpResponse foreign = fetch(server.port(), getRequest(c.url, kForeign));
        if (!c.protectedFile) {
            EXPECT_EQ(foreign.status, 200);
            EXPECT_EQ(foreign.body, siteFile(c.file));
        } else if (bare) {
            // A bare refusal is the page alone with no status line, so all of raw is compared.
            EXPECT_EQ(foreign.raw, page);
        } else {
            expectRefusalResponse(foreign, page);
        }
    }
}

// Names the two instances "bare" and "response" after the parameter.
INSTANTIATE_TEST_SUITE_P(ApacheMapping, MappedFileTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "bare" : "response"; });

// Over HTTP/2 the refusal at the mapping is a response of its own on the stream.
TEST(ApacheMapping, RefusedOverHttp2) {
    const std::string settings = strictSettings(true);
    ApacheServer server({.settings = settings.c_str(),
                         .config = kMappingConfig + "LoadModule http2_module " QUORVANE_HTTPD_MODULES
                                                    "/mod_http2.so\n"
                                                    "Protocols h2c http/1.1\n"});
    ASSERT_EQ(server.startError(), "");
    // The request goes straight to the mapped URL, /img/photo, which MultiViews resolves to
    // img/photo.jpg.
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/img/photo";
    // Each tuple is a Referer, the status text curl prints and the body expected for it.
    for (const auto& [referer, status, body] :
         {std::tuple{kForeign, "403", kPageHead + "127.0.0.1" + kPageTail},
          std::tuple{kAuthorized, "200", siteFile("img/photo.jpg")}}) {
        SCOPED_TRACE(referer);
        // "-w %{http_code}" makes curl print the status after the body, so the expected output is
        // the body followed by the status, e.g. the page then "403".
        const ProgramRun run = runProgram({QUORVANE_CURL, "-s", "--http2-prior-knowledge", "-e", referer, "-w",
                                           "%{http_code}", url},
                                          ".", 30);
        EXPECT_EQ(run.out, body + status) << run.err;
    }
}

// Without the key the mapping is not asked for, and every one of these URLs is served.
TEST(ApacheMapping, WithoutStrictMatchingNothingChanges) {
    // No strict matching key is written, so a foreign Referer gets 200 on every mapped URL.
    const std::string settings = strictSettings(false);
    ApacheServer server({.settings = settings.c_str(), .config = kMappingConfig});
    ASSERT_EQ(server.startError(), "");
    for (const MappedUrl& c : kMappedUrls) {
        SCOPED_TRACE(c.name);
        const HttpResponse foreign = fetch(server.port(), getRequest(c.url, kForeign));
        EXPECT_EQ(foreign.status, 200);
        EXPECT_EQ(foreign.body, siteFile(c.file));
    }
}

// Report only: served, and the refusal the file would have got is in the response's header.
TEST(ApacheMapping, ReportOnlyReportsTheFileRefusalInTheResponse) {
    // Both strict matching and report only are on.
    const std::string settings = strictSettings(true, true);
    // The log line holds the URL path Apache served, the request's Quorvane-Outcome header and the
    // response's one.
    ApacheServer server({.settings = settings.c_str(),
                         .config = kMappingConfig +
                                   "LogFormat \"%U %{Quorvane-Outcome}i %{Quorvane-Outcome}o\" outcome\n"
                                   "CustomLog \"@ROOT@/logs/outcome.log\" outcome\n"});
    ASSERT_EQ(server.startError(), "");
    const HttpResponse foreign = fetch(server.port(), getRequest("/img/photo", kForeign));
    EXPECT_EQ(foreign.status, 200);
    EXPECT_EQ(foreign.body, siteFile("img/photo.jpg"));
    // Headers precede the body, so searching the whole raw response finds this header.
    EXPECT_EQ(headerValue(foreign.raw, "Quorvane-Outcome"), "refuse");
    const HttpResponse authorized = fetch(server.port(), getRequest("/img/photo", kAuthorized));
    EXPECT_EQ(headerValue(authorized.raw, "Quorvane-Outcome"), "");
    const std::string log = readText(server.root().file("logs/outcome.log"));
    // The path logged is the negotiated /img/photo.jpg, not the requested /img/photo; "-" is the
    // absent request header, followed by the response's outcome.
    EXPECT_EQ(countLines(log, "/img/photo.jpg - refuse"), 1) << log;
    // The authorized request is logged with no outcome in either header.
    EXPECT_EQ(countLines(log, "/img/photo.jpg - -"), 1) << log;
}

}  // namespace
}  // namespace quorvane::test
