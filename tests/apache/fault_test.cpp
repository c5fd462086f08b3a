// tests/apache/fault_test.cpp -- Apache whose registration of the filter runs out of memory:
// the module built for the tests fails the allocation that
// QUORVANE_FAIL_REGISTRATION_ALLOCATION names, through the platform seam. The error log says
// so once and every request is served unfiltered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apache/apache_server.h"
#include "apache/http_client.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

constexpr const char* kVariable = "QUORVANE_FAIL_REGISTRATION_ALLOCATION";
constexpr const char* kLogged = "out of memory while registering the filter: no request is filtered";

TEST(ApacheFaults, RegistrationOutOfMemoryIsLoggedAndEveryRequestServedUnfiltered) {
    // Eight authorized referers: a list long enough to be compiled, so that the late
    // allocation below falls in its compilation.
    const std::string file = settingsFileBytes(
        "http://ours.example/|http://p1.example/|http://p2.example/|http://p3.example/|"
        "http://p4.example/|http://p5.example/|http://p6.example/|http://p7.example/",
        ".jpg", "");
    const struct {
        const char* name;
        const char* nth;  // nullptr: nothing fails
    } rows[] = {
        {"nothing fails: filtered as the shipped module filters", nullptr},
        {"the first allocation fails", "1"},
        {"a late allocation fails, in the lists' compilation", "30"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Apache inherits the environment when it starts.
        if (row.nth != nullptr) ::setenv(kVariable, row.nth, 1);
        ApacheServer server({.settings = file.c_str(), .module = QUORVANE_FAULT_MODULE});
        ::unsetenv(kVariable);
        ASSERT_EQ(server.startError(), "");
        const HttpResponse response =
            fetch(server.port(), getRequest("/img/photo.jpg", "http://elsewhere.example/"));
        if (row.nth == nullptr) {
            expectRefusalResponse(response, kPageHead + "127.0.0.1" + kPageTail);
        } else {
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.body, siteFile("img/photo.jpg"));
        }
        EXPECT_EQ(countLines(server.errorLog(), kLogged), row.nth == nullptr ? 0 : 1) << server.errorLog();
    }
}

TEST(ApacheFaults, OnlyTheModuleBuiltForTheTestsReadsTheVariable) {
    EXPECT_EQ(readText(QUORVANE_MODULE).find(kVariable), std::string::npos);
    EXPECT_NE(readText(QUORVANE_FAULT_MODULE).find(kVariable), std::string::npos);
}

}  // namespace
}  // namespace quorvane::test
