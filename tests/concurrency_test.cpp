// tests/concurrency_test.cpp -- many threads in HttpFilterProc at once, each result checked.
// Its worth is under ThreadSanitizer (the linux-tsan preset): no data race, no lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "support/fake_server.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

// Registration fills the module-wide settings, then 8 threads each send 2000 requests through
// HttpFilterProc, so 16000 results are checked against one shared set of settings.
TEST(Concurrency, ManyThreadsMixedRequests) {
    test::TempDir dir;
    dir.write("Quorvane.ini", test::settingsFileBytes("http://ours/|https://ours/", ".jpg|.zip", ""));
    // Registration reads Quorvane.ini from the directory set here. Clearing it afterwards leaves
    // the settings already loaded in use by every thread below.
    ASSERT_EQ(QuorvaneSetSettingsDirectory(dir.path().c_str()), 1);
    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = 0x80000;
    ASSERT_EQ(GetFilterVersion(&version), isapi::kTrue);
    QuorvaneSetSettingsDirectory(nullptr);

    struct Request {
        const char* referer;
        const char* url;
        isapi::DWORD status;
    };
    const Request requests[] = {
        {"http://ours/page", "/a.jpg", isapi::SF_STATUS_REQ_NEXT_NOTIFICATION},
        {"http://evil/page", "/a.JPG", isapi::SF_STATUS_REQ_FINISHED},
        {"https://OURS/x", "/b.zip", isapi::SF_STATUS_REQ_NEXT_NOTIFICATION},
        {"", "/c.zip", isapi::SF_STATUS_REQ_FINISHED},
        {"http://evil/", "/index.html", isapi::SF_STATUS_REQ_NEXT_NOTIFICATION},
    };
    // Failures are counted in one atomic counter and checked once after the joins, instead of
    // being asserted inside the worker threads.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop variable moves on. Everything else is captured
        // by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const Request& r = requests[(t + i) % std::size(requests)];
                // Each request gets a fresh fake server, so the only state the threads share is
                // the filter's own.
                test::FakeServer server;
                server.headers["Referer:"] = r.referer;
                server.headers["Url"] = r.url;
                // Each thread has its own address, and the refusal page embeds it. A page built
                // from another thread's data would therefore fail the comparison below.
                server.variables["REMOTE_ADDR"] = "192.0.2." + std::to_string(t);
                const isapi::DWORD status =
                    HttpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
                // Only refusals write a page. Any other expected status counts the page as right.
                const bool pageRight =
                    r.status != isapi::SF_STATUS_REQ_FINISHED ||
                    server.written == test::kPageHead + "192.0.2." + std::to_string(t) + test::kPageTail;
                if (status != r.status || !pageRight) wrong.fetch_add(1);
            }
        });
    }
    // All threads are joined before the counter is read, so every increment is counted.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A host's records, as Apache's threads use them: each thread judges with both in turn.
TEST(Concurrency, ManyThreadsJudgeWithTwoHostRecords) {
    test::TempDir jpg, zip;
    jpg.write("Quorvane.ini", test::settingsFileBytes("http://ours/", ".jpg", ""));
    zip.write("Quorvane.ini", test::settingsFileBytes("http://ours/", ".zip", ""));
    // Each directory gives its own settings record, with .jpg protected in one and .zip in the
    // other. Both are registered before any thread judges a request.
    QuorvaneSettings* const records[] = {QuorvaneCreateSettings(jpg.path().c_str()),
                                         QuorvaneCreateSettings(zip.path().c_str())};
    for (QuorvaneSettings* record : records) {
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = 0x80000;
        ASSERT_EQ(QuorvaneRegisterSettings(record, &version), isapi::kTrue);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                // Each thread alternates between the two records. For example, t=1 and i=0 give
                // which=1, the .zip record, which lets /a.jpg pass.
                const int which = (t + i) % 2;  // the .jpg record refuses /a.jpg, the .zip one not
                test::FakeServer server;
                server.headers["Referer:"] = "http://evil/";
                server.headers["Url"] = "/a.jpg";
                server.variables["REMOTE_ADDR"] = "192.0.2.1";
                // QuorvaneFilterRequest is given the record to judge with, unlike HttpFilterProc,
                // which uses the module's settings.
                const isapi::DWORD status = QuorvaneFilterRequest(
                    records[which], &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
                if (status !=
                    (which == 0 ? isapi::SF_STATUS_REQ_FINISHED : isapi::SF_STATUS_REQ_NEXT_NOTIFICATION))
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // The records are released only after every thread has joined, so no request can still be
    // using one.
    for (QuorvaneSettings* record : records) QuorvaneReleaseSettings(record);
}

}  // namespace
}  // namespace quorvane
