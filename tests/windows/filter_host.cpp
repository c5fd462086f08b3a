// tests/windows/filter_host.cpp -- plays the web server for the real Quorvane.dll: copies it
// into a temporary directory with a code page 936 Quorvane.ini beside it, loads it with
// LoadLibraryA and drives its three exports with the fake server's callbacks.
//
//   filter_host QUORVANE.DLL ANSI-CODE-PAGE
//
// Fails at once when GetACP() is not the code page named, so a machine without the
// locale for it can never pass.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter/isapi.h"
#include "support/fake_server.h"
#include "platform/platform.h"
#include "support/request_cases.h"
#include "support/signed_link_cases.h"
#include "support/temp_dir.h"
#include "tests/windows/checks.h"
#include "tests/windows/loaded_filter.h"

namespace quorvane::test {
namespace {

using isapi::DWORD;

// ANSI code page named on the command line; main sets it only once GetACP() agrees, and several
// checks pick their expectations or their cases by whether it is 936.
unsigned codePage = 0;

// Replaces Quorvane.ini in dir with bytes built from the three setting strings; callers then
// register the filter again so the new file is read.
void writeSettings(const TempDir& dir, const char* referers, const char* suffixes, const char* redirect) {
    dir.write("Quorvane.ini", settingsFileBytes(referers, suffixes, redirect));
}

// A foreign request for a protected file, as the settings below protect it.
void loadForeignRequest(FakeServer& server, const char* address = "192.0.2.7") {
    // The Referer is not under kReferers and the URL ends in .jpg, one of kSuffixes, so a filter
    // with those settings refuses the request and writes a page naming address.
    server.headers["Referer:"] = "http://evil.example/";
    server.headers["Url"] = "/a.jpg";
    server.variables["REMOTE_ADDR"] = address;
}
constexpr const char* kReferers = "http://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";

// Walks a system-wide thread snapshot and counts the entries owned by this process; -1 means no
// snapshot could be taken.
int threadCount() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set first.
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more != FALSE; more = Thread32Next(snapshot, &entry)) {
        // The comparison adds 1 for a thread of this process and 0 for any other.
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
}

// Bytes held in busy blocks of the process heap, where the filter takes all its blocks.
long long processHeapBusyBytes() {
    // HeapLock stops other threads from changing the heap during the walk; -1 means no
    // measurement.
    const HANDLE heap = GetProcessHeap();
    if (HeapLock(heap) == FALSE) return -1;
    long long busy = 0;
    // A zeroed entry makes HeapWalk start at the heap's first entry; each call then advances one
    // entry until it returns FALSE at the end.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry) != FALSE) {
        // Only busy entries count, so free blocks and region entries add nothing; cbData is the
        // size of the block's data.
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) busy += entry.cbData;
    }
    HeapUnlock(heap);
    return busy;
}

void checkExports(Checks& checks) {
    TempDir dir;
    // Taken before the DLL is loaded, so a thread it starts during load, registration or the first
    // request raises the count compared at the end.
    const int threadsBefore = threadCount();
    LoadedFilter filter(dir.path());
    // Without all three named exports nothing below has anything to call, so the function stops
    // after recording the failure.
    if (!checks.expect(filter.ready(), "exports: GetFilterVersion, HttpFilterProc, TerminateFilter by name"))
        return;
    const char* const inOrder[] = {"GetFilterVersion", "HttpFilterProc", "TerminateFilter"};
    // MAKEINTRESOURCEA turns the number into an ordinal lookup; each of ordinals 1 to 3 must give
    // the same address as the name at the same position in inOrder.
    for (int ordinal = 1; ordinal <= 3; ++ordinal) {
        checks.expect(
            filter.exportAddress(MAKEINTRESOURCEA(ordinal)) == filter.exportAddress(inOrder[ordinal - 1]),
            std::string("exports: ordinal ") + std::to_string(ordinal) + " is " + inOrder[ordinal - 1]);
    }
    // Three exports in all: asking for ordinal 4 must find nothing.
    checks.expect(filter.exportAddress(MAKEINTRESOURCEA(4)) == nullptr, "exports: no ordinal 4");
    // The handle found by module name must be the one LoadedFilter loaded, so the copy is known to
    // the process as Quorvane.dll.
    checks.expect(GetModuleHandleA("QUORVANE.DLL") == filter.module, "exports: the module is Quorvane.dll");

    // The settings are written only after the export checks, so the registration below is what
    // reads them.
    writeSettings(dir, kReferers, kSuffixes, "");
    filter.registerFilter();
    FakeServer server;
    loadForeignRequest(server);
    filter.request(server);
    // Both counts are cast to unsigned long for the comparison; the request has already run, so
    // this covers load, registration and one refusal.
    checks.expectNumber(static_cast<unsigned long>(threadCount()), static_cast<unsigned long>(threadsBefore),
                        "exports: load, registration and a request start no thread");
}

