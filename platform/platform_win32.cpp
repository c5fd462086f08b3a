// platform/platform_win32.cpp -- the platform seam on Windows: the process heap, the
// platform's INI reader, the ANSI code page and its conversions, the module's file name, MD5
// from CryptoAPI and the clock.
#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <new>

#include "platform/platform.h"

namespace quorvane::platform {
namespace {

// Written once, at attach; only read afterwards.
HANDLE processHeap = nullptr;
// Loaded with acquire and stored with release in setBlockProbe, so a thread that sees a probe also
// sees its three function pointers as they were set.
std::atomic<const BlockProbe*> blockProbe{nullptr};

// The CryptoAPI provider md5Digest hashes with: opened by the first digest (a provider must not
// be loaded from DllMain), then shared by all threads; 0 while none is open.
std::atomic<HCRYPTPROV> digestProvider{0};

// Returns the shared provider, opening it on the first call; 0 when CryptoAPI cannot open one, so
// md5Digest then answers false and a later call tries again.
HCRYPTPROV openDigestProvider() noexcept {
    HCRYPTPROV provider = digestProvider.load(std::memory_order_acquire);
    if (provider != 0) return provider;
    HCRYPTPROV opened = 0;
    if (CryptAcquireContextW(&opened, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) == FALSE)
        return 0;
    // When the exchange fails, it writes the winning thread's handle into `provider`, which is
    // what is returned below.
    if (digestProvider.compare_exchange_strong(provider, opened, std::memory_order_acq_rel)) return opened;
    CryptReleaseContext(opened, 0);  // another thread opened one first
    return provider;
}

// Both `wide` casts depend on this, since they hand char16_t buffers to the W functions unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the platform's wide characters are UTF-16 units");

LPWSTR wide(char16_t* units) { return reinterpret_cast<LPWSTR>(units); }
LPCWSTR wide(const char16_t* units) { return reinterpret_cast<LPCWSTR>(units); }

// The locale whose case mapping goes with a double-byte code page.
LCID localeOfCodePage(UINT codePage) {
    // Every code page not listed, single-byte ones included, maps case in the PRC locale.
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

// allocateBlock and releaseBlock fall back to GetProcessHeap while this has not run yet, so an
// early block still lands on the same heap.
void prepareBlockAllocator() noexcept { processHeap = GetProcessHeap(); }

void* allocateBlock(std::size_t bytes) {
    const BlockProbe* probe = blockProbe.load(std::memory_order_acquire);
    // A refusal throws before the heap is touched, so the probe's `allocated` never sees a refused
    // request.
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
    // GetPrivateProfileStringA takes a DWORD size, so a larger buffer is offered only as MAXDWORD
    // bytes, which still leaves room for the zero.
    const auto size = static_cast<DWORD>(bufferSize > MAXDWORD ? MAXDWORD : bufferSize);
    GetPrivateProfileStringA(section, key, defaultValue, buffer, size, path);
}

CodePageInfo queryAnsiCodePage() noexcept {
    CodePageInfo result;
    result.number = GetACP();
    CPINFO info{};
    // If the code page cannot be described, only `number` is set: maxCharSize stays 0 and no lead
    // ranges are given, as the header's contract says.
    if (GetCPInfo(result.number, &info) == FALSE) return result;
    result.maxCharSize = info.MaxCharSize;
    static_assert(sizeof result.leadByteRanges == MAX_LEADBYTES);
    // The whole LeadByte array is copied, including its zero pairs, so the ranges end where the
    // system's do.
    for (int i = 0; i < MAX_LEADBYTES; ++i) result.leadByteRanges[i] = info.LeadByte[i];
    return result;
}

int toUnicode(unsigned codePage, bool strict, const char* bytes, int byteCount, char16_t* units,
              int unitCount) noexcept {
    return MultiByteToWideChar(codePage, strict ? MB_ERR_INVALID_CHARS : 0, bytes, byteCount, wide(units),
                               unitCount);
}

int toUpperCase(unsigned codePage, const char16_t* units, int count, char16_t* upper) noexcept {
    // The output size equals the input count, so `upper` must hold `count` units, and a mapping
    // that needs more units makes the call return 0.
    return LCMapStringW(localeOfCodePage(codePage), LCMAP_UPPERCASE, wide(units), count, wide(upper), count);
}

int fromUnicode(unsigned codePage, const char16_t* units, int count, char* bytes, int byteCount) noexcept {
    return WideCharToMultiByte(codePage, 0, wide(units), count, bytes, byteCount, nullptr, nullptr);
}

int queryLongPathName(const char16_t* path, char16_t* longPath, int unitCount) noexcept {
    // A negative count would turn into a huge DWORD in the cast below.
    if (unitCount < 0) return 0;
    return static_cast<int>(GetLongPathNameW(wide(path), wide(longPath), static_cast<DWORD>(unitCount)));
}

void queryModuleFileName(char* buffer, std::size_t size) noexcept {
    // When no module is loaded under that name, the handle is null and GetModuleFileNameA names
    // the process's executable.
    const HMODULE module = GetModuleHandleA(kModuleFileName.data());
    GetModuleFileNameA(module, buffer, static_cast<DWORD>(size > MAXDWORD ? MAXDWORD : size));
}

bool md5Digest(const void* bytes, std::size_t size, unsigned char (&digest)[16]) noexcept {
    const HCRYPTPROV provider = openDigestProvider();
    // CryptHashData takes a DWORD length, so larger inputs are refused rather than cut short.
    if (provider == 0 || size > MAXDWORD) return false;
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) == FALSE) return false;
    // The buffer size goes in and the digest length comes out, and the check below requires
    // exactly 16 bytes.
    DWORD length = sizeof digest;
    const bool done = CryptHashData(hash, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size), 0) != FALSE &&
                      CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0) != FALSE && length == sizeof digest;
    CryptDestroyHash(hash);
    return done;
}

void releaseDigest() noexcept {
    // The exchange to 0 means only one caller releases a given handle, and the next md5Digest
    // opens a new one.
    if (const HCRYPTPROV provider = digestProvider.exchange(0, std::memory_order_acq_rel)) CryptReleaseContext(provider, 0);
}

std::int64_t currentUnixTime() noexcept {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // This counts 100 ns ticks since 1601. At 1970-01-01 the count is 116444736000000000 ticks,
    // and 116444736000000000 / 10000000 − 11644473600 gives 0.
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    constexpr std::uint64_t kTicksPerSecond = 10000000;           // of 100 ns
    constexpr std::uint64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 after 1601-01-01
    return (static_cast<std::int64_t>(ticks / kTicksPerSecond) - static_cast<std::int64_t>(kUnixEpochTicks / kTicksPerSecond));
}

}  // namespace quorvane::platform
