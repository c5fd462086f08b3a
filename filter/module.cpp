// filter/module.cpp -- the module's settings and what attach and detach do with them.
#include "filter/module.h"

#include <new>

#include "platform/platform.h"
#include "policy/ansi_code_page.h"

namespace quorvane {

FilterSettings& moduleSettings() noexcept {
    // Built in place and never destroyed: the release at detach is stopModule's alone, so a
    // missing release shows as blocks left in the heap rather than being done by a destructor.
    alignas(FilterSettings) static unsigned char storage[sizeof(FilterSettings)];
    static FilterSettings* const settings = new (storage) FilterSettings;
    return *settings;
}

bool startModule() noexcept {
    platform::prepareBlockAllocator();
    try {
        initFilterSettings(moduleSettings());
    } catch (...) {
        // No block for an empty list: both lists do not exist yet and have no entries, so
        // every request passes until a registration loads the settings.
    }
    return true;
}

void stopModule() noexcept {
    releaseFilterSettings(moduleSettings());
    releaseAnsiCodePage();
}

}  // namespace quorvane