void checkRegistration(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    writeSettings(dir, kReferers, kSuffixes, "");
    // Each case gives the server version offered and the result GetFilterVersion must return for
    // it.
    const struct {
        const char* name;
        DWORD serverVersion;
        isapi::BOOL result;
    } cases[] = {
        {"server version 0 is refused", 0, isapi::kFalse},
        {"server version 1", 1, isapi::kTrue},
        {"server version 6.0", 0x00060000, isapi::kTrue},
        {"largest server version", 0xFFFFFFFF, isapi::kTrue},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("registration: ") + c.name;
        isapi::HTTP_FILTER_VERSION version;
        // Filling the record with 'x' makes every byte the DLL writes stand out, including bytes
        // after the description's terminating zero.
        std::memset(&version, 'x', sizeof version);
        version.dwServerFilterVersion = c.serverVersion;
        // Copy of the filled record, kept to compare with after the call.
        const isapi::HTTP_FILTER_VERSION before = version;
        checks.expectNumber(static_cast<unsigned long>(filter.getFilterVersion(&version)),
                            static_cast<unsigned long>(c.result), name + ": result");
        // A refused registration must leave every byte of the record as it was filled.
        if (c.result == isapi::kFalse) {
            checks.expect(std::memcmp(&version, &before, sizeof version) == 0, name + ": record untouched");
        } else {
            checks.expectNumber(version.dwFilterVersion, 0x00070005, name + ": filter version");
            checks.expectNumber(version.dwFlags, 0x00084000, name + ": flags");
            // The first nine bytes must be the eight letters and their terminating zero, and every
            // later byte of lpszFilterDesc must still hold the 'x' fill.
            checks.expect(std::memcmp(version.lpszFilterDesc, "Quorvane", 9) == 0 &&
                              std::memcmp(version.lpszFilterDesc + 9, before.lpszFilterDesc + 9,
                                          sizeof version.lpszFilterDesc - 9) == 0,
                          name + ": description, the rest of the field untouched");
        }
        // Refused or not, the settings were loaded: a foreign request is refused.
        FakeServer server;
        loadForeignRequest(server);
        // Checked for refused registrations too: the filter still finishes a foreign request, so
        // the settings were read either way.
        checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_FINISHED,
                            name + ": settings loaded");
    }
}

void checkRequestCases(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    for (const RequestCase& c : kRequestCases) {
        if (c.needsCodePage936 && codePage != 936) continue;  // the code page table covers these
        const std::string name = std::string("request: ") + c.name;
        // Each case writes its own settings and registers again, so no case inherits the previous
        // one's configuration.
        writeSettings(dir, c.referers, c.suffixes, c.redirect);
        if (!checks.expect(filter.registerFilter() == isapi::kTrue, name + ": registration")) continue;
        FakeServer server;
        loadRequest(server, c);
        checks.expectNumber(filter.request(server, c.notification), c.status, name + ": status");
        checks.expectBytes(server.callSummary(), c.calls, name + ": callbacks");
        // A case with no setUrl expects neither a SetHeader value nor any response header lines.
        checks.expectBytes(server.setUrl, c.setUrl == nullptr ? "" : c.setUrl, name + ": SetHeader value");
        checks.expectBytes(server.responseHeaders, c.setUrl == nullptr ? "" : kRedirectResponseHeaders,
                           name + ": AddResponseHeaders lines");
        // With no pageAddress no page may be written; otherwise the page is the fixed head, the
        // address and the fixed tail.
        const std::string page = c.pageAddress == nullptr ? "" : kPageHead + c.pageAddress + kPageTail;
        checks.expectBytes(server.written, page, name + ": bytes written");
        if (c.pageAddress != nullptr && !server.calls.empty()) {
            checks.expectNumber(server.calls.back().size, 79 + std::strlen(c.pageAddress),
                                name + ": byte count");
        }
    }
}

