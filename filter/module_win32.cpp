// filter/module_win32.cpp -- DllMain: attach and detach on Windows.
#include <windows.h>

#include <cstdlib>

#include "filter/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            quorvane::startModule();
            return TRUE;  // attach cannot fail: no settings are read here
        case DLL_PROCESS_DETACH:
            quorvane::stopModule();
            return TRUE;
        default:
            return TRUE;
    }
}

// No exception leaves the entry points, so std::terminate is never reached on the module's
// own paths. Should it be, end as its default would without printing the exception's name:
// the default handler links the C++ name demangler, a quarter of the DLL's size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
