// tests/shared_library_test.cpp -- a host that knows only the entry points: it loads the
// built shared library from a directory holding Quorvane.ini, registers, filters, unloads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "filter/host_api.h"
#include "filter/isapi.h"
#include "support/allocation_counter.h"
#include "support/fake_server.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using GetFilterVersionFn = isapi::BOOL (*)(isapi::HTTP_FILTER_VERSION*);
using HttpFilterProcFn = isapi::DWORD (*)(isapi::HTTP_FILTER_CONTEXT*, isapi::DWORD, void*);
using TerminateFilterFn = isapi::BOOL (*)(isapi::DWORD);

// Bundles the open handle with the three entry points found in it; a null pointer means the handle
// was not opened or the symbol is absent.
struct Loaded {
    void* handle;
    GetFilterVersionFn getFilterVersion;
    HttpFilterProcFn httpFilterProc;
    TerminateFilterFn terminateFilter;
};

// On a failed dlopen the handle and all three pointers stay null, so callers assert on the handle
// before calling through any pointer.
Loaded load(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // first call, and RTLD_LOCAL keeps the library's symbols out of the global namespace.
    Loaded lib{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr, nullptr, nullptr};
    if (lib.handle == nullptr) return lib;
    lib.getFilterVersion = reinterpret_cast<GetFilterVersionFn>(dlsym(lib.handle, "GetFilterVersion"));
    lib.httpFilterProc = reinterpret_cast<HttpFilterProcFn>(dlsym(lib.handle, "HttpFilterProc"));
    lib.terminateFilter = reinterpret_cast<TerminateFilterFn>(dlsym(lib.handle, "TerminateFilter"));
    return lib;
}

// Drives a single pre-processing-headers notification through the library's HttpFilterProc on a
// fresh fake server, copies out what the filter wrote, and returns the status, which the tests
// compare against REQ_NEXT_NOTIFICATION (passed) or REQ_FINISHED (answered by the filter).
isapi::DWORD request(const Loaded& lib, const char* referer, const char* url, std::string& written) {
    test::FakeServer server;
    server.headers["Referer:"] = referer;
    server.headers["Url"] = url;
    server.variables["REMOTE_ADDR"] = "127.0.0.1";
    const isapi::DWORD status =
        lib.httpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
    written = server.written;
    return status;
}

TEST(SharedLibrary, LoadRegisterFilterUnloadCycles) {
    test::TempDir dir;
    const std::string library = dir.file("libquorvane.so");
    // The copy sits in the temporary directory beside the Quorvane.ini written there, so each test
    // controls the settings the loaded library sees.
    std::filesystem::copy_file(QUORVANE_SHARED_LIBRARY, library);

    // Odd and even cycles alternate the protected suffix between .jpg and .png, so a state left
    // over from the previous load would judge the URL by the wrong suffix.
    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        // Each cycle changes the settings: only a fresh load and registration can see them.
        const std::string suffix = cycle % 2 == 0 ? ".jpg" : ".png";
        dir.write("Quorvane.ini", test::settingsFileBytes("http://ours/", suffix, ""));

        const Loaded lib = load(library);
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        ASSERT_NE(lib.getFilterVersion, nullptr);
        ASSERT_NE(lib.httpFilterProc, nullptr);
        ASSERT_NE(lib.terminateFilter, nullptr);
        // An internal C++ symbol must not be exported; only the entry points and host functions
        // are visible to the host.
        EXPECT_EQ(dlsym(lib.handle, "_ZN8quorvane14moduleSettingsEv"), nullptr) << "internals are hidden";

        std::string written;
        EXPECT_EQ(request(lib, "http://evil/", ("/a" + suffix).c_str(), written),
                  isapi::SF_STATUS_REQ_NEXT_NOTIFICATION)
            << "before registration every request passes";

        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = 0x80000;
        // Registration is what makes the filter judge requests; the request before this line
        // passed regardless of the foreign Referer.
        ASSERT_EQ(lib.getFilterVersion(&version), isapi::kTrue);
        EXPECT_EQ(request(lib, "http://evil/", ("/a" + suffix).c_str(), written),
                  isapi::SF_STATUS_REQ_FINISHED);
        // The refusal page is the fixed head and tail with the client's REMOTE_ADDR between them.
        EXPECT_EQ(written, test::kPageHead + "127.0.0.1" + test::kPageTail);
        EXPECT_EQ(request(lib, "http://ours/p", ("/a" + suffix).c_str(), written),
                  isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
        EXPECT_EQ(lib.terminateFilter(0), isapi::kTrue);

        ASSERT_EQ(dlclose(lib.handle), 0);
        // RTLD_NOLOAD returns null when the library is not resident, which proves dlclose really
        // unloaded it and the next cycle starts from a fresh load.
        EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library must really unload";
    }
}

