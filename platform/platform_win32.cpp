// platform/platform_win32.cpp -- the platform seam on Windows: the process heap, the
// platform's INI reader, the ANSI code page with its case mapping, and the module's file name.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "policy/block_allocator.h"
#include "policy/code_page.h"

namespace quorvane::platform {
namespace {

// The heap is written once, at attach; the code page record once, at the first
// registration; both are only read afterwards.
HANDLE processHeap = nullptr;
CodePage ansi;
std::atomic<const BlockProbe*> blockProbe{nullptr};

template <typename T>
using Buffer = std::vector<T, BlockAllocator<T>>;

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

// Candidate second bytes: those of every double-byte code page the platform has (40..7E and
// 80..FE); the others are never part of a character.
constexpr bool isCandidateTrail(unsigned trail) { return trail >= 0x40 && trail <= 0xFE && trail != 0x7F; }
constexpr std::size_t kCandidateTrails = 190;

// Where (lead, trail) stands among the candidate pairs, which are in byte order.
constexpr std::size_t candidateIndex(unsigned row, unsigned trail) {
    return (row - 1) * kCandidateTrails + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// Converts the pairs [first, first + count) of `pairs` (two bytes each) into `units`, one
// code unit each, or 0 for a pair that is not a character. The whole range is converted in
// one call; only a range holding a pair the platform refuses is halved and tried again.
void convertPairs(UINT codePage, const char* pairs, wchar_t* units, std::size_t first, std::size_t count) {
    const int converted =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, pairs + 2 * first, static_cast<int>(2 * count),
                            units + first, static_cast<int>(count));
    if (converted == static_cast<int>(count)) return;
    if (count == 1) {
        units[first] = 0;
        return;
    }
    convertPairs(codePage, pairs, units, first, count / 2);
    convertPairs(codePage, pairs, units, first + count / 2, count - count / 2);
}

// Builds the record of a double-byte code page: the lead bytes from the code page's ranges,
// then the upper-case form of every character from three whole-buffer calls (to Unicode, upper
// case, back to bytes). Where the upper-case form does not convert back to exactly that
// character (the platform would give its default "?" or a best-fit look-alike), the
// character keeps its own form, so two different characters never compare equal.
void fillDoubleByteCodePage(UINT codePage, const CPINFO& info, CodePage& page, Buffer<std::uint16_t>& rows) {
    unsigned leads = 0;
    for (int range = 0; range + 1 < MAX_LEADBYTES && info.LeadByte[range] != 0; range += 2) {
        for (unsigned lead = info.LeadByte[range]; lead <= info.LeadByte[range + 1] && lead < 256; ++lead) {
            page.leadRow[lead] = static_cast<std::uint8_t>(++leads);
        }
    }
    rows.assign((leads + 1) * 256, 0);

    // Every candidate pair, and its Unicode form.
    Buffer<char> pairs;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (page.leadRow[lead] == 0) continue;
        for (unsigned trail = 0; trail < 256; ++trail) {
            if (!isCandidateTrail(trail)) continue;
            pairs.push_back(static_cast<char>(lead));
            pairs.push_back(static_cast<char>(trail));
        }
    }
    const std::size_t pairCount = pairs.size() / 2;
    Buffer<wchar_t> units(pairCount);
    if (pairCount > 0) convertPairs(codePage, pairs.data(), units.data(), 0, pairCount);

