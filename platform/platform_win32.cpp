// platform/platform_win32.cpp -- the platform seam on Windows: the process heap, the
// platform's INI reader, the ANSI code page and its conversions, and the module's file name.
#include <windows.h>

#include <atomic>
#include <new>

#include "platform/platform.h"

namespace quorvane::platform {
namespace {

// Written once, at attach; only read afterwards.
HANDLE processHeap = nullptr;
std::atomic<const BlockProbe*> blockProbe{nullptr};

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the platform's wide characters are UTF-16 units");

LPWSTR wide(char16_t* units) { return reinterpret_cast<LPWSTR>(units); }
LPCWSTR wide(const char16_t* units) { return reinterpret_cast<LPCWSTR>(units); }

// The locale whose case mapping goes with a double-byte code page.
LCID localeOfCodePage(UINT codePage) {
    switch (codePage) {
        case 932:
            return 0x0411;  // Japanese
        case 949:
            return 0x0412;  // Korean
        case 950:
            return 0x0404;  // Chinese, Taiwan
        default:
            return 0x0804;  // Chinese, PRC (code page 936)
    }
}

}  // namespace

void prepareBlockAllocator() noexcept { processHeap = GetProcessHeap(); }

void* allocateBlock(std::size_t bytes) {
    const BlockProbe* probe = blockProbe.load(std::memory_order_acquire);
    if (probe != nullptr && !probe->allowAllocation(bytes)) throw std::bad_alloc();
    void* block = HeapAlloc(processHeap != nullptr ? processHeap : GetProcessHeap(), 0, bytes);
    if (block == nullptr) throw std::bad_alloc();
    if (probe != nullptr) probe->allocated(block);
    return block;
}

void releaseBlock(void* block) noexcept {
    if (block == nullptr) return;
    if (const BlockProbe* probe = blockProbe.load(std::memory_order_acquire)) probe->released(block);
    HeapFree(processHeap != nullptr ? processHeap : GetProcessHeap(), 0, block);
}

void setBlockProbe(const BlockProbe* probe) noexcept { blockProbe.store(probe, std::memory_order_release); }

void readProfileString(const char* section, const char* key, const char* path, char* buffer,
                       std::size_t bufferSize, const char* defaultValue) {
    const auto size = static_cast<DWORD>(bufferSize > MAXDWORD ? MAXDWORD : bufferSize);
    GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

CodePageInfo queryAnsiCodePage() noexcept {
    CodePageInfo result;
    result.number = GetACP();
    CPINFO info{};
    if (GetCPInfo(result.number, &info) == FALSE) return result;
    result.maxCharSize = info.MaxCharSize;
    static_assert(sizeof result.leadByteRanges == MAX_LEADBYTES);
    for (int i = 0; i < MAX_LEADBYTES; ++i) result.leadByteRanges[i] = info.LeadByte[i];
    return result;
}

int toUnicode(unsigned codePage, bool strict, const char* bytes, int byteCount, char16_t* units,
              int unitCount) noexcept {
    return MultiByteToWideChar(codePage, strict ? MB_ERR_INVALID_CHARS : 0, bytes, byteCount, wide(units),
                               unitCount);
}

int toUpperCase(unsigned codePage, const char16_t* units, int count, char16_t* upper) noexcept {
    return LCMapStringW(localeOfCodePage(codePage), LCMAP_UPPERCASE, wide(units), count, wide(upper), count);
}

int fromUnicode(unsigned codePage, const char16_t* units, int count, char* bytes, int byteCount) noexcept {
    return WideCharToMultiByte(codePage, 0, wide(units), count, bytes, byteCount, nullptr, nullptr);
}

int queryLongPathName(const char16_t* path, char16_t* longPath, int unitCount) noexcept {
    if (unitCount < 0) return 0;
    return static_cast<int>(GetLongPathNameW(wide(path), wide(longPath), static_cast<DWORD>(unitCount)));
}

void queryModuleFileName(char* buffer, std::size_t size) noexcept {
    const HMODULE module = GetModuleHandleA(kModuleFileName.data());
    GetModuleFileNameA(module, buffer, static_cast<DWORD>(size > MAXDWORD ? MAXDWORD : size));
}

}  // namespace quorvane::platform
