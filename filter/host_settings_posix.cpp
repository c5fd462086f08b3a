// filter/host_settings_posix.cpp -- off Windows, where the filter looks for Quorvane.ini: the
// directory an embedding host named, or else the directory of the shared object holding it.
#include <climits>
#include <cstring>
#include <string_view>

#include "filter/host_api.h"
#include "platform/platform.h"

namespace quorvane {
namespace {

// The host's choice of settings directory; empty for the module's own directory.
Text& settingsDirectory() {
    static Text directory;
    return directory;
}

}  // namespace

Text querySettingsLocation() {
    const Text& directory = settingsDirectory();
    if (!directory.empty()) {
        Text path = Text::withSize(directory.size() + 1);
        std::memcpy(path.data(), directory.cString(), directory.size());
        path.data()[directory.size()] = '/';
        return path;
    }
    // The shared object's file name is not Quorvane.dll, so answer its directory: the
    // settings file path is then that directory followed by Quorvane.ini.
    char file[PATH_MAX + 1] = {};
    platform::queryModuleFileName(file, sizeof file);
    const std::string_view name(file);
    const std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? Text() : Text(name.substr(0, slash + 1));
}

}  // namespace quorvane

extern "C" __attribute__((visibility("default"))) int QuorvaneSetSettingsDirectory(const char* directory) {
    try {
        quorvane::settingsDirectory() =
            quorvane::Text(directory == nullptr ? std::string_view() : std::string_view(directory));
        return 1;
    } catch (...) {
        return 0;
    }
}
