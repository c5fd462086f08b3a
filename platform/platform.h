// platform/platform.h -- the seam: everything the filter takes from the operating system.
// One declaration each, in plain types; platform_posix.cpp and platform_win32.cpp implement
// it and decide nothing: they hand over what the system says, and splitting, matching,
// case and path rules stay in portable code (policy/), where tests reach them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {
// The file name the module is loaded under on Windows, which the settings file's name
// replaces in its path. It views a literal, so its bytes end in a zero.
constexpr std::string_view kModuleFileName = "Quorvane.dll";
}  // namespace quorvane

namespace quorvane::platform {

// Makes the block allocator ready. Called once, first thing at module start-up,
// before any Text or TextList is created. Cannot fail.
void prepareBlockAllocator() noexcept;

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
// zero-terminated, cut to bufferSize - 1 bytes; when the file, the section or the key is
// missing, `defaultValue` (null: the empty text). Windows: GetPrivateProfileStringA with that
// default. Elsewhere the system has no such reader and the portable one stands in
// (policy/profile_reader_posix.cpp): readProfileValue from policy/profile_reader.h, which
// documents the syntax and throws std::bad_alloc when it runs out of memory.
void readProfileString(const char* section, const char* key, const char* path, char* buffer,
                       std::size_t bufferSize, const char* defaultValue = nullptr);

// The ANSI code page as the system describes it.
struct CodePageInfo {
    unsigned number = 0;
    // The most bytes a character takes; 0 when the system does not describe the code page.
    unsigned maxCharSize = 0;
    // Lead bytes as ranges: pairs of first and last byte, ending at a zero pair.
    unsigned char leadByteRanges[12] = {};
};

// Windows: GetACP() and GetCPInfo. Elsewhere: code page 936, double-byte, leads 81..FE.
CodePageInfo queryAnsiCodePage() noexcept;

// The code page's conversions, on UTF-16 units (policy/ansi_code_page.h, CodePageConversions,
// says what each answers). Windows: MultiByteToWideChar (strict: MB_ERR_INVALID_CHARS),
// LCMapStringW with LCMAP_UPPERCASE in the locale of the code page's language, and
// WideCharToMultiByte. Elsewhere the system has none: each converts nothing and returns 0,
// and code page 936 comes from its portable table instead.
int toUnicode(unsigned codePage, bool strict, const char* bytes, int byteCount, char16_t* units,
              int unitCount) noexcept;
int toUpperCase(unsigned codePage, const char16_t* units, int count, char16_t* upper) noexcept;
int fromUnicode(unsigned codePage, const char16_t* units, int count, char* bytes, int byteCount) noexcept;

// The long form of `path` (zero-terminated UTF-16), whose names may be 8.3 short names, into
// `longPath` (`unitCount` units): its unit count without the zero when it fits, else the
// count it needs with the zero; 0 when the system cannot say (no such file). Windows:
// GetLongPathNameW. Elsewhere file names have no short forms: the path itself, under the
// same contract.
int queryLongPathName(const char16_t* path, char16_t* longPath, int unitCount) noexcept;

// Writes the module's file name into `buffer`, at most `size` bytes, zero-terminated when
// it fits (a caller keeps a zero after them); nothing at all when the name cannot be found.
// Windows: GetModuleFileNameA of the module loaded as kModuleFileName, or of the process's
// executable when there is none. Elsewhere: the shared object or program that holds this
// code, as the loader names it, cut to size - 1 bytes.
void queryModuleFileName(char* buffer, std::size_t size) noexcept;

// The MD5 digest of `size` bytes at `bytes` into `digest`; false, with `digest` undefined,
// when the system cannot hash. Allocates nothing of the module's. Windows: CryptoAPI
// (advapi32), whose provider is opened at the first call, never from DllMain, and kept until
// releaseDigest. Elsewhere: the system's libcrypto.
bool md5Digest(const void* bytes, std::size_t size, unsigned char (&digest)[16]) noexcept;

// Gives back what md5Digest keeps (the Windows provider); a later md5Digest opens it again.
// Called when the filter stops, while no request is judged. Elsewhere it does nothing.
void releaseDigest() noexcept;

// The system's clock: whole seconds since 1970-01-01 00:00 UTC. Windows:
// GetSystemTimeAsFileTime; elsewhere clock_gettime(CLOCK_REALTIME).
std::int64_t currentUnixTime() noexcept;

}  // namespace quorvane::platform
