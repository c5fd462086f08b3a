// policy/code_page.h -- the ANSI code page as data, and the case-insensitive comparison
// that follows it. Portable: Linux tests run the Windows rules of any code page given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvane {

// How one ANSI code page reads and folds characters. A plain record: whoever fills it owns
// the rows it points to.
struct CodePage {
    unsigned number = 0;
    bool doubleByte = false;
    // For each byte, 0 when it leads nothing, else its row in pairUpper (1, 2, ...): a
    // single-byte code page has no lead bytes.
    std::array<std::uint8_t, 256> leadRow{};
    // Double-byte code pages only: row 0 all zeros, then one row per lead byte holding the
    // upper-case form of (lead, trail) at [row << 8 | trail], as (lead << 8 | trail) again,
    // or as a single byte below 0x100 should a form be one; 0 where the pair is not a
    // character. Null for a single-byte code page.
    const std::uint16_t* pairUpper = nullptr;

    bool isLeadByte(unsigned char byte) const noexcept { return leadRow[byte] != 0; }
    // For a lead byte only.
    std::uint16_t upperPair(unsigned char lead, unsigned char trail) const noexcept {
        return pairUpper[leadRow[lead] << 8 | trail];
    }
};

// Code page 936 (Chinese, PRC) from the generated table in cp936.h; defined beside it, so
// that only programs that use it carry the table.
const CodePage& codePage936() noexcept;

// A single-byte code page: only the letters A..Z fold, whatever the number.
CodePage makeSingleByteCodePage(unsigned number) noexcept;
const CodePage& codePage1252() noexcept;

// A word of bytes below 80 with A..Z folded to a..z: a byte's own high bit says whether
// adding to it passed 'A' and did not pass 'Z', and no addition carries into the next byte.
template <typename Word>
constexpr Word foldAsciiWord(Word word) noexcept {
    constexpr Word kEveryByte = static_cast<Word>(~Word{0}) / 0xFF;
    constexpr Word kHighBits = kEveryByte * 0x80;
    const Word fromA = word + kEveryByte * (0x80 - 'A');
    const Word pastZ = word + kEveryByte * (0x7F - 'Z');
    return word | ((fromA & ~pastZ & kHighBits) >> 2);
}

namespace detail {

// equalsIgnoreCase for texts of any size and bytes.
bool equalsIgnoreCaseRead(std::string_view a, std::string_view b, const CodePage& codePage) noexcept;

}  // namespace detail

// Equality that ignores letter case. Double-byte: both texts are read as characters
// from the first byte; a lead byte at the very end takes no part; single bytes fold
// A..Z to a..z; a two-byte character compares by its upper-case form, and a pair that
// is not a character makes the texts differ. Single-byte: bytes, with A..Z folded.
// The views are texts: they hold no zero byte.
inline bool equalsIgnoreCase(std::string_view a, std::string_view b, const CodePage& codePage) noexcept {
    // A list entry of 4 to 8 bytes, such as a file name ending, against a cut of its size:
    // two overlapping 4-byte words decide when every byte is below 80 (single characters
    // in every code page), with no call.
    if (a.size() == b.size() && a.size() >= 4 && a.size() <= 8) {
        std::uint32_t a0, a1, b0, b1;
        std::memcpy(&a0, a.data(), 4);
        std::memcpy(&a1, a.data() + a.size() - 4, 4);
        std::memcpy(&b0, b.data(), 4);
        std::memcpy(&b1, b.data() + b.size() - 4, 4);
        if (((a0 | a1 | b0 | b1) & 0x80808080u) == 0) {
            return foldAsciiWord(a0) == foldAsciiWord(b0) && foldAsciiWord(a1) == foldAsciiWord(b1);
        }
    }
    return detail::equalsIgnoreCaseRead(a, b, codePage);
}

constexpr unsigned char asciiLower(unsigned char byte) noexcept {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// The value of a hexadecimal digit, either case; -1 for any other byte.
constexpr int hexValue(unsigned char byte) noexcept {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

constexpr int kTextEnd = -1;
constexpr int kNotACharacter = -2;

// Reads the character at `pos` as equalsIgnoreCase compares it and moves past it: a single
// byte folded to lower case, or a two-byte character's upper-case form. kTextEnd at the end
// of the text or at a lead byte that is its last byte (pos then moves to the end);
// kNotACharacter for a pair the code page does not hold.
inline int readFolded(std::string_view text, std::size_t& pos, const CodePage& codePage) noexcept {
    if (pos >= text.size()) return kTextEnd;
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (!codePage.isLeadByte(byte)) {
        ++pos;
        return asciiLower(byte);
    }
    if (pos + 1 >= text.size()) {
        pos = text.size();
        return kTextEnd;
    }
    const auto trail = static_cast<unsigned char>(text[pos + 1]);
    pos += 2;
    const std::uint16_t upper = codePage.upperPair(byte, trail);
    return upper == 0 ? kNotACharacter : upper;
}

}  // namespace quorvane