// The switches, report-only's SetHeader("Quorvane-Outcome:", ...) above all: one call per
// request, a forged header from the client replaced or removed.
void checkSwitchCases(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    for (const SwitchCase& c : kSwitchCases) {
        const std::string name = std::string("switches: ") + c.name;
        dir.write("Quorvane.ini", switchSettingsBytes(c));
        if (!checks.expect(filter.registerFilter() == isapi::kTrue, name + ": registration")) continue;
        FakeServer server;
        // The client's forged value goes in first, so the expected Quorvane-Outcome values show
        // whether the filter replaced it with its own or removed it.
        server.headers["Quorvane-Outcome:"] = "refuse";  // forged by the client
        loadRequest(server, c);
        checks.expectNumber(filter.request(server, c.notification), c.status, name + ": status");
        checks.expectBytes(server.callSummary(), c.calls, name + ": callbacks");
        // "(none)" is what a case expects when no Quorvane-Outcome value may remain.
        checks.expectBytes(outcomeValues(server), c.outcome == nullptr ? "(none)" : c.outcome,
                           name + ": Quorvane-Outcome values");
        // A page is written exactly when the case is a refusal.
        checks.expect(server.written.empty() == !c.refused, name + ": page written or not");
    }
}

// Authorized domains and Sec-Fetch-Site: the header is read with the same two calls as the
// Referer, and only when it can change the outcome.
void checkBrowserCases(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    for (const BrowserCase& c : kBrowserCases) {
        const std::string name = std::string("browser keys: ") + c.name;
        dir.write("Quorvane.ini", browserSettingsBytes(c));
        if (!checks.expect(filter.registerFilter() == isapi::kTrue, name + ": registration")) continue;
        FakeServer server;
        loadRequest(server, c);
        // Every browser case is sent as a preprocessed-headers notification.
        checks.expectNumber(filter.request(server, isapi::SF_NOTIFY_PREPROC_HEADERS), c.status, name + ": status");
        checks.expectBytes(server.callSummary(), c.calls, name + ": callbacks");
        checks.expectBytes(outcomeValues(server), c.outcome == nullptr ? "(none)" : c.outcome,
                           name + ": Quorvane-Outcome values");
        checks.expectBytes(server.written, c.refused ? kPageHead + "192.0.2.7" + kPageTail : "",
                           name + ": bytes written");
    }
}

// Signed links through the DLL with Windows' own MD5 and clock: each link of the table from a
// foreign Referer is served when its signature is valid and refused otherwise, and the check
// adds no call to the server's.
void checkSignedLinkCases(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    // The signing keys and strict matching lines, each ending in CRLF, follow the base settings;
    // this one file and one registration serve the whole table.
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, ".jpg|standard", "") + kSigningKeysKey + "=" +
                                  signingKeysValue() + "\r\n" + kStrictMatchingKey + "=1\r\n");
    if (!checks.expect(filter.registerFilter() == isapi::kTrue, "signed links: registration")) return;
    for (const SignedLinkCase& c : kSignedLinkCases) {
        const std::string name = std::string("signed links: ") + c.name;
        struct Result {
            DWORD status;
            std::string calls;
        };
        // The lambda builds a fresh foreign request for each URL it is given and returns the
        // status with the callback summary, so no server state carries over between calls.
        const Result result = runAtClock(c, platform::currentUnixTime, [&filter](const std::string& url) {
            FakeServer server;
            loadForeignRequest(server);
            // Replaces the "/a.jpg" set by loadForeignRequest with the link under test.
            server.headers["Url"] = url;
            const DWORD status = filter.request(server);
            return Result{status, server.callSummary()};
        });
        const bool valid = c.state == SignatureState::Valid;
        // Only a Valid signature lets the request through; every other state must end finished
        // with the refusing callbacks.
        checks.expectNumber(result.status, valid ? kNext : kFinished, name + ": status");
        checks.expectBytes(result.calls, valid ? kReadsBoth : kRefuses, name + ": callbacks");
    }
    filter.terminateFilter(0);
}

