// tests/windows/fault_host.cpp -- fails, in turn, each allocation the real Quorvane.dll takes
// from the process heap. The DLL's imports of HeapAlloc and HeapFree are pointed at this
// program's own, which refuse the chosen call and count the blocks. For every run: no crash,
// the defined outcome, the next call decided normally, and after the unload every block the
// DLL took while counted has been given back with HeapFree.
//
//   fault_host QUORVANE.DLL ANSI-CODE-PAGE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "support/block_faults.h"
#include "support/fake_server.h"
#include "support/fault_cases.h"
#include "support/temp_dir.h"
#include "tests/windows/checks.h"
#include "tests/windows/loaded_filter.h"

namespace quorvane::test {
namespace {

using faultcases::kOutcomes;
using faultcases::kReferers;
using faultcases::kRefusal;
using faultcases::kSuffixes;
using faultcases::Request;
using faultcases::switchLines;

// Blocks the DLL asked for and gave back while counted, over the whole run.
long heapAllocCalls = 0;
// Raised only when a free lowered the live-block count, so frees of blocks the hook never counted
// are left out.
long heapFreeCalls = 0;

// Stands in for the DLL's HeapAlloc: faults::allow decides whether this is the call to refuse, and
// a refused call gets nullptr without reaching the heap. Within this program, HeapAlloc is still
// its own import, so the call below reaches the platform and not this function again.
LPVOID WINAPI failingHeapAlloc(HANDLE heap, ::DWORD flags, SIZE_T bytes) {
    if (!faults::allow(bytes)) return nullptr;
    LPVOID block = HeapAlloc(heap, flags, bytes);  // this program's import: the platform's
    if (block != nullptr) {
        // Recorded so that liveBlocks can tell which blocks are still out after the DLL unloads.
        faults::allocated(block);
        ++heapAllocCalls;
    }
    return block;
}

// Stands in for the DLL's HeapFree and counts a free only when faults::released lowered the live
// count. Every call, null included, then goes on to the platform's HeapFree with the same
// arguments.
BOOL WINAPI countingHeapFree(HANDLE heap, ::DWORD flags, LPVOID block) {
    if (block != nullptr) {
        const long before = faults::liveBlocks();
        faults::released(block);
        heapFreeCalls += faults::liveBlocks() < before;
    }
    return HeapFree(heap, flags, block);
}

// Points the module's import of KERNEL32's `name` at `replacement`, as a host may.
bool patchImport(HMODULE module, const char* name, void* replacement) {
    // Walks the image in memory, from the DOS header to the NT headers to the import directory,
    // whose descriptors end at one with a zero Name.
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return false;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        // Module names in the import table may differ in case, hence the case-blind compare.
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "KERNEL32.dll") != 0) continue;
        // Names come from OriginalFirstThunk when it is present, because after loading
        // FirstThunk's slots hold addresses, not names. The name array and the slot array advance
        // in step.
        const ::DWORD namesAt =
            entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            ::DWORD protection = 0;
            // Import slots may sit in read-only pages, so the old protection is saved and put back
            // once the slot is written.
            if (VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection) ==
                FALSE) {
                return false;
            }
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return true;
        }
    }
    return false;
}

// The DLL loaded, with its heap calls through this program's.
struct HookedFilter {
    // hooked is true only when the DLL loaded and both imports were redirected; && stops at the
    // first failure, so HeapFree is not patched when HeapAlloc could not be.
    explicit HookedFilter(const TempDir& dir) : filter(dir.path()) {
        hooked = filter.ready() &&
                 patchImport(filter.module, "HeapAlloc", reinterpret_cast<void*>(failingHeapAlloc)) &&
                 patchImport(filter.module, "HeapFree", reinterpret_cast<void*>(countingHeapFree));
    }
    LoadedFilter filter;
    bool hooked = false;
};

std::string when(long nth) { return "allocation " + std::to_string(nth) + " failed"; }

void writeSettings(const TempDir& dir, const char* referers, const char* redirect,
                   const std::string& switches) {
    // The switch lines follow the settings file's bytes.
    dir.write("Quorvane.ini", settingsFileBytes(referers, kSuffixes, redirect) + switches);
}

