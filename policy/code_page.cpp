// policy/code_page.cpp -- code page records and equalsIgnoreCase. Portable.
#include "policy/code_page.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorvane {
CodePage makeSingleByteCodePage(unsigned number) noexcept {
    CodePage page;
    page.number = number;
    return page;
}

const CodePage& codePage1252() noexcept {
    static const CodePage page = makeSingleByteCodePage(1252);
    return page;
}

namespace {

constexpr std::size_t kAllEqual = std::string_view::npos;

// The words of both texts at `at`: kAllEqual when they hold only bytes below 80 and are
// equal up to letter case, else where the byte loop is to look: their first difference,
// or `at` itself when a byte from 80 is there.
template <typename Word>
[[gnu::always_inline]] inline std::size_t compareAsciiWords(const char* a, const char* b,
                                                            std::size_t at) noexcept {
    constexpr Word kHighBits = static_cast<Word>(~Word{0}) / 0xFF * 0x80;
    Word x, y;
    std::memcpy(&x, a + at, sizeof x);
    std::memcpy(&y, b + at, sizeof y);
    if (((x | y) & kHighBits) != 0) return at;
    const Word differ = foldAsciiWord(x) ^ foldAsciiWord(y);
    if (differ == 0) return kAllEqual;
    const int bits =
        std::endian::native == std::endian::little ? std::countr_zero(differ) : std::countl_zero(differ);
    return at + static_cast<std::size_t>(bits / 8);
}

// How many leading bytes of both texts are known to be below 80 and equal up to letter
// case, compared a word at a time; the last word overlaps the one before, so from 4 bytes
// on no byte is left to the byte loop unless it differs or is from 80. Compared texts are
// mostly short entries against longer ones, cut at a mismatch that lands anywhere: one
// branch a word instead of one a byte.
[[gnu::always_inline]] inline std::size_t equalAsciiBytes(const char* a, const char* b,
                                                          std::size_t size) noexcept {
    if (size < 4) return 0;
    if (size < 8) {
        if (const std::size_t stop = compareAsciiWords<std::uint32_t>(a, b, 0); stop != kAllEqual)
            return stop;
        const std::size_t stop = compareAsciiWords<std::uint32_t>(a, b, size - 4);
        return stop != kAllEqual ? stop : size;
    }
    for (std::size_t next = 0;; next += 8) {
        const std::size_t at = next + 8 <= size ? next : size - 8;
        if (const std::size_t stop = compareAsciiWords<std::uint64_t>(a, b, at); stop != kAllEqual)
            return stop;
        if (at + 8 == size) return size;
    }
}

}  // namespace

bool detail::equalsIgnoreCaseRead(std::string_view a, std::string_view b, const CodePage& codePage) noexcept {
    if (!codePage.doubleByte) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = equalAsciiBytes(a.data(), b.data(), a.size()); i < a.size(); ++i) {
            if (asciiLower(static_cast<unsigned char>(a[i])) !=
                asciiLower(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
    // Bytes below 80 are single-byte characters in every double-byte code page, so while
    // both texts hold them they advance together, with no character reading.
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    std::size_t i = equalAsciiBytes(a.data(), b.data(), common);
    while (i < common && static_cast<unsigned char>(a[i]) < 0x80 && static_cast<unsigned char>(b[i]) < 0x80) {
        if (asciiLower(static_cast<unsigned char>(a[i])) != asciiLower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
        ++i;
    }
    std::size_t j = i;
    for (;;) {
        const int x = readFolded(a, i, codePage);
        const int y = readFolded(b, j, codePage);
        if (x == kNotACharacter || y == kNotACharacter || x != y) return false;
        if (x == kTextEnd) return true;
    }
}

}  // namespace quorvane
