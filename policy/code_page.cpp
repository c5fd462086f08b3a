// policy/code_page.cpp -- code page records and equalsIgnoreCase. Portable.
#include "policy/code_page.h"

#include <cstddef>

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

bool equalsIgnoreCase(std::string_view a, std::string_view b, const CodePage& codePage) noexcept {
    if (!codePage.doubleByte) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (asciiLower(static_cast<unsigned char>(a[i])) !=
                asciiLower(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }
    // Bytes below 80 are single-byte characters in every double-byte code page, so while
    // both texts hold them they advance together, with no character reading.
    std::size_t i = 0;
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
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