// Runs one request and checks what a request decided normally does.
void expectDecided(Checks& checks, LoadedFilter& filter, const Request& request, const std::string& name) {
    // A new FakeServer per request, so the call summary and the written page belong to this
    // request alone.
    FakeServer server;
    faultcases::loadRequest(server, request);
    checks.expectNumber(filter.request(server), request.status, name + ": status");
    checks.expectBytes(server.callSummary(), request.calls, name + ": callbacks");
    checks.expectBytes(server.written, faultcases::expectedPage(request), name + ": page");
}

// A failed registration must leave the filter as it was, inactive or with its earlier lists; a
// successful one must decide by the new settings.
void checkRegistration(Checks& checks) {
    // A foreign request for a .zip: refused by the earlier settings, redirected by the new
    // ones, or with the opt-in keys only reported.
    const Request refused = {"refusal", "",        "",       faultcases::kForeign,
                             "/a.zip",  kFinished, kRefuses, faultcases::kAddress};
    const Request redirected = {"redirect", "",    "",         faultcases::kForeign,
                                "/a.zip",   kNext, kRedirects, nullptr};
    const Request reported = {
        "reported", "", "", faultcases::kForeign, "/a.zip", kNext, faultcases::kReportsOutcome, nullptr};
    const Request inactive = {"inactive", "", "", faultcases::kForeign, "/a.zip", kNext, "", nullptr};
    const struct {
        const char* name;
        const char* earlierReferers;  // nullptr: no registration before
        std::string switches;         // of the new settings
        const Request& before;
        const Request& after;
    } cases[] = {
        {"first registration: inactive", nullptr, "", inactive, redirected},
        {"registered before: its lists stay", "http://earlier.example/", "", refused, redirected},
        {"with the opt-in keys", "http://earlier.example/", switchLines(true, true, true), refused, reported},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("registration, ") + c.name;
        TempDir dir;
        // Every run starts from a freshly loaded DLL, so that nothing a failed run built is
        // reused by the next; each unload must then give back every block.
        std::unique_ptr<HookedFilter> loaded;
        // Destroys the previous filter before loading a new one, so two copies never coexist. Any
        // earlier registration the case has runs before the settings for the registration under
        // test are written.
        auto freshModule = [&] {
            loaded.reset();
            loaded = std::make_unique<HookedFilter>(dir);
            if (c.earlierReferers != nullptr) {
                writeSettings(dir, c.earlierReferers, "", "");
                loaded->filter.registerFilter();
            }
            writeSettings(dir, kReferers, "/nolink.svg", c.switches);
        };
        freshModule();
        // Without the hooks no fault can be injected, so the remaining registration cases are
        // abandoned too.
        if (!checks.expect(loaded->hooked, name + ": DLL loaded, its heap imports found")) return;
        isapi::BOOL answer = isapi::kFalse;
        const long points = faults::forEachFailingAllocation(
            [&] { answer = loaded->filter.registerFilter(); },
            [&](long nth, bool failed) {
                const std::string run = name + ", " + when(nth);
                // Registration answers 0 when an allocation was refused and 1 otherwise.
                checks.expectNumber(static_cast<unsigned long>(answer), failed ? 0 : 1, run + ": answer");
                expectDecided(checks, loaded->filter, failed ? c.before : c.after,
                              run + (failed ? ": the settings it had" : ": the new settings"));
                // Unloading must return every counted block, whether registration succeeded or
                // not.
                loaded.reset();
                checks.expectNumber(static_cast<unsigned long>(faults::liveBlocks()), 0,
                                    run + ": blocks left after the unload");
                freshModule();
            });
        checks.expect(points > 0, name + ": allocations found");
        std::printf("allocation points of registration, %s: %ld\n", c.name, points);
    }
}