    // The characters' upper-case forms, and those forms back in bytes.
    Buffer<std::size_t> characters;  // positions of the pairs that are characters
    Buffer<wchar_t> valid;
    for (std::size_t i = 0; i < pairCount; ++i) {
        if (units[i] == 0) continue;
        characters.push_back(i);
        valid.push_back(units[i]);
    }
    const int n = static_cast<int>(valid.size());
    Buffer<wchar_t> upper(valid.size());
    Buffer<char> back(2 * valid.size() + 2);
    int backBytes = 0;
    if (n > 0) {
        if (LCMapStringW(localeOfCodePage(codePage), LCMAP_UPPERCASE, valid.data(), n, upper.data(), n) !=
            n) {
            upper = valid;  // no case mapping: every character keeps its own form
        }
        backBytes = WideCharToMultiByte(codePage, 0, upper.data(), n, back.data(),
                                        static_cast<int>(back.size()), nullptr, nullptr);
    }
    // The Unicode form of each single byte, for the round trip of forms that are one byte.
    char bytes[256];
    wchar_t byteUnits[256] = {};
    int singles = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (page.leadRow[byte] == 0) bytes[singles++] = static_cast<char>(byte);
    }
    MultiByteToWideChar(codePage, 0, bytes, singles, byteUnits, singles);
    wchar_t unitOfByte[256] = {};
    for (int i = 0; i < singles; ++i) unitOfByte[static_cast<unsigned char>(bytes[i])] = byteUnits[i];

    // Each form in `back` takes two bytes when it starts with a lead byte, else one.
    std::size_t pos = 0;
    for (std::size_t c = 0; c < characters.size(); ++c) {
        const std::size_t i = characters[c];
        const auto lead = static_cast<unsigned char>(pairs[2 * i]);
        const auto trail = static_cast<unsigned char>(pairs[2 * i + 1]);
        const auto own = static_cast<std::uint16_t>(lead << 8 | trail);
        std::uint16_t form = own;
        if (pos < static_cast<std::size_t>(backBytes)) {
            const auto first = static_cast<unsigned char>(back[pos]);
            if (page.leadRow[first] == 0) {
                if (unitOfByte[first] == upper[c]) form = first;
                pos += 1;
            } else if (pos + 1 < static_cast<std::size_t>(backBytes)) {
                const auto second = static_cast<unsigned char>(back[pos + 1]);
                if (isCandidateTrail(second) &&
                    units[candidateIndex(page.leadRow[first], second)] == upper[c]) {
                    form = static_cast<std::uint16_t>(first << 8 | second);
                }
                pos += 2;
            } else {
                pos = static_cast<std::size_t>(backBytes);
            }
        }
        rows[page.leadRow[lead] << 8 | trail] = form;
    }
}

}  // namespace

void prepareBlockAllocator() noexcept { processHeap = GetProcessHeap(); }

void prepareAnsiCodePage() {
    if (ansi.number != 0) return;
    const UINT codePage = GetACP();
    CodePage page;
    page.number = codePage;
    CPINFO info{};
    // UTF-8 and the single-byte code pages take the single-byte rule.
    if (GetCPInfo(codePage, &info) == FALSE || info.MaxCharSize != 2) {
        ansi = page;
        return;
    }
    page.doubleByte = true;
    Buffer<std::uint16_t> rows;
    fillDoubleByteCodePage(codePage, info, page, rows);
    // The record keeps the rows' block until releaseAnsiCodePage.
    auto* kept = static_cast<std::uint16_t*>(allocateBlock(rows.size() * sizeof(std::uint16_t)));
    std::memcpy(kept, rows.data(), rows.size() * sizeof(std::uint16_t));
    page.pairUpper = kept;
    ansi = page;
}

void releaseAnsiCodePage() noexcept {
    releaseBlock(const_cast<std::uint16_t*>(ansi.pairUpper));
    ansi = CodePage();
}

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
                       std::size_t bufferSize) {
    const auto size = static_cast<DWORD>(bufferSize > MAXDWORD ? MAXDWORD : bufferSize);
    GetPrivateProfileStringA(section, key, nullptr, buffer, size, path);
}

const CodePage& ansiCodePage() noexcept { return ansi; }

void queryModuleFileName(char* buffer, std::size_t size) noexcept {
    const HMODULE module = GetModuleHandleA(kModuleFileName.data());
    GetModuleFileNameA(module, buffer, static_cast<DWORD>(size > MAXDWORD ? MAXDWORD : size));
}

}  // namespace quorvane::platform
