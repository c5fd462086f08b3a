// platform/platform_posix.cpp -- the platform seam off Windows: the C++ heap, code page 936's
// description (its table is portable), the file name of the shared object holding the filter,
// MD5 from the system's libcrypto and the clock.
#include <dlfcn.h>
// MD5() is the allocation-free one-shot digest; OpenSSL 3 marks the low-level digests
// deprecated in favour of EVP, whose context is a heap block per digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace quorvane::platform {
namespace {

std::atomic<const BlockProbe*> blockProbe{nullptr};

}  // namespace

void prepareBlockAllocator() noexcept {}

void* allocateBlock(std::size_t bytes) {
    const BlockProbe* probe = blockProbe.load(std::memory_order_acquire);
    if (probe == nullptr) return ::operator new(bytes);
    if (!probe->allowAllocation(bytes)) throw std::bad_alloc();
    void* block = ::operator new(bytes);
    probe->allocated(block);
    return block;
}

void releaseBlock(void* block) noexcept {
    if (block == nullptr) return;
    if (const BlockProbe* probe = blockProbe.load(std::memory_order_acquire)) probe->released(block);
    ::operator delete(block);
}

void setBlockProbe(const BlockProbe* probe) noexcept { blockProbe.store(probe, std::memory_order_release); }

CodePageInfo queryAnsiCodePage() noexcept {
    CodePageInfo info;
    info.number = 936;
    info.maxCharSize = 2;
    info.leadByteRanges[0] = 0x81;
    info.leadByteRanges[1] = 0xFE;
    return info;
}

int toUnicode(unsigned /*codePage*/, bool /*strict*/, const char* /*bytes*/, int /*byteCount*/,
              char16_t* /*units*/, int /*unitCount*/) noexcept {
    return 0;
}

int toUpperCase(unsigned /*codePage*/, const char16_t* /*units*/, int /*count*/,
                char16_t* /*upper*/) noexcept {
    return 0;
}

int fromUnicode(unsigned /*codePage*/, const char16_t* /*units*/, int /*count*/, char* /*bytes*/,
                int /*byteCount*/) noexcept {
    return 0;
}

void queryModuleFileName(char* buffer, std::size_t size) noexcept {
    Dl_info info{};
    if (size == 0 || dladdr(reinterpret_cast<const void*>(&queryModuleFileName), &info) == 0 ||
        info.dli_fname == nullptr) {
        return;
    }
    const std::size_t length = std::min(std::strlen(info.dli_fname), size - 1);
    std::memcpy(buffer, info.dli_fname, length);
    buffer[length] = '\0';
}

int queryLongPathName(const char16_t* path, char16_t* longPath, int unitCount) noexcept {
    int length = 0;
    while (path[length] != 0) {
        if (length == 0x7FFFFFFE) return 0;
        ++length;
    }
    if (unitCount <= length) return length + 1;
    std::copy(path, path + length + 1, longPath);
    return length;
}

bool md5Digest(const void* bytes, std::size_t size, unsigned char (&digest)[16]) noexcept {
    static_assert(MD5_DIGEST_LENGTH == 16);
    return MD5(static_cast<const unsigned char*>(bytes), size, digest) != nullptr;
}

void releaseDigest() noexcept {}

std::int64_t currentUnixTime() noexcept {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return static_cast<std::int64_t>(time(nullptr));
    return static_cast<std::int64_t>(now.tv_sec);
}

}  // namespace quorvane::platform
