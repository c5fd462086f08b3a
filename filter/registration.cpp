// filter/registration.cpp -- registration of the filter with the server.
#include "filter/registration.h"

#include <cstring>

#include "policy/ansi_code_page.h"

namespace quorvane {

isapi::BOOL registerFilter(isapi::HTTP_FILTER_VERSION* pVer, std::string_view settingsLocation,
                           FilterSettings& settings) {
    prepareAnsiCodePage();  // the code page the lists are compiled for
    loadFilterSettings(settingsLocation, settings);
    if (pVer == nullptr || pVer->dwServerFilterVersion == 0) return isapi::kFalse;
    pVer->dwFilterVersion = kFilterVersion;
    std::memcpy(pVer->lpszFilterDesc, kFilterDescription, sizeof kFilterDescription);
    pVer->dwFlags = settings.switches.strictMatching ? kStrictFilterFlags : kFilterFlags;
    return isapi::kTrue;
}

}  // namespace quorvane
