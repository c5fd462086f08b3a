// tools/quorvane/settings_file.cpp -- loading a named settings file through the library.
#include "tools/quorvane/settings_file.h"

#include <vector>

#include "policy/profile_reader.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/system.h"

namespace quorvane::cli {

std::string libraryPath(const std::string& path) {
    const bool skipped = !path.empty() && isSkippedLeadingByte(static_cast<unsigned char>(path[0]));
    return skipped ? "./" + path : path;
}

bool readSettingsFile(const std::string& path, std::string& bytes, FilterSettings& settings) {
    std::string reason;
    if (!readFileBytes(path, bytes, reason)) {
        printError("cannot read " + path + ": " + reason);
        return false;
    }
    loadSettingsFile(libraryPath(path).c_str(), settings);
    return true;
}

std::string settingsValue(const std::string& path, const char* key) {
    return std::string(readSettingsValue(libraryPath(path).c_str(), kSettingsSection, key).view());
}

std::string uncutValue(const std::string& path, const char* key, std::size_t fileSize) {
    // A value in code page 936 never takes more bytes than the file holds in any encoding.
    std::vector<char> buffer(fileSize + 2, '\0');
    readProfileValue(kSettingsSection, key, libraryPath(path).c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data());
}

}  // namespace quorvane::cli
