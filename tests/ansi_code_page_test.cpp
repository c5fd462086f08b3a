// tests/ansi_code_page_test.cpp -- the record of a double-byte code page made from the
// platform's conversions, over a small code page of the test's own. The Windows build runs
// the same rule on the platform's code page 936 (tests/windows/cp936_platform_check).
#include "policy/ansi_code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "platform/platform.h"

namespace quorvane {
namespace {

// Lead bytes 81 and 82. The characters below, and nothing else, are pairs; single bytes
// below 80 are themselves in Unicode, C9 is U+00C9, 80 is U+20AC, the others private use.
const std::map<std::uint16_t, char16_t> kPairs = {
    {0x8141, u'\u0100'},  // A with macron
    {0x8161, u'\u0101'},  // a with macron: upper case is the pair 81 41
    {0x8162, u'\u0103'},  // a with breve: upper case U+0102 comes back as 81 41
    {0x8163, u'\uFF41'},  // fullwidth a: upper case U+FF21 comes back as the look-alike 'A'
    {0x8164, u'\u00E9'},  // e acute: upper case is the single byte C9
    {0x8280, u'\u0430'},  // Cyrillic a: upper case is the pair 82 81
    {0x8281, u'\u0410'},  // Cyrillic A
    {0x82FE, u'\u4E00'},  // an ideograph: no case
};

const std::map<char16_t, char16_t> kUpper = {
    {u'\u0101', u'\u0100'}, {u'\u0103', u'\u0102'}, {u'\uFF41', u'\uFF21'},
    {u'\u00E9', u'\u00C9'}, {u'\u0430', u'\u0410'},
};

bool caseMappingWorks = true;

bool isLead(unsigned char byte) { return byte == 0x81 || byte == 0x82; }

char16_t unitOfByte(unsigned char byte) {
    if (byte == 0xC9) return u'\u00C9';
    if (byte == 0x80) return u'\u20AC';
    return byte < 0x80 ? byte : static_cast<char16_t>(0xF700 + byte);  // private use
}

int toUnicode(unsigned /*codePage*/, bool strict, const char* bytes, int byteCount, char16_t* units,
              int unitCount) noexcept {
    int written = 0;
    for (int i = 0; i < byteCount; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char16_t unit = unitOfByte(byte);
        if (isLead(byte)) {
            const auto found = i + 1 < byteCount ? kPairs.find(static_cast<std::uint16_t>(
                                                       byte << 8 | static_cast<unsigned char>(bytes[i + 1])))
                                                 : kPairs.end();
            if (found == kPairs.end() && strict) return 0;
            unit = found == kPairs.end() ? u'?' : found->second;
            ++i;
        }
        if (written == unitCount) return 0;
        units[written++] = unit;
    }
    return written;
}

int toUpperCase(unsigned /*codePage*/, const char16_t* units, int count, char16_t* upper) noexcept {
    if (!caseMappingWorks) return 0;
    for (int i = 0; i < count; ++i) {
        const auto found = kUpper.find(units[i]);
        upper[i] = found == kUpper.end() ? units[i] : found->second;
    }
    return count;
}

int fromUnicode(unsigned /*codePage*/, const char16_t* units, int count, char* bytes,
                int byteCount) noexcept {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        unsigned form = '?';
        for (const auto& [pair, unit] : kPairs) {
            if (unit == units[i]) form = pair;
        }
        for (unsigned byte = 1; byte < 256; ++byte) {
            if (!isLead(static_cast<unsigned char>(byte)) &&
                unitOfByte(static_cast<unsigned char>(byte)) == units[i])
                form = byte;
        }
        if (units[i] == u'\uFF21') form = 'A';     // the platform's best fit
        if (units[i] == u'\u0102') form = 0x8141;  // and another, to a pair
        const int size = form > 0xFF ? 2 : 1;
        if (written + size > byteCount) return 0;
        if (size == 2) bytes[written++] = static_cast<char>(form >> 8);
        bytes[written++] = static_cast<char>(form & 0xFF);
    }
    return written;
}

constexpr CodePageConversions kConversions{toUnicode, toUpperCase, fromUnicode};
constexpr unsigned char kLeadRanges[12] = {0x81, 0x82};

// The record and its rows, given back at the end.
struct Made {
    Made() : page(makeDoubleByteCodePage(50001, kLeadRanges, sizeof kLeadRanges, kConversions)) {}
    ~Made() { platform::releaseBlock(const_cast<std::uint16_t*>(page.pairUpper)); }
    Made(const Made&) = delete;
    Made& operator=(const Made&) = delete;
    CodePage page;
};

struct FormCase {
    const char* name;
    unsigned char lead, trail;
    std::uint16_t want;  // with the platform's case mapping
    std::uint16_t wantWithoutCaseMapping;
};
const FormCase kFormCases[] = {
    {"lower case, upper-case form a pair", 0x81, 0x61, 0x8141, 0x8161},
    {"upper case keeps its own form", 0x81, 0x41, 0x8141, 0x8141},
    {"upper-case form given as a look-alike pair", 0x81, 0x62, 0x8162, 0x8162},
    {"upper-case form given as a look-alike byte", 0x81, 0x63, 0x8163, 0x8163},
    {"upper-case form a single byte", 0x81, 0x64, 0x00C9, 0x8164},
    {"second lead byte's row", 0x82, 0x80, 0x8281, 0x8280},
    {"character without case", 0x82, 0xFE, 0x82FE, 0x82FE},
    {"pair the platform refuses", 0x82, 0x40, 0, 0},
    {"second byte 7F is never a trail", 0x81, 0x7F, 0, 0},
    {"second byte below 40 is never a trail", 0x81, 0x30, 0, 0},
};

TEST(MakeDoubleByteCodePage, TakesAnUpperCaseFormOnlyWhenItComesBackExactly) {
    for (const bool mapping : {true, false}) {
        caseMappingWorks = mapping;
        const Made made;
        EXPECT_EQ(made.page.number, 50001u);
        EXPECT_TRUE(made.page.doubleByte);
        for (unsigned byte = 0; byte < 256; ++byte) {
            EXPECT_EQ(made.page.isLeadByte(static_cast<unsigned char>(byte)),
                      isLead(static_cast<unsigned char>(byte)))
                << "byte " << byte;
        }
        for (const FormCase& c : kFormCases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(made.page.upperPair(c.lead, c.trail), mapping ? c.want : c.wantWithoutCaseMapping)
                << "with case mapping: " << mapping;
        }
    }
    caseMappingWorks = true;
}

TEST(MakeDoubleByteCodePage, ComparesAsThePlatformCasesThem) {
    const Made made;
    EXPECT_TRUE(equalsIgnoreCase("x\x81\x61", "X\x81\x41", made.page));
    EXPECT_TRUE(equalsIgnoreCase("\x82\x80", "\x82\x81", made.page));
    EXPECT_FALSE(equalsIgnoreCase("\x81\x62", "\x81\x61", made.page));
    EXPECT_FALSE(equalsIgnoreCase("\x81\x63", "A", made.page)) << "a look-alike is another character";
}

}  // namespace
}  // namespace quorvane
