// tests/cp936_test.cpp -- the code page 936 table: validity, Unicode forms both ways, upper case.
#include "policy/cp936.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvane {
namespace {

// The lead byte goes in the high byte. For example, code(0xB0, 0xA1) == 0xB0A1, which matches the
// table rows written as four hex digits.
constexpr std::uint16_t code(unsigned lead, unsigned trail) {
    return static_cast<std::uint16_t>(lead << 8 | trail);
}

// Calls f for all 65536 byte pairs, stopping after the lead byte of a fatal failure.
template <class F>
void forEveryByteOfTwo(F f) {
    // An ASSERT inside f returns only from f, so the inner loop always finishes its 256 trails.
    // This check is what ends the walk.
    for (unsigned lead = 0; lead < 256 && !::testing::Test::HasFatalFailure(); ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            f(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        }
    }
}

TEST(Cp936Validity, LeadAndTrailBoundaries) {
    struct Row {
        unsigned byte;
        bool lead, trail;
    };
    // Lead bytes run from 81 to FE. Trail bytes run from 40 to 7E and from 80 to FE. Both 7F and
    // FF are rejected in either position.
    const Row rows[] = {
        {0x00, false, false}, {0x3F, false, false}, {0x40, false, true},
        {0x7E, false, true},  {0x7F, false, false}, {0x80, false, true},
        {0x81, true, true},   {0xFE, true, true},   {0xFF, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.byte);
        const auto b = static_cast<unsigned char>(r.byte);
        EXPECT_EQ(isCp936LeadByte(b), r.lead);
        // The trail rule is checked at both ends of the lead range, 0x81 and 0xFE.
        EXPECT_EQ(isCp936Pair(0x81, b), r.trail);
        EXPECT_EQ(isCp936Pair(0xFE, b), r.trail);
        // Both lookups return 0 for a pair that is not a character, so a nonzero result shows that
        // the pair is valid.
        EXPECT_EQ(cp936PairToUnicode(0xB0, b) != 0, r.trail);
        EXPECT_EQ(cp936UpperPair(0xB0, b) != 0, r.trail);
        EXPECT_FALSE(isCp936Pair(0x80, b));  // 0x80 and 0xFF lead nothing
        EXPECT_FALSE(isCp936Pair(0xFF, b));
    }
}

TEST(Cp936Validity, ThePairRuleDecidesEveryLookup) {
    int pairs = 0;
    forEveryByteOfTwo([&](unsigned char lead, unsigned char trail) {
        const bool valid = isCp936Pair(lead, trail);
        pairs += valid;
        ASSERT_EQ(cp936PairToUnicode(lead, trail) != 0, valid) << std::hex << code(lead, trail);
        ASSERT_EQ(cp936UpperPair(lead, trail) != 0, valid) << std::hex << code(lead, trail);
    });
    // The count is 126 lead bytes (81..FE) times 190 trail bytes (63 from 40..7E plus 127 from
    // 80..FE), which is 23940 valid pairs.
    EXPECT_EQ(pairs, 126 * 190);
}

TEST(Cp936Unicode, KnownCharacters) {
    // Fixed points of the platform's table, including private-use codes that Python's gb18030
    // codec maps elsewhere (A2E3, A8BF, A989, FE51) and the first unit of each private area.
    struct Row {
        const char* name;
        std::uint16_t code;
        char16_t unit;
    };
    const Row rows[] = {
        {"first pair", 0x8140, 0x4E02},
        {"first GB2312 ideograph", 0xB0A1, 0x554A},
        {"section name, first", 0xC9E8, 0x8BBE},
        {"middle dot", 0xA1A4, 0x00B7},
        {"em dash", 0xA1AA, 0x2014},
        {"compatibility ideograph", 0xFE4F, 0xFA29},
        {"user area AAA1", 0xAAA1, 0xE000},
        {"user area F8A1", 0xF8A1, 0xE234},
        {"user area A140", 0xA140, 0xE4C6},
        {"first other unassigned", 0xA2AB, 0xE766},
        {"not the euro sign", 0xA2E3, 0xE76C},
        {"not U+01F9", 0xA8BF, 0xE7C8},
        {"not U+303E", 0xA989, 0xE7E7},
        {"not U+2E81", 0xFE50, 0xE815},
        {"FE51", 0xFE51, 0xE816},
        {"last unassigned", 0xFEA0, 0xE864},
        {"last pair", 0xFEFE, 0xE4C5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each code is split back into its two bytes. For example, 0xB0A1 gives lead B0 and trail
        // A1.
        EXPECT_EQ(cp936PairToUnicode(r.code >> 8, r.code & 0xFF), r.unit);
    }
}

TEST(Cp936Unicode, SingleBytes) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        // Bytes below 0x80 map to themselves. Byte 0x80 maps to U+20AC and 0xFF maps to U+F8F5.
        // Every byte from 81 to FE is a lead byte and maps to 0 on its own.
        const char16_t want = byte < 0x80 ? byte : byte == 0x80 ? 0x20AC : byte == 0xFF ? 0xF8F5 : 0;
        const char16_t unit = cp936ByteToUnicode(static_cast<unsigned char>(byte));
        EXPECT_EQ(unit, want);
        // Byte 0 also maps to unit 0, but it still encodes back. Only lead bytes are skipped.
        if (want == 0 && byte != 0) continue;  // a lead byte
        unsigned char out[2] = {0xAA, 0xAA};
        ASSERT_EQ(unicodeToCp936(unit, out), 1);
        EXPECT_EQ(out[0], byte);
    }
}

