// platform/platform.h -- the seam: everything the filter takes from the operating system.
// One declaration each; platform_posix.cpp and platform_win32.cpp implement all of it and
// decide nothing: splitting, matching and path rules stay in portable code. The seam names
// one of the portable records and includes none of their headers.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {
struct CodePage;

// The file name the module is loaded under on Windows, which the settings file's name
// replaces in its path. It views a literal, so its bytes end in a zero.
constexpr std::string_view kModuleFileName = "Quorvane.dll";
}  // namespace quorvane

namespace quorvane::platform {

// Makes the block allocator ready. Called once, first thing at module start-up,
// before any Text or TextList is created. Cannot fail.
void prepareBlockAllocator() noexcept;

// Fixes the ANSI code page for the life of the module: the first call builds the record,
// later calls keep it. Called at registration, before the settings are loaded, so that
// attach only allocates. Windows: GetACP(), its lead bytes, and the upper-case form of
// every two-byte character from the platform, in one block from allocateBlock (an exhausted
// allocator throws and leaves the record as it was). Elsewhere: nothing to do.
void prepareAnsiCodePage();

// Gives back what prepareAnsiCodePage took. Called once, at detach.
void releaseAnsiCodePage() noexcept;

// One block of `bytes` bytes (contents not cleared) from the module's allocator:
// the process heap on Windows, the C++ heap elsewhere. Never returns null: an
// exhausted allocator throws std::bad_alloc, which the exported entry points catch.
void* allocateBlock(std::size_t bytes);

// Gives a block back. Null does nothing.
void releaseBlock(void* block) noexcept;

// For tests only: while a probe is set, each allocation first asks it (false makes the
// allocation fail as an exhausted allocator does) and each block given out or back is shown
// to it. Set and cleared while no other thread allocates; null, the default, removes it.
// Without a probe a block costs one more pointer read.
struct BlockProbe {
    bool (*allowAllocation)(std::size_t bytes) noexcept;
    void (*allocated)(void* block) noexcept;
    void (*released)(void* block) noexcept;
};
void setBlockProbe(const BlockProbe* probe) noexcept;

// Reads one value of an INI file into buffer (bufferSize bytes, bufferSize >= 1):
// zero-terminated, cut to bufferSize - 1 bytes, the empty text when the file, the
// section or the key is missing. Windows: GetPrivateProfileStringA with a null default.
// Elsewhere: readProfileValue from policy/profile_reader.h, which documents the syntax and
// throws std::bad_alloc when it runs out of memory.
void readProfileString(const char* section, const char* key, const char* path, char* buffer,
                       std::size_t bufferSize);

// The ANSI code page, fixed for the life of the module. Off Windows it is code page 936.
// Windows: as prepareAnsiCodePage found it (before that, a single-byte record numbered 0);
// a double-byte code page follows its own lead bytes and the platform's case mapping, any
// other (single-byte, or UTF-8) the single-byte rule.
const CodePage& ansiCodePage() noexcept;

// Writes the module's file name into `buffer`, at most `size` bytes, zero-terminated when
// it fits (a caller keeps a zero after them); nothing at all when the name cannot be found.
// Windows: GetModuleFileNameA of the module loaded as kModuleFileName, or of the process's
// executable when there is none. Elsewhere: the shared object or program that holds this
// code, as the loader names it, cut to size - 1 bytes.
void queryModuleFileName(char* buffer, std::size_t size) noexcept;

}  // namespace quorvane::platform
