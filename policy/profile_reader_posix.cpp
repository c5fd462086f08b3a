// policy/profile_reader_posix.cpp -- the seam's INI reader off Windows, where the system has
// none: the portable reader, which reads as the Windows platform's does.
#include "platform/platform.h"
#include "policy/profile_reader.h"

namespace quorvane::platform {

void readProfileString(const char* section, const char* key, const char* path, char* buffer,
                       std::size_t bufferSize, const char* defaultValue) {
    readProfileValue(section, key, path, buffer, bufferSize, defaultValue);
}

}  // namespace quorvane::platform