// Strict matching asks for the URL mapping and judges the mapped file with the Referer's
// verdict; without the key the mapping is neither asked for nor judged.
void checkMappingCases(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    for (const MappingCase& c : kMappingCases) {
        const std::string name = std::string("mapping: ") + c.name;
        dir.write("Quorvane.ini", mappingSettingsBytes(c));
        // A zeroed record with only the server version set, so the flags read afterwards are
        // whatever the DLL wrote.
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = kServerVersion;
        if (!checks.expect(filter.getFilterVersion(&version) == isapi::kTrue, name + ": registration")) continue;
        // With strict matching the flags must be 0x00085000, 0x1000 more than the 0x00084000
        // expected without the key.
        checks.expectNumber(version.dwFlags, 0x00085000, name + ": flags ask for the mapping");
        FakeServer server;
        loadRequest(server, c);
        checks.expectNumber(filter.request(server), c.headerStatus, name + ": header status");
        // Clearing the server's records separates the header stage's callbacks and output from the
        // mapping stage's, while server.context keeps whatever the filter stored in it between the
        // two notifications.
        server.calls.clear();
        server.written.clear();
        server.responseHeaders.clear();
        MappingRecord map(c.physicalPath, c.url);
        // The URL map notification is sent on the same context, as a server sends it after the
        // headers of the same request.
        checks.expectNumber(filter.httpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record),
                            c.mappingStatus, name + ": mapping status");
        checks.expectBytes(server.callSummary(), c.mappingCalls, name + ": mapping callbacks");
        checks.expectBytes(server.written, c.refused ? kPageHead + "192.0.2.7" + kPageTail : "",
                           name + ": bytes written");
        // Once the mapping has been judged, the filter must have cleared its per-request context.
        checks.expect(server.context.pFilterContext == nullptr, name + ": filter context cleared");
    }
    // Without the key: the flags of a filter without it, and a mapping left alone.
    writeSettings(dir, kReferers, kSuffixes, "");
    isapi::HTTP_FILTER_VERSION version{};
    version.dwServerFilterVersion = kServerVersion;
    filter.getFilterVersion(&version);
    checks.expectNumber(version.dwFlags, 0x00084000, "mapping without strict matching: flags");
    FakeServer server;
    server.headers["Referer:"] = "http://evil.example/";
    // "/img/photo" has no protected suffix, so the header stage passes; the mapped path does end
    // in .jpg, but without the key it must not be judged.
    server.headers["Url"] = "/img/photo";
    checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_NEXT_NOTIFICATION,
                        "mapping without strict matching: header status");
    server.calls.clear();
    // Only the header stage's callbacks are cleared, so any callback the mapping makes would show
    // in server.calls.
    MappingRecord map("C:\\site\\img\\photo.jpg");
    checks.expectNumber(filter.httpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record),
                        isapi::SF_STATUS_REQ_NEXT_NOTIFICATION, "mapping without strict matching: status");
    checks.expect(server.calls.empty(), "mapping without strict matching: no callback");
}

