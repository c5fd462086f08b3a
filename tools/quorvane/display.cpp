// tools/quorvane/display.cpp -- showCp936 and typedToCp936 over the code page 936 table.
#include "tools/quorvane/display.h"

#include <cstdio>

#include "policy/code_page.h"
#include "policy/cp936.h"
#include "tools/quorvane/utf8.h"

namespace quorvane::cli {
namespace {

// Covers the range U+E000 to U+F8FF. Bytes the code page table maps into this range are printed as
// \xNN escapes instead of as characters.
constexpr bool isPrivateUse(char16_t unit) noexcept { return unit >= 0xE000 && unit <= 0xF8FF; }

void appendEscape(std::string& out, unsigned char byte) {
    // Five bytes hold "\xNN" plus the terminating NUL; byte 0x1B, for example, becomes "\x1B".
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    out += escape;
}

}  // namespace

std::string showCp936(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        // Control bytes and DEL are escaped, and a backslash is doubled. The output uses the same
        // two escape forms typedToCp936 reads back.
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, byte);
            ++pos;
        } else if (byte == '\\') {
            out += "\\\\";
            ++pos;
        } else if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++pos;
        } else if (!isCp936LeadByte(byte)) {  // 0x80 and 0xFF stand alone
            const char16_t unit = cp936ByteToUnicode(byte);
            if (isPrivateUse(unit)) {
                appendEscape(out, byte);
            } else {
                appendUtf8(out, unit);
            }
            ++pos;
        } else {
            // A lead byte at the very end of the input is looked up with a trail of 0.
            const auto trail = pos + 1 < bytes.size() ? static_cast<unsigned char>(bytes[pos + 1]) : 0;
            const char16_t unit = cp936PairToUnicode(byte, trail);
            // When the pair has no character, only the lead byte is escaped. The following byte is
            // then read again on its own, so an ASCII byte after a stray lead byte still shows as
            // itself.
            if (unit == 0) {
                appendEscape(out, byte);  // the next byte gets its own turn
                ++pos;
                continue;
            }
            if (isPrivateUse(unit)) {
                appendEscape(out, byte);
                appendEscape(out, trail);
            } else {
                appendUtf8(out, unit);
            }
            pos += 2;
        }
    }
    return out;
}

bool typedToCp936(std::string_view typed, std::string& bytes, std::string& error) {
    bytes.clear();
    std::size_t pos = 0;
    while (pos < typed.size()) {
        if (typed[pos] == '\\') {
            if (typed.substr(pos, 2) == "\\\\") {
                bytes.push_back('\\');
                pos += 2;
                continue;
            }
            // An escape needs four characters, a backslash, x and two hex digits, all inside the
            // input. So "\x4" at the end, or "\q", is an error.
            const int high = pos + 3 < typed.size() && typed[pos + 1] == 'x'
                                 ? hexValue(static_cast<unsigned char>(typed[pos + 2]))
                                 : -1;
            const int low = high >= 0 ? hexValue(static_cast<unsigned char>(typed[pos + 3])) : -1;
            if (low < 0) {
                error = "unknown escape at \"" + std::string(typed.substr(pos, 4)) +
                        "\": write \\xNN for a byte and \\\\ for a backslash";
                return false;
            }
            // The two digits form one byte: "\x8F" gives 8 * 16 + 15 = 143.
            bytes.push_back(static_cast<char>(high << 4 | low));
            pos += 4;
            continue;
        }
        char32_t codePoint = 0;
        std::size_t length = 0;
        if (!decodeUtf8(typed, pos, codePoint, length)) {
            error = "not UTF-8 text: byte " + std::to_string(pos + 1) + " cannot start a character";
            return false;
        }
        unsigned char out[2];
        // Code points above U+FFFF are rejected without a lookup, since the conversion takes a
        // single 16-bit unit.
        const int size = codePoint <= 0xFFFF ? unicodeToCp936(static_cast<char16_t>(codePoint), out) : 0;
        if (size == 0) {
            error = "\"" + std::string(typed.substr(pos, length)) + "\" (" + codePointName(codePoint) +
                    ") has no code page 936 form";
            return false;
        }
        // unicodeToCp936 reports 1 or 2 bytes written. Both the one-byte and the two-byte forms
        // are appended from `out`.
        bytes.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(size));
        pos += length;
    }
    return true;
}

std::string codePointName(char32_t codePoint) {
    char name[16];
    // Prints at least four hex digits: 0xE9 gives "U+00E9" and 0x1F600 gives "U+1F600".
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

}  // namespace quorvane::cli
