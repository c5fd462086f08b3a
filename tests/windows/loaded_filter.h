// tests/windows/loaded_filter.h -- the real Quorvane.dll as a server loads it, for the
// Windows test programs: copied beside its settings, loaded, its exports found by name.
#pragma once

#include <windows.h>

#include <string>

#include "filter/isapi.h"
#include "support/fake_server.h"

namespace quorvane::test {

using GetFilterVersionFn = isapi::BOOL(QUORVANE_WINAPI*)(isapi::HTTP_FILTER_VERSION*);
using HttpFilterProcFn = isapi::DWORD(QUORVANE_WINAPI*)(isapi::HTTP_FILTER_CONTEXT*, isapi::DWORD, void*);
using TerminateFilterFn = isapi::BOOL(QUORVANE_WINAPI*)(isapi::DWORD);

constexpr isapi::DWORD kServerVersion = 0x00080000;

// The built DLL that each LoadedFilter copies, as the program's arguments name it.
inline std::string sourceDll;

// Quorvane.dll copied into `directory` under `fileName`, loaded, its exports found by name.
// Unloaded when it goes out of scope.
class LoadedFilter {
public:
    LoadedFilter(const std::string& directory, const char* fileName = "Quorvane.dll") {
        path = directory + "\\" + fileName;
        if (CopyFileA(sourceDll.c_str(), path.c_str(), FALSE) == FALSE) return;
        module = LoadLibraryA(path.c_str());
        if (module == nullptr) return;
        getFilterVersion = reinterpret_cast<GetFilterVersionFn>(exportAddress("GetFilterVersion"));
        httpFilterProc = reinterpret_cast<HttpFilterProcFn>(exportAddress("HttpFilterProc"));
        terminateFilter = reinterpret_cast<TerminateFilterFn>(exportAddress("TerminateFilter"));
    }
    ~LoadedFilter() { unload(); }
    LoadedFilter(const LoadedFilter&) = delete;
    LoadedFilter& operator=(const LoadedFilter&) = delete;

    bool ready() const {
        return getFilterVersion != nullptr && httpFilterProc != nullptr && terminateFilter != nullptr;
    }

    isapi::BOOL registerFilter(isapi::DWORD serverVersion = kServerVersion) {
        isapi::HTTP_FILTER_VERSION version{};
        version.dwServerFilterVersion = serverVersion;
        return getFilterVersion(&version);
    }

    // Runs one request through HttpFilterProc.
    isapi::DWORD request(FakeServer& server, isapi::DWORD notification = isapi::SF_NOTIFY_PREPROC_HEADERS) {
        return httpFilterProc(&server.context, notification, &server.record);
    }

    // An export by name, or by ordinal given as MAKEINTRESOURCEA(n); null when there is none.
    void* exportAddress(const char* nameOrOrdinal) const {
        return reinterpret_cast<void*>(GetProcAddress(module, nameOrOrdinal));
    }

    void unload() {
        if (module != nullptr) FreeLibrary(module);
        module = nullptr;
    }

    std::string path;
    HMODULE module = nullptr;
    GetFilterVersionFn getFilterVersion = nullptr;
    HttpFilterProcFn httpFilterProc = nullptr;
    TerminateFilterFn terminateFilter = nullptr;
};

}  // namespace quorvane::test