// A short name, in the form this system gives it (Wine's differ from Windows' own), is
// judged by its long name; so is one behind a stream suffix.
void checkShortNames(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    // Protects .jpeg with strict matching; the file created next is real so that the system has a
    // short name to give.
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, ".jpeg", "") + kStrictMatchingKey + "=1\r\n");
    dir.write("photograph.jpeg", "bytes");
    if (!checks.expect(filter.registerFilter() == isapi::kTrue, "short names: registration")) return;
    const std::string longPath = dir.path() + "\\photograph.jpeg";
    char shortPath[MAX_PATH] = {};
    // GetShortPathNameA returns the length without the terminator on success, the size needed when
    // the buffer is too small, and 0 on failure; the check below accepts only the first.
    const DWORD length = GetShortPathNameA(longPath.c_str(), shortPath, sizeof shortPath);
    std::printf("short name of %s: %s\n", longPath.c_str(), shortPath);
    if (!checks.expect(length > 0 && length < sizeof shortPath, "short names: the system gives one")) return;
    // When short names are off the long path comes back; the cases still run, but the short form
    // is not tested.
    if (std::strchr(shortPath, '~') == nullptr) {
        std::printf("note: no short name here (the long name came back); the long form is not exercised\n");
    }
    const struct {
        const char* name;
        std::string path;
        DWORD status;
    } cases[] = {
        {"short name of a protected file", shortPath, isapi::SF_STATUS_REQ_FINISHED},
        {"short name behind a stream suffix", std::string(shortPath) + "::$DATA", isapi::SF_STATUS_REQ_FINISHED},
        {"short name with a trailing dot", std::string(shortPath) + ".", isapi::SF_STATUS_REQ_FINISHED},
        {"a short form of no file is judged as it stands", dir.path() + "\\NOFILE~1.JPE",
         isapi::SF_STATUS_REQ_NEXT_NOTIFICATION},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("short names: ") + c.name;
        FakeServer server;
        server.headers["Referer:"] = "http://evil.example/";
        // The URL has no suffix, so the header stage passes and only the mapped path decides.
        server.headers["Url"] = "/img/photograph";
        server.variables["REMOTE_ADDR"] = "192.0.2.7";
        checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_NEXT_NOTIFICATION, name + ": headers");
        MappingRecord map(c.path);
        checks.expectNumber(filter.httpFilterProc(&server.context, isapi::SF_NOTIFY_URL_MAP, &map.record), c.status,
                            name + ": mapping of " + c.path);
    }
}

// Where the ANSI code page decides: the DLL's own code page record, built from the platform
// at attach, against the single-byte rule.
void checkCodePageCases(Checks& checks) {
    const DWORD refuse = isapi::SF_STATUS_REQ_FINISHED;
    const DWORD pass = isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    // Each case gives the settings, the request, and the status expected under code page 936 and
    // under a single-byte code page.
    const struct {
        const char* name;
        const char* referers;
        const char* suffix;
        const char* referer;
        const char* url;
        DWORD under936, underSingleByte;
    } cases[] = {
        {"fullwidth a matches fullwidth A", kReferers, "\xA3\xE1", "http://evil/", "/\xA3\xC1", refuse, pass},
        {"Greek alpha matches ALPHA", kReferers, "\xA6\xC1", "http://evil/", "/\xA6\xA1", refuse, pass},
        {"Cyrillic a matches A", kReferers, "\xA7\xD1", "http://evil/", "/\xA7\xA1", refuse, pass},
        {"small roman one matches ONE", kReferers, "\xA2\xA1", "http://evil/", "/\xA2\xF1", refuse, pass},
        {"a trail byte a is not folded alone", kReferers, "\x81\x61", "http://evil/", "/\x81\x41", pass,
         refuse},
        {"A8BB and A8BD stay different", kReferers, "\xA8\xBB", "http://evil/", "/\xA8\xBD", pass, pass},
        {"A8BE and A8C0 stay different", kReferers, "\xA8\xBE", "http://evil/", "/\xA8\xC0", pass, pass},
        {"A8BB matches itself", kReferers, "\xA8\xBB", "http://evil/", "/\xA8\xBB", refuse, refuse},
    };
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    for (const auto& c : cases) {
        const std::string name = "code page " + std::to_string(codePage) + ": " + c.name;
        writeSettings(dir, c.referers, c.suffix, "");
        // The registration's result is not checked here; the status alone shows whether the case's
        // suffix took effect.
        filter.registerFilter();
        FakeServer server;
        server.headers["Referer:"] = c.referer;
        server.headers["Url"] = c.url;
        server.variables["REMOTE_ADDR"] = "192.0.2.7";
        // Any code page other than 936 is held to the single-byte column.
        checks.expectNumber(filter.request(server), codePage == 936 ? c.under936 : c.underSingleByte, name);
    }
}