void checkRequests(Checks& checks) {
    TempDir dir;
    HookedFilter loaded(dir);
    if (!checks.expect(loaded.hooked, "requests: DLL loaded, its heap imports found")) return;
    for (const Request& request : kOutcomes) {
        const std::string name = std::string("request, ") + request.name;
        writeSettings(dir, kReferers, request.redirect, request.switches);
        if (!checks.expect(loaded.filter.registerFilter() == isapi::kTrue, name + ": registered")) continue;
        // Blocks held by the registered settings; each run, failed or not, must come back to this
        // count.
        const long liveBefore = faults::liveBlocks();
        // optional lets each run build a fresh server inside the action and still read it in the
        // check that follows.
        std::optional<FakeServer> server;
        isapi::DWORD status = 0;
        const long points = faults::forEachFailingAllocation(
            [&] {
                server.emplace();
                faultcases::loadRequest(*server, request);
                status = loaded.filter.request(*server);
            },
            [&](long nth, bool failed) {
                const std::string run = name + ", " + when(nth);
                checks.expectNumber(static_cast<unsigned long>(faults::liveBlocks()),
                                    static_cast<unsigned long>(liveBefore), run + ": no block kept");
                if (failed) {
                    // A request whose allocation fails passes and only reads from the server,
                    // apart from any header removal its outcome calls for.
                    checks.expectNumber(status, kNext, run + ": passes");
                    checks.expect(faultcases::onlyRead(*server, request),
                                  run + ": no rewrite, no page, no header but the outcome's removal",
                                  server->callSummary());
                }
                // A failed run must leave nothing behind that changes how the next request is
                // decided.
                expectDecided(checks, loaded.filter, request, run + ": the next request");
            });
        checks.expect(points > 0, name + ": allocations found");
        std::printf("allocation points of a request, %s: %ld\n", request.name, points);
    }
}

void checkTerminateAndUnload(Checks& checks) {
    TempDir dir;
    std::unique_ptr<HookedFilter> loaded;
    loaded = std::make_unique<HookedFilter>(dir);
    if (!checks.expect(loaded->hooked, "terminate: DLL loaded, its heap imports found")) return;
    writeSettings(dir, kReferers, "", "");
    loaded->filter.registerFilter();
    // TerminateFilter must answer 1 and take no counted allocation; a request afterwards is still
    // expected to be refused.
    const long terminatePoints = faults::forEachFailingAllocation(
        [&] {
            checks.expectNumber(static_cast<unsigned long>(loaded->filter.terminateFilter(0)), 1,
                                "TerminateFilter");
        },
        [&](long, bool) { expectDecided(checks, loaded->filter, kRefusal, "after TerminateFilter"); });
    checks.expectNumber(static_cast<unsigned long>(terminatePoints), 0, "TerminateFilter allocates nothing");
    // The unload runs under fault injection only to count its allocations: it must make none and
    // leave no block behind.
    const long unloadPoints = faults::forEachFailingAllocation([&] { loaded.reset(); }, [](long, bool) {});
    checks.expectNumber(static_cast<unsigned long>(unloadPoints), 0, "detach allocates nothing");
    checks.expectNumber(static_cast<unsigned long>(faults::liveBlocks()), 0, "detach gives every block back");
}

}  // namespace
}  // namespace quorvane::test

int main(int argc, char** argv) {
    using namespace quorvane::test;
    if (argc != 3) {
        std::fprintf(stderr, "usage: fault_host QUORVANE.DLL ANSI-CODE-PAGE\n");
        return 2;
    }
    // The DLL path is converted by windowsPath and kept in sourceDll.
    sourceDll = windowsPath(argv[1]);
    const auto codePage = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    std::printf("GetACP() = %u, expected %u\n", GetACP(), codePage);
    // The runs depend on the process's ANSI code page, so a mismatch stops the program before any
    // check.
    if (GetACP() != codePage) {
        std::printf("FAIL the ANSI code page is not the one this run is for (is the locale installed?)\n");
        return 1;
    }
    Checks checks;
    checkRegistration(checks);
    checkRequests(checks);
    checkTerminateAndUnload(checks);
    std::printf("HeapAlloc calls counted %ld, given back with HeapFree %ld\n", heapAllocCalls, heapFreeCalls);
    // Over the whole run, every counted allocation must have been freed through the hooked
    // HeapFree.
    checks.expectNumber(static_cast<unsigned long>(heapFreeCalls), static_cast<unsigned long>(heapAllocCalls),
                        "HeapFree balances HeapAlloc");
    return checks.finish();
}