TEST(Cp936Unicode, EveryPairHasItsOwnUnitAndComesBack) {
    // owner records which pair first claimed each unit. A nonzero entry on a later pair means two
    // characters share one unit, so the mapping from pairs to units must be one-to-one.
    std::vector<std::uint16_t> owner(0x10000, 0);
    forEveryByteOfTwo([&](unsigned char lead, unsigned char trail) {
        if (!isCp936Pair(lead, trail)) return;
        const char16_t unit = cp936PairToUnicode(lead, trail);
        // No pair may decode to a surrogate half, because a lone surrogate is not a character of
        // its own.
        ASSERT_FALSE(unit >= 0xD800 && unit <= 0xDFFF) << std::hex << code(lead, trail);
        ASSERT_EQ(owner[unit], 0) << std::hex << code(lead, trail) << " shares " << owner[unit];
        owner[unit] = code(lead, trail);
        unsigned char out[2] = {0, 0};
        ASSERT_EQ(unicodeToCp936(unit, out), 2) << std::hex << code(lead, trail);
        ASSERT_EQ(code(out[0], out[1]), code(lead, trail));
    });
}

TEST(Cp936Unicode, EveryUnitEncodesOnlyToWhatDecodesBack) {
    int mapped = 0;
    for (unsigned u = 0; u < 0x10000; ++u) {
        const auto unit = static_cast<char16_t>(u);
        unsigned char out[2] = {0, 0};
        // A count of 1 must be a non-lead byte that decodes back to the unit, 2 must be a pair
        // that decodes back to the unit, and anything else must be exactly 0.
        const int count = unicodeToCp936(unit, out);
        mapped += count != 0;
        if (count == 1) {
            ASSERT_FALSE(isCp936LeadByte(out[0])) << std::hex << u;
            ASSERT_EQ(cp936ByteToUnicode(out[0]), unit) << std::hex << u;
        } else if (count == 2) {
            ASSERT_EQ(cp936PairToUnicode(out[0], out[1]), unit) << std::hex << u;
        } else {
            ASSERT_EQ(count, 0) << std::hex << u;
        }
    }
    // The expected total is 23940 pairs, plus 128 single bytes from 00 to 7F (byte 0 included),
    // plus the two units of 0x80 and 0xFF: 24070 units in all.
    EXPECT_EQ(mapped, 126 * 190 + 0x80 + 2);
}

TEST(Cp936Unicode, NoBestFitAndNoQuestionMark) {
    // U+00C0 has no character of its own; the platform's best fit would give A8A4.
    const char16_t units[] = {0x00C0, 0x0143, 0xFFFD, 0xD800, 0xDC00, 0xE865, 0xF8F4};
    for (const char16_t unit : units) {
        unsigned char out[2] = {0xAA, 0xAA};
        EXPECT_EQ(unicodeToCp936(unit, out), 0) << std::hex << static_cast<unsigned>(unit);
        // The 0xAA fill shows that a refused unit leaves the output buffer untouched, not half
        // written.
        EXPECT_EQ(out[0], 0xAA);
    }
}

TEST(Cp936Upper, ExactlyTheseCharactersChange) {
    struct Range {
        const char* name;
        std::uint16_t first, last, firstUpper;
    };
    const Range ranges[] = {
        {"small roman numerals", 0xA2A1, 0xA2AA, 0xA2F1},
        {"fullwidth Latin", 0xA3E1, 0xA3FA, 0xA3C1},
        {"Greek", 0xA6C1, 0xA6D8, 0xA6A1},
        {"Cyrillic", 0xA7D1, 0xA7F1, 0xA7A1},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        for (unsigned c = r.first; c <= r.last; ++c) {
            // Each lower-case character maps to the start of its upper range plus its offset. For
            // example, Greek A6C2 gives A6A1 + 1 = A6A2, and A6D8 gives A6B8.
            EXPECT_EQ(cp936UpperPair(c >> 8, c & 0xFF), r.firstUpper + (c - r.first)) << std::hex << c;
        }
    }

    int changed = 0;
    forEveryByteOfTwo([&](unsigned char lead, unsigned char trail) {
        const std::uint16_t upper = cp936UpperPair(lead, trail);
        // A result of 0 is an invalid pair, and a result equal to the pair is a character without
        // a case change. Neither counts.
        if (upper == 0 || upper == code(lead, trail)) return;
        ++changed;
        // The upper-case form is a character, is its own upper-case form and is never a single byte.
        ASSERT_TRUE(isCp936Pair(upper >> 8, upper & 0xFF)) << std::hex << code(lead, trail);
        // Upper-casing an upper-case form gives the same form again, so applying the fold twice
        // changes nothing more.
        ASSERT_EQ(cp936UpperPair(upper >> 8, upper & 0xFF), upper) << std::hex << code(lead, trail);
    });
    // The four ranges above hold 10 + 26 + 24 + 33 = 93 characters. Reaching exactly 93 over the
    // whole space shows that no other pair changes.
    EXPECT_EQ(changed, 93);
}

TEST(Cp936Upper, FormsCodePage936CannotHoldStayApart) {
    // Their Unicode upper-case forms (U+2C6D, U+0143, U+0147, U+A7AC, U+0100, U+00DC) are
    // not in code page 936: each keeps its own form instead of all becoming '?'.
    const std::uint16_t kept[] = {0xA8BB, 0xA8BD, 0xA8BE, 0xA8C0, 0xA8A1, 0xA8B9};
    for (const std::uint16_t c : kept) {
        // Each of these characters is its own upper-case form.
        EXPECT_EQ(cp936UpperPair(c >> 8, c & 0xFF), c) << std::hex << c;
    }
}

}  // namespace
}  // namespace quorvane
