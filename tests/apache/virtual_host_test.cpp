// tests/apache/virtual_host_test.cpp -- one Apache serving several sites, each virtual host
// judged with the Quorvane.ini of its own QuorvaneSettingsDirectory, or its main server's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "apache/apache_server.h"
#include "apache/http_client.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

constexpr const char* kForeign = "http://elsewhere.example/forum/thread?id=7";
const std::string kPage = kPageHead + "127.0.0.1" + kPageTail;
constexpr const char* kMpms[] = {"event", "prefork"};

// The settings of three directories: the main server's refuses .zip, "a" rewrites .jpg to a
// substitute, "b" refuses both; each authorizes a site of its own.
struct Sites {
    TempDir main, a, b;
    std::string config;

    Sites() {
        main.write("Quorvane.ini", settingsFileBytes("http://main.example/", ".zip", ""));
        a.write("Quorvane.ini", settingsFileBytes("http://a.example/", ".jpg", "/substitute.gif"));
        b.write("Quorvane.ini", settingsFileBytes("http://b.example/", ".jpg|.zip", ""));
        // Name-based hosts: a Host that names none of them gets the first.
        config = "QuorvaneSettingsDirectory " + main.path() + "\n" +
                 virtualHost("redirecting.example", "QuorvaneSettingsDirectory " + a.path()) +
                 virtualHost("refusing.example", "QuorvaneSettingsDirectory " + b.path()) +
                 virtualHost("shares.example", "QuorvaneSettingsDirectory " + b.path() + "/") +
                 virtualHost("inherits.example", "") +
                 virtualHost("off.example", "QuorvaneFilter Off\n  QuorvaneSettingsDirectory " + b.path());
    }

    static std::string virtualHost(const std::string& name, const std::string& lines) {
        return "<VirtualHost *>\n  ServerName " + name + "\n  " + lines + "\n</VirtualHost>\n";
    }
};

struct Row {
    const char* host;
    const char* path;
    const char* referer;
    const char* served;  // the file the client receives; null: the refusal page
};

void expectRow(const ApacheServer& server, const Row& row) {
    SCOPED_TRACE(std::string(row.host) + row.path + " from " + (row.referer ? row.referer : "nowhere"));
    const HttpResponse response = fetch(server.port(), getRequest(row.path, row.referer, row.host));
    if (row.served == nullptr) {
        expectRefusalResponse(response, kPage);
    } else {
        EXPECT_EQ(response.status, 200) << response.raw.substr(0, 200);
        EXPECT_EQ(response.body, siteFile(row.served));
    }
}

void expectRows(const ApacheServer& server, std::span<const Row> rows) {
    for (const Row& row : rows) expectRow(server, row);
}

