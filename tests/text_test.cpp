// tests/text_test.cpp -- leftBytes / rightBytes cuts and Text ownership.
#include "policy/text.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// A number of bytes to take from the left and from the right of text, with the expected result of
// each cut.
struct CutCase {
    const char* name;
    std::string_view text;
    std::int32_t count;
    std::string_view left, right;
};

// Counts of zero or below give empty results, and counts past the end give the whole text, up to
// INT32_MAX. Count 3 on ab followed by the pair B0 A1 keeps the lead byte alone on the left,
// because the pair is not kept whole.
const CutCase kCutCases[] = {
    {"negative count", "abc", -1, "", ""},
    {"zero count", "abc", 0, "", ""},
    {"shorter than text", "abcd", 2, "ab", "cd"},
    {"equal to text", "abc", 3, "abc", "abc"},
    {"longer than text", "abc", 4, "abc", "abc"},
    {"empty text", "", 5, "", ""},
    {"cut inside a two-byte character", "ab\xB0\xA1", 3, "ab\xB0", "b\xB0\xA1"},
    {"largest count", "abc", INT32_MAX, "abc", "abc"},
};

TEST(TextCuts, CountBytesNotCharacters) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        // The owning copies and the views must cut alike.
        EXPECT_EQ(leftBytes(c.text, c.count).view(), c.left);
        EXPECT_EQ(rightBytes(c.text, c.count).view(), c.right);
        EXPECT_EQ(leftView(c.text, c.count), c.left);
        EXPECT_EQ(rightView(c.text, c.count), c.right);
    }
}

// A Text never given a block and one with a block of size zero both read as empty, and cString
// gives an empty string for either.
TEST(Text, EmptyTextWithOrWithoutBlockIsTheSame) {
    const Text none;
    const Text zeroOnly = Text::withSize(0);
    EXPECT_FALSE(none.holdsBlock());
    EXPECT_TRUE(zeroOnly.holdsBlock());
    EXPECT_TRUE(none.empty() && zeroOnly.empty());
    EXPECT_STREQ(none.cString(), "");
    EXPECT_STREQ(zeroOnly.cString(), "");
}

// Capacity 3 is only a start: the fourth append still lands, and a list made without storage takes
// it on its first append.
TEST(TextList, KeepsOrderEmptiesAndDuplicatesAndGrowsPastItsCapacity) {
    TextList list = TextList::withCapacity(3);
    list.append(Text("x"));
    list.append(Text());
    list.append(Text("x"));
    list.append(Text("beyond capacity"));
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].view(), "x");
    EXPECT_TRUE(list[1].empty());
    EXPECT_EQ(list[2].view(), "x");
    EXPECT_EQ(list[3].view(), "beyond capacity");

    TextList notYetMade;
    notYetMade.append(Text("first"));
    ASSERT_EQ(notYetMade.size(), 1);
    EXPECT_EQ(notYetMade[0].view(), "first");
}

// exists tells a list with storage for zero entries from one never made, and release takes it back
// to never made.
TEST(TextList, AnEmptyListStillExists) {
    TextList notYetMade;
    TextList empty = TextList::withCapacity(0);
    EXPECT_FALSE(notYetMade.exists());
    EXPECT_TRUE(empty.exists());
    EXPECT_EQ(empty.size(), 0);
    empty.release();
    EXPECT_FALSE(empty.exists());
}

}  // namespace
}  // namespace quorvane