// The platform's reader leaves the buffer's old byte where a two-byte character does not fit
// at the cut; the heap hands out blocks with old bytes in them.
void checkValueCutInsidePair(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    // "/" and 10237 'd' make 10238 bytes; the two-byte pair brings the redirect value to 10240
    // bytes, the size of the heap block used below.
    const std::string cutPrefix = "/" + std::string(10237, 'd');
    writeSettings(dir, kReferers, kSuffixes, (cutPrefix + "\xB0\xA1").c_str());
    // Under a single-byte code page B0 is a character of its own and fits.
    const std::string target = codePage == 936 ? cutPrefix : cutPrefix + "\xB0";
    // Three rounds, each after fresh stale bytes and a new registration, so a single lucky
    // allocation cannot pass for all of them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Allocating, filling with '#' and freeing a 10240-byte block leaves '#' bytes where the
        // DLL's next block may be placed; an unwritten byte would then show up in setUrl.
        void* used = HeapAlloc(GetProcessHeap(), 0, 10240);
        if (used != nullptr) std::memset(used, '#', 10240);
        HeapFree(GetProcessHeap(), 0, used);
        filter.registerFilter();
        FakeServer server;
        loadForeignRequest(server);
        filter.request(server);
        checks.expectBytes(server.setUrl, target,
                           "value cut inside a pair: no stray byte, load " + std::to_string(attempt + 1));
    }
}

void checkTerminateFilter(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    writeSettings(dir, kReferers, kSuffixes, "");
    filter.registerFilter();
    // Zero, one and every bit set: each call must return TRUE, and the filter must still refuse
    // with the same page afterwards.
    for (const DWORD flags : {0x0u, 0x1u, 0xFFFFFFFFu}) {
        const std::string name = "TerminateFilter(" + hex(flags) + ")";
        checks.expectNumber(static_cast<unsigned long>(filter.terminateFilter(flags)), 1, name + ": TRUE");
        FakeServer server;
        loadForeignRequest(server);
        checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_FINISHED, name + ": settings stay");
        checks.expectBytes(server.written, kPageHead + "192.0.2.7" + kPageTail, name + ": same page");
    }
}

// Many server threads at once, each checking its own requests' outcomes and bytes.
struct ThreadWork {
    // Copied from the loaded filter, since each thread calls the export directly.
    HttpFilterProcFn httpFilterProc = nullptr;
    int index = 0;
    // Written only by its own thread; checkThreads reads it after the wait.
    int failures = 0;
};

::DWORD WINAPI runRequests(void* argument) {
    auto& work = *static_cast<ThreadWork*>(argument);
    const std::string address = "198.51.100." + std::to_string(work.index);
    for (int i = 0; i < 400; ++i) {
        FakeServer server;
        // Even rounds are foreign; odd ones send a Referer that differs from kReferers in case and
        // adds a path, and they must still pass.
        const bool foreign = i % 2 == 0;
        server.headers["Referer:"] = foreign ? "http://evil.example/" : "HTTP://OURS.EXAMPLE/page";
        // Every third round asks for "/file.ZIP", an upper-case form of .zip; with the even/odd
        // split all four combinations come up every six rounds.
        server.headers["Url"] = i % 3 == 0 ? "/file.ZIP" : "/image.jpg";
        server.variables["REMOTE_ADDR"] = address;
        // Called through the function pointer with the server's own record, since the thread has
        // no LoadedFilter.
        const DWORD status =
            work.httpFilterProc(&server.context, isapi::SF_NOTIFY_PREPROC_HEADERS, &server.record);
        // A foreign request must be finished with a page naming this thread's address; any other
        // must pass with nothing written.
        const bool right =
            foreign
                ? status == isapi::SF_STATUS_REQ_FINISHED && server.written == kPageHead + address + kPageTail
                : status == isapi::SF_STATUS_REQ_NEXT_NOTIFICATION && server.written.empty();
        // The bool adds 1 for each wrong outcome.
        work.failures += !right;
    }
    return 0;
}