// Every block the library takes passes through this program's allocation functions, so the
// library's own blocks can be counted across its life.
TEST(SharedLibrary, AttachCreatesTheTwoEmptyListsAndDetachReleasesEveryBlock) {
    test::TempDir dir;
    const std::string library = dir.file("libquorvane.so");
    std::filesystem::copy_file(QUORVANE_SHARED_LIBRARY, library);
    dir.write("Quorvane.ini",
              test::settingsFileBytes("http://ours/|https://ours/", ".jpg|.zip", "/nolink.htm"));

    // Baseline of live blocks taken before loading, so every later difference counts only the
    // library's own blocks.
    const long before = test::liveBlockCount();
    const Loaded lib = load(library);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_EQ(test::liveBlockCount() - before, 2) << "attach: a block for each list without entries";

    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = 0x80000;
    ASSERT_EQ(lib.getFilterVersion(&version), isapi::kTrue);
    std::string written;
    // With this settings file the first request is expected to pass; the check that follows shows
    // the settings are in memory afterwards.
    EXPECT_EQ(request(lib, "http://evil/", "/a.jpg", written), isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    EXPECT_GT(test::liveBlockCount() - before, 2) << "the settings are loaded";

    ASSERT_EQ(dlclose(lib.handle), 0);
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    // After unload the live count must be back to the baseline: nothing the library allocated
    // outlives it.
    EXPECT_EQ(test::liveBlockCount() - before, 0) << "detach releases every block of the settings";
}

// A host that serves several sites holds records of its own through filter/host_api.h,
// exported beside the entry points. A record the host never released goes at unload.
TEST(SharedLibrary, HostRecordsJudgeApartFromTheEntryPoints) {
    // Two directories: the library's, whose settings protect .jpg, and a site's, whose settings
    // protect .png, so the results show which settings judged a request.
    test::TempDir dir, site;
    const std::string library = dir.file("libquorvane.so");
    std::filesystem::copy_file(QUORVANE_SHARED_LIBRARY, library);
    dir.write("Quorvane.ini", test::settingsFileBytes("http://ours/", ".jpg", ""));
    site.write("Quorvane.ini", test::settingsFileBytes("http://site/", ".png", ""));

    const long before = test::liveBlockCount();
    const Loaded lib = load(library);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    // decltype of the declaration in host_api.h gives a pointer type that matches the exported
    // signature exactly.
    const auto create =
        reinterpret_cast<decltype(&QuorvaneCreateSettings)>(dlsym(lib.handle, "QuorvaneCreateSettings"));
    const auto registerSettings =
        reinterpret_cast<decltype(&QuorvaneRegisterSettings)>(dlsym(lib.handle, "QuorvaneRegisterSettings"));
    const auto filterRequest =
        reinterpret_cast<decltype(&QuorvaneFilterRequest)>(dlsym(lib.handle, "QuorvaneFilterRequest"));
    const auto release =
        reinterpret_cast<decltype(&QuorvaneReleaseSettings)>(dlsym(lib.handle, "QuorvaneReleaseSettings"));
    // These exports are only checked for presence; this test does not call them.
    for (const char* name :
         {"QuorvaneSettingsFile", "QuorvaneSettingsActive", "QuorvaneSummarizeSettings", "QuorvaneSetSettingsDirectory"})
        EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
    ASSERT_TRUE(create && registerSettings && filterRequest && release);

    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = 0x80000;
    ASSERT_EQ(lib.getFilterVersion(&version), isapi::kTrue);
    QuorvaneSettings* record = create(site.path().c_str());
    ASSERT_NE(record, nullptr);
    // The record is registered against the same version structure the entry points used.
    ASSERT_EQ(registerSettings(record, &version), isapi::kTrue);

    std::string written;
    // The entry points still use the library directory's settings: .jpg is refused and .png
    // passes, untouched by the site record.
    EXPECT_EQ(request(lib, "http://evil/", "/a.jpg", written), isapi::SF_STATUS_REQ_FINISHED);
    EXPECT_EQ(request(lib, "http://evil/", "/a.png", written), isapi::SF_STATUS_REQ_NEXT_NOTIFICATION);
    {
        // The inner scope destroys this FakeServer and its blocks before the final live-block
        // count.
        test::FakeServer server;
        server.headers["Referer:"] = "http://evil/";
        server.headers["Url"] = "/a.png";
        server.variables["REMOTE_ADDR"] = "127.0.0.1";
        // The site record, judging the same .png request, refuses it.
        EXPECT_EQ(filterRequest(record, &server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record),
                  isapi::SF_STATUS_REQ_FINISHED);
    }
    written.clear();
    // Clearing and shrinking the string returns its heap block, so only the library's blocks
    // remain in the final comparison with the baseline.
    written.shrink_to_fit();
    // A second record is created and released at once, while the first record is never released;
    // the final check expects unload to free it.
    release(create(site.path().c_str()));
    ASSERT_EQ(dlclose(lib.handle), 0);
    EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_EQ(test::liveBlockCount() - before, 0) << "detach releases the record the host kept";
}

}  // namespace
}  // namespace quorvane
