// tests/code_page_test.cpp -- equalsIgnoreCase under a double-byte and a single-byte code page.
#include "policy/code_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace quorvane {
namespace {

struct EqualsCase {
    const char* name;
    std::string_view a, b;
    bool under936, under1252;
};

const EqualsCase kEqualsCases[] = {
    {"identical ASCII", "abc", "abc", true, true},
    {"ASCII letters differ in case", "HTTP://Ours/", "http://ours/", true, true},
    {"empty texts", "", "", true, true},
    {"one empty", "", "a", false, false},
    {"different lengths", "abc", "ab", false, false},
    {"A folds to a", "A", "a", true, true},
    {"Z folds to z", "Z", "z", true, true},
    {"@ before A does not fold", "@", "`", false, false},
    {"[ after Z does not fold", "[", "{", false, false},
    {"lone lead byte at the end takes no part", "ab\xB0", "ab", true, false},
    {"both end in a lone lead byte", "ab\xB0", "ab\xC1", true, false},
    {"same two-byte character", "\xB0\xA1", "\xB0\xA1", true, true},
    {"invalid pair never equals itself", "\x81\x30", "\x81\x30", false, true},
    {"invalid pair after a mismatch", "a\x81\x30", "b\x81\x30", false, false},
    {"trail byte is not upper-cased alone", "\x81\x61", "\x81\x41", false, true},
    {"fullwidth a equals fullwidth A", "\xA3\xE1", "\xA3\xC1", true, false},
    {"Greek alpha equals capital Alpha", "\xA6\xC1", "\xA6\xA1", true, false},
    {"Cyrillic a equals capital A", "\xA7\xD1", "\xA7\xA1", true, false},
    {"small roman numeral one equals capital", "\xA2\xA1", "\xA2\xF1", true, false},
    {"pinyin with tone keeps its own form", "\xA8\xA1", "\xA8\xA2", false, false},
    {"forms that cannot convert back stay apart", "\xA8\xBB", "\xA8\xBD", false, false},
    {"such a form never equals a question mark", "\xA8\xBB", "?", false, false},
    {"bytes above 7F never fold; alone, lead bytes vanish", "\xE0", "\xC0", true, false},
    {"trail byte folds only in a single-byte code page", "\xB0\x41", "\xB0\x61", false, true},
    {"@ after a byte above 7F, in a word, does not fold", "abcde\xC1@f", "abcde\xC1`f", false, false},
    {"8 bytes ending in lone lead bytes", "ABCDEFG\xB0", "abcdefg\xC1", true, false},
    {"a word of letters then a pair", "ABCDEFGH\xA3\xE1", "abcdefgh\xA3\xC1", true, false},
};

TEST(EqualsIgnoreCase, FollowsTheCodePage) {
    for (const EqualsCase& c : kEqualsCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(equalsIgnoreCase(c.a, c.b, codePage936()), c.under936);
        EXPECT_EQ(equalsIgnoreCase(c.b, c.a, codePage936()), c.under936) << "not symmetric";
        EXPECT_EQ(equalsIgnoreCase(c.a, c.b, codePage1252()), c.under1252);
    }
}

TEST(EqualsIgnoreCase, EverySingleByteAgainstTheCLocalesFold) {
    // The single-byte space: only A..Z fold, under either kind of code page. The C locale's
    // tolower is the expectation, independent of the product's own folding. Each pair is
    // tried alone and at places in longer texts, where the comparison goes a word at a
    // time, among letters of the same case and of opposite cases, in texts on either side of
    // the word sizes. Under 936 a byte from 81 leads a pair, so that code page stops at 80.
    struct Around {
        std::string a, b;
    };
    const Around arounds[] = {{" ", " "},
                              {"ABCD", "ABCD"},
                              {"ABCD", "abcd"},
                              {"ABCDE", "ABCDE"},
                              {"ABCDE", "abcde"},
                              {"ABCDEFGH", "ABCDEFGH"},
                              {"ABCDEFGH", "abcdefgh"},
                              {"ABCDEFGHI", "ABCDEFGHI"},
                              {"ABCDEFGHI", "abcdefghi"},
                              {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS"},
                              {"ABCDEFGHIJKLMNOPQRS", "abcdefghijklmnopqrs"}};
    for (const Around& around : arounds) {
        for (std::size_t at = 0; at < around.a.size(); ++at) {
            for (int x = 1; x < 0x100; ++x) {
                for (int y = 1; y < 0x100; ++y) {
                    std::string a = around.a, b = around.b;
                    a[at] = static_cast<char>(x);
                    b[at] = static_cast<char>(y);
                    const bool want = x < 0x80 && y < 0x80 ? std::tolower(x) == std::tolower(y) : x == y;
                    if (x < 0x81 && y < 0x81) {
                        ASSERT_EQ(equalsIgnoreCase(a, b, codePage936()), want)
                            << x << " " << y << " at " << at;
                    }
                    ASSERT_EQ(equalsIgnoreCase(a, b, codePage1252()), want) << x << " " << y << " at " << at;
                }
            }
        }
    }
}

TEST(EqualsIgnoreCase, ALetterAfterALeadByteIsATrailByteAnywhereInAWord) {
    // "\x81C" is one character under 936, and its trail byte does not fold.
    for (std::size_t size = 2; size <= 19; ++size) {
        for (std::size_t at = 0; at + 1 < size; ++at) {
            std::string a = std::string("ABCDEFGHIJKLMNOPQRS").substr(0, size);
            std::string b = std::string("abcdefghijklmnopqrs").substr(0, size);
            a[at] = b[at] = '\x81';
            EXPECT_FALSE(equalsIgnoreCase(a, b, codePage936())) << size << " " << at;
            EXPECT_TRUE(equalsIgnoreCase(a, b, codePage1252())) << size << " " << at;
        }
    }
}

TEST(EqualsIgnoreCase, ReadsNoByteBeyondEitherText) {
    // Each text alone in a block of its exact size, so that the address sanitizer sees a
    // word read past the end, for every length around the word sizes.
    const std::string letters = "AbCdEfGhIjKlMnOpQrStU";
    for (std::size_t m = 0; m <= letters.size(); ++m) {
        for (std::size_t n = 0; n <= letters.size(); ++n) {
            std::vector<char> a(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(m));
            std::vector<char> b(n);
            for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<char>(std::tolower(letters[i]));
            const std::string_view x(a.data(), a.size()), y(b.data(), b.size());
            EXPECT_EQ(equalsIgnoreCase(x, y, codePage936()), m == n) << m << " " << n;
            EXPECT_EQ(equalsIgnoreCase(x, y, codePage1252()), m == n) << m << " " << n;
        }
    }
}

}  // namespace
}  // namespace quorvane