void checkThreads(Checks& checks) {
    TempDir dir;
    LoadedFilter filter(dir.path());
    if (!filter.ready()) return;
    writeSettings(dir, kReferers, kSuffixes, "");
    filter.registerFilter();
    constexpr int kThreads = 8;
    ThreadWork work[kThreads];
    HANDLE threads[kThreads];
    int started = 0;
    for (int t = 0; t < kThreads; ++t) {
        work[t].httpFilterProc = filter.httpFilterProc;
        work[t].index = t + 1;
        threads[t] = CreateThread(nullptr, 0, runRequests, &work[t], 0, nullptr);
        // Stops at the first failed creation; started counts only the handles that exist and are
        // waited on.
        if (threads[t] == nullptr) break;
        ++started;
    }
    checks.expectNumber(static_cast<unsigned long>(started), kThreads, "threads: all started");
    if (started == 0) return;
    // Waits for all started threads together, at most 120000 ms, two minutes.
    const ::DWORD waited = WaitForMultipleObjects(static_cast<::DWORD>(started), threads, TRUE, 120000);
    checks.expect(waited != WAIT_TIMEOUT && waited != WAIT_FAILED,
                  "threads: all finished within two minutes");
    // Each thread must have had no wrong outcome in its 400 requests; its handle is closed after
    // it is checked.
    for (int t = 0; t < started; ++t) {
        checks.expectNumber(static_cast<unsigned long>(work[t].failures), 0,
                            "threads: thread " + std::to_string(t + 1) + " wrong outcomes of 400");
        CloseHandle(threads[t]);
    }
}

// One life of the module: load, register, refuse a request, terminate, unload.
bool runOneLife(const TempDir& dir) {
    LoadedFilter filter(dir.path());
    // Fails at once if the DLL does not load or register.
    if (!filter.ready() || filter.registerFilter() != isapi::kTrue) return false;
    FakeServer server;
    loadForeignRequest(server);
    const bool refused = filter.request(server) == isapi::SF_STATUS_REQ_FINISHED;
    const bool terminated = filter.terminateFilter(0) == isapi::kTrue;
    // After unload, GetModuleHandleA must no longer find Quorvane.dll anywhere in the process.
    filter.unload();
    return refused && terminated && GetModuleHandleA("Quorvane.dll") == nullptr;
}

void checkLoadCycles(Checks& checks) {
    TempDir dir;
    writeSettings(dir, kReferers, kSuffixes, "");
    for (int warmUp = 0; warmUp < 3; ++warmUp) runOneLife(dir);  // the platform's caches fill up
    // Measured after the warm-up lives, so any block still held after 25 more lives shows up as a
    // difference.
    const long long busyBefore = processHeapBusyBytes();
    int good = 0;
    constexpr int kLives = 25;
    // Each life adds 1 only if it loaded, refused, terminated and unloaded.
    for (int life = 0; life < kLives; ++life) good += runOneLife(dir);
    const long long busyAfter = processHeapBusyBytes();
    checks.expectNumber(static_cast<unsigned long>(good), kLives,
                        "load cycles: each loads, refuses, terminates and really unloads");
    checks.expect(busyAfter == busyBefore, "load cycles: unload gives every block back to the process heap",
                  "busy bytes before " + std::to_string(busyBefore) + ", after " + std::to_string(busyAfter));
}

// Under another file name the module finds no "Quorvane.dll", looks for its settings beside
// the host's program instead, finds none and passes everything.
void checkRenamedModule(Checks& checks) {
    TempDir dir;
    writeSettings(dir, kReferers, kSuffixes, "");
    // The same DLL under another file name, beside a Quorvane.ini that would protect .jpg.
    LoadedFilter filter(dir.path(), "Other.dll");
    if (!checks.expect(filter.ready(), "renamed module: loads")) return;
    checks.expectNumber(static_cast<unsigned long>(filter.registerFilter()), 1, "renamed module: registers");
    FakeServer server;
    loadForeignRequest(server);
    checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_NEXT_NOTIFICATION,
                        "renamed module: inactive, the request passes");
    // An empty summary: an inactive filter makes no callback at all.
    checks.expectBytes(server.callSummary(), "", "renamed module: no callback");
}

