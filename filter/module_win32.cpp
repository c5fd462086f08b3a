// filter/module_win32.cpp -- DllMain: attach and detach on Windows, and where the module
// looks for its settings there.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "filter/host_api.h"
#include "filter/module.h"
#include "platform/platform.h"

namespace quorvane {

Text querySettingsLocation() {
    // 2048 blanks and a zero: when the platform writes nothing, the blanks are the answer.
    char buffer[2049];
    std::memset(buffer, ' ', 2048);
    buffer[2048] = '\0';
    platform::queryModuleFileName(buffer, 2048);
    return Text(std::string_view(buffer));
}

}  // namespace quorvane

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