// The same requests, judged by each host with its own settings.
constexpr Row kBeforeChange[] = {
    {"redirecting.example", "/img/photo.jpg", kForeign, "substitute.gif"},
    {"refusing.example", "/img/photo.jpg", kForeign, nullptr},
    {"shares.example", "/img/photo.jpg", kForeign, nullptr},
    {"inherits.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
    {"off.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
    {"redirecting.example", "/files/sample.zip", kForeign, "files/sample.zip"},
    {"refusing.example", "/files/sample.zip", kForeign, nullptr},
    {"inherits.example", "/files/sample.zip", kForeign, nullptr},
    {"redirecting.example", "/img/photo.jpg", "http://a.example/", "img/photo.jpg"},
    {"refusing.example", "/img/photo.jpg", "http://a.example/", nullptr},
    {"refusing.example", "/img/photo.jpg", "http://b.example/", "img/photo.jpg"},
    {"shares.example", "/img/photo.jpg", "http://b.example/", "img/photo.jpg"},
    {"inherits.example", "/files/sample.zip", "http://main.example/", "files/sample.zip"},
    {"inherits.example", "/files/sample.zip", "http://b.example/", nullptr},
    {"127.0.0.1", "/img/photo.jpg", kForeign, "substitute.gif"},  // the first host
};

TEST(VirtualHosts, EachHostJudgesWithItsOwnSettingsAndARestartRereadsThem) {
    for (const char* mpm : kMpms) {
        SCOPED_TRACE(mpm);
        Sites sites;
        ApacheServer server({.config = sites.config, .mpm = mpm});
        ASSERT_EQ(server.startError(), "");
        expectRows(server, kBeforeChange);
        // One line a distinct file: the main server's, a's and b's, each active.
        EXPECT_EQ(countLines(server.errorLog(), "[quorvane:notice]"), 3) << server.errorLog();
        EXPECT_EQ(countLines(server.errorLog(), "[quorvane:"), 3) << server.errorLog();

        // Only "a" changes: its host now protects .png instead; every other host is as it was.
        sites.a.write("Quorvane.ini", settingsFileBytes("http://a.example/", ".png", "/substitute.gif"));
        ASSERT_TRUE(server.gracefulRestart()) << server.startError();
        const Row changed[] = {
            {"redirecting.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
            {"redirecting.example", "/img/logo.png", kForeign, "substitute.gif"},
            {"refusing.example", "/img/logo.png", kForeign, "img/logo.png"},
            {"inherits.example", "/img/logo.png", kForeign, "img/logo.png"},
        };
        expectRows(server, changed);
        for (const Row& row : kBeforeChange) {
            const std::string_view host = row.host;
            if (host != "redirecting.example" && host != "127.0.0.1") expectRow(server, row);
        }
    }
}

TEST(VirtualHosts, EachDistinctFileIsReportedOnceAtItsFirstHost) {
    TempDir empty, utf8;
    // Keys stored in UTF-8 match nothing: the file is read and found to hold no lists.
    utf8.write("Quorvane.ini",
               "[\xE8\xAE\xBE\xE7\xBD\xAE]\r\n\xE6\x8E\x88\xE6\x9D\x83\xE6\x9D\xA5\xE8\xB7\xAF=http://"
               "a.example/\r\n");
    const std::string config =
        Sites::virtualHost("one.example", "QuorvaneSettingsDirectory " + empty.path()) +
        Sites::virtualHost("two.example", "QuorvaneSettingsDirectory " + empty.path() + "//") +
        Sites::virtualHost("three.example", "QuorvaneSettingsDirectory " + utf8.path()) +
        Sites::virtualHost("four.example", "QuorvaneSettingsDirectory " + utf8.path()) +
        Sites::virtualHost("five.example", "QuorvaneSettingsDirectory /nonexistent/q");
    const std::string file = settingsFileBytes("http://main.example/", ".jpg", "");
    ApacheServer server({.settings = file.c_str(), .config = config});
    ASSERT_EQ(server.startError(), "");
    const std::string log = server.errorLog();
    EXPECT_EQ(countLines(log, "the settings file " + empty.file("Quorvane.ini") + " is missing"), 1) << log;
    EXPECT_EQ(countLines(log, "the settings file " + utf8.file("Quorvane.ini") + " has none of the keys"), 1)
        << log;
    EXPECT_EQ(countLines(log, "QuorvaneSettingsDirectory /nonexistent/q is not a directory"), 1) << log;
    EXPECT_EQ(countLines(log, "the settings in " + server.root().file("Quorvane.ini") + " are active"), 1) << log;
    EXPECT_EQ(countLines(log, "[quorvane:"), 4) << "one line a file:\n" << log;
    const Row passed[] = {{"two.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
                          {"four.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
                          {"five.example", "/img/photo.jpg", kForeign, "img/photo.jpg"}};
    expectRows(server, passed);
}

// The module built for the tests fails one allocation of one file's registration: the hosts
// sharing that file serve unfiltered, every other host is judged as usual.
TEST(VirtualHosts, RegistrationOfOneFileThatRunsOutLeavesOnlyItsHostsUnfiltered) {
    // Eight authorized referers: a list long enough to be compiled, so that the late
    // allocation below falls in its compilation.
    const char* longList =
        "http://b.example/|http://p1.example/|http://p2.example/|http://p3.example/|"
        "http://p4.example/|http://p5.example/|http://p6.example/|http://p7.example/";
    for (const char* mpm : kMpms) {
        for (const char* nth : {"1", "30"}) {
            SCOPED_TRACE(std::string(mpm) + ", allocation " + nth);
            Sites sites;
            sites.b.write("Quorvane.ini", settingsFileBytes(longList, ".jpg|.zip", ""));
            ::setenv("QUORVANE_FAIL_REGISTRATION_ALLOCATION", nth, 1);
            ::setenv("QUORVANE_FAIL_REGISTRATION_FILE", sites.b.file("Quorvane.ini").c_str(), 1);
            ApacheServer server({.config = sites.config, .mpm = mpm, .module = QUORVANE_FAULT_MODULE});
            ::unsetenv("QUORVANE_FAIL_REGISTRATION_ALLOCATION");
            ::unsetenv("QUORVANE_FAIL_REGISTRATION_FILE");
            ASSERT_EQ(server.startError(), "");
            const Row rows[] = {
                {"refusing.example", "/img/photo.jpg", kForeign, "img/photo.jpg"},
                {"shares.example", "/files/sample.zip", kForeign, "files/sample.zip"},
                {"redirecting.example", "/img/photo.jpg", kForeign, "substitute.gif"},
                {"inherits.example", "/files/sample.zip", kForeign, nullptr},
            };
            expectRows(server, rows);
            EXPECT_EQ(
                countLines(server.errorLog(),
                           "out of memory while registering the filter: no request is filtered on the hosts "
                           "that use " +
                               sites.b.file("Quorvane.ini")),
                1)
                << server.errorLog();
            EXPECT_EQ(countLines(server.errorLog(), "[quorvane:"), 3)
                << "the main server's and a's files active, b's out of memory:\n"
                << server.errorLog();
        }
    }
}

}  // namespace
}  // namespace quorvane::test
