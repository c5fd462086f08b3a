// policy/ansi_code_page.cpp -- the record of a double-byte code page, made from the
// platform's conversions. Portable.
#include "policy/ansi_code_page.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "policy/block_allocator.h"

namespace quorvane {
namespace {

template <typename T>
using Buffer = std::vector<T, BlockAllocator<T>>;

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
void convertPairs(const CodePageConversions& convert, unsigned number, const char* pairs, char16_t* units,
                  std::size_t first, std::size_t count) {
    const int converted = convert.toUnicode(number, true, pairs + 2 * first, static_cast<int>(2 * count),
                                            units + first, static_cast<int>(count));
    if (converted == static_cast<int>(count)) return;
    if (count == 1) {
        units[first] = 0;
        return;
    }
    convertPairs(convert, number, pairs, units, first, count / 2);
    convertPairs(convert, number, pairs, units, first + count / 2, count - count / 2);
}

// The lead bytes from the ranges, then the upper-case form of every character from three
// whole-buffer calls (to Unicode, upper case, back to bytes), each checked by its round trip.
void fillDoubleByteRows(unsigned number, const unsigned char* leadByteRanges, std::size_t rangeBytes,
                        const CodePageConversions& convert, CodePage& page, Buffer<std::uint16_t>& rows) {
    unsigned leads = 0;
    for (std::size_t range = 0; range + 1 < rangeBytes && leadByteRanges[range] != 0; range += 2) {
        for (unsigned lead = leadByteRanges[range]; lead <= leadByteRanges[range + 1] && lead < 256; ++lead) {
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
    Buffer<char16_t> units(pairCount);
    if (pairCount > 0) convertPairs(convert, number, pairs.data(), units.data(), 0, pairCount);

    // The characters' upper-case forms, and those forms back in bytes.
    Buffer<std::size_t> characters;  // positions of the pairs that are characters
    Buffer<char16_t> valid;
    for (std::size_t i = 0; i < pairCount; ++i) {
        if (units[i] == 0) continue;
        characters.push_back(i);
        valid.push_back(units[i]);
    }
    const int n = static_cast<int>(valid.size());
    Buffer<char16_t> upper(valid.size());
    Buffer<char> back(2 * valid.size() + 2);
    int backBytes = 0;
    if (n > 0) {
        if (convert.toUpperCase(number, valid.data(), n, upper.data()) != n) {
            upper = valid;  // no case mapping: every character keeps its own form
        }
        backBytes = convert.fromUnicode(number, upper.data(), n, back.data(), static_cast<int>(back.size()));
    }
    // The Unicode form of each single byte, for the round trip of forms that are one byte.
    char bytes[256];
    char16_t byteUnits[256] = {};
    int singles = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        if (page.leadRow[byte] == 0) bytes[singles++] = static_cast<char>(byte);
    }
    convert.toUnicode(number, false, bytes, singles, byteUnits, singles);
    char16_t unitOfByte[256] = {};
    for (int i = 0; i < singles; ++i) unitOfByte[static_cast<unsigned char>(bytes[i])] = byteUnits[i];

    // Each form in `back` takes two bytes when it starts with a lead byte, else one. A form
    // is taken only when it converts back to exactly the upper-case unit.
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

CodePage makeDoubleByteCodePage(unsigned number, const unsigned char* leadByteRanges, std::size_t rangeBytes,
                                const CodePageConversions& convert) {
    CodePage page;
    page.number = number;
    page.doubleByte = true;
    Buffer<std::uint16_t> rows;
    fillDoubleByteRows(number, leadByteRanges, rangeBytes, convert, page, rows);
    // The record keeps the rows' block until its holder releases it.
    auto* kept = static_cast<std::uint16_t*>(platform::allocateBlock(rows.size() * sizeof(std::uint16_t)));
    std::memcpy(kept, rows.data(), rows.size() * sizeof(std::uint16_t));
    page.pairUpper = kept;
    return page;
}

}  // namespace quorvane