// Code page 936 directory names on the module's path, found through the platform's path.
void checkUnusualDirectories(Checks& checks) {
    const struct {
        const char* name;
        const char* directory;
    } cases[] = {
        {"a Chinese directory name", "\xC9\xE8\xD6\xC3"},
        // 81 51 is one character whose second byte is 'Q': no "Quorvane.dll" starts there.
        {"a name ending in a pair whose second byte starts the module name", "\x81\x51uorvane.dll"},
    };
    TempDir base;
    for (const auto& c : cases) {
        const std::string name = std::string("directory: ") + c.name;
        // The directory name is raw ANSI bytes, read in the current code page; main runs this
        // check only under 936.
        const std::string directory = base.path() + "\\" + c.directory;
        if (!checks.expect(CreateDirectoryA(directory.c_str(), nullptr) != FALSE, name + ": created"))
            continue;
        const std::string settings = settingsFileBytes(kReferers, kSuffixes, "");
        const std::string iniPath = directory + "\\Quorvane.ini";
        // The settings go straight into the new subdirectory with CreateFileA and WriteFile; a
        // failed open leaves it without Quorvane.ini.
        const HANDLE file =
            CreateFileA(iniPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ::DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE) {
            WriteFile(file, settings.data(), static_cast<::DWORD>(settings.size()), &written, nullptr);
            CloseHandle(file);
        }
        {
            LoadedFilter filter(directory);
            if (!checks.expect(filter.ready(), name + ": loads")) continue;
            filter.registerFilter();
            FakeServer server;
            loadForeignRequest(server);
            checks.expectNumber(filter.request(server), isapi::SF_STATUS_REQ_FINISHED,
                                name + ": settings found, request refused");
        }
        DeleteFileA(iniPath.c_str());
        // Also removes the copy of the DLL from the subdirectory so RemoveDirectoryA can delete
        // it.
        DeleteFileA((directory + "\\Quorvane.dll").c_str());
        RemoveDirectoryA(directory.c_str());
    }
}

}  // namespace
}  // namespace quorvane::test

int main(int argc, char** argv) {
    using namespace quorvane::test;
    // Exit code 2 means wrong arguments, 1 a wrong code page; anything else comes from
    // checks.finish().
    if (argc != 3) {
        std::fprintf(stderr, "usage: filter_host QUORVANE.DLL ANSI-CODE-PAGE\n");
        return 2;
    }
    // sourceDll is the DLL each LoadedFilter copies from.
    sourceDll = windowsPath(argv[1]);
    // Read as a base-10 number; text that is not a number gives 0.
    codePage = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::printf("GetACP() = %u, expected %u\n", GetACP(), codePage);
    // Stops before any check, so a machine without the locale fails instead of testing the wrong
    // code page.
    if (GetACP() != codePage) {
        std::printf("FAIL the ANSI code page is not the one this run is for (is the locale installed?)\n");
        return 1;
    }

    // Each check builds its own TempDir and filter, so one that stops early does not stop the ones
    // after it.
    Checks checks;
    checkExports(checks);
    checkRegistration(checks);
    checkRequestCases(checks);
    checkSwitchCases(checks);
    checkBrowserCases(checks);
    checkSignedLinkCases(checks);
    checkMappingCases(checks);
    checkShortNames(checks);
    checkCodePageCases(checks);
    checkValueCutInsidePair(checks);
    checkTerminateFilter(checks);
    checkThreads(checks);
    checkLoadCycles(checks);
    checkRenamedModule(checks);
    // The directory names are code page 936 bytes, so this check runs only under that code page.
    if (codePage == 936) checkUnusualDirectories(checks);
    // Returns the process exit code the checks decide.
    return checks.finish();
}
