// tests/top_counter_test.cpp -- replay's space-saving tables: exact while they hold every
// text, and afterwards never below a text's true count nor above it by more than they say,
// also after merging the tables that workers filled.
#include "tools/quorvane/replay/top_counter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace quorvane::cli {
namespace {

using Truth = std::map<std::string, std::uint64_t>;

// Every entry's count brackets the true count, and the largest true counts are listed.
void expectBounds(const TopCounter& table, const Truth& truth, std::size_t shown) {
    const std::vector<TopCounter::Entry> entries = table.top(shown);
    for (const TopCounter::Entry& entry : entries) {
        SCOPED_TRACE(entry.text);
        // A listed text that the stream never had has a true count of zero.
        const std::uint64_t real = truth.count(entry.text) != 0 ? truth.at(entry.text) : 0;
        // The count may exceed the truth, but by no more than the overcount, and never falls below
        // it.
        EXPECT_GE(entry.count, real);
        EXPECT_LE(entry.count - entry.overcount, real);
        // Before the table overflows, no slot has been taken over, so every count is exact.
        if (!table.overflowed()) {
            EXPECT_EQ(entry.overcount, 0u);
        }
    }
    // top lists entries by count, largest first.
    for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_GE(entries[i - 1].count, entries[i].count);
}

// A skewed stream: text k comes about 1/k as often, so the head is clear and the tail long.
std::vector<std::string> stream(std::size_t length, std::size_t distinct, unsigned seed) {
    // Each call uses its own seed, so the two streams of a merge case differ, and a run of one
    // build repeats them.
    std::mt19937 random(seed);
    std::vector<double> weights;
    // Index k-1 gets weight 1/k, so index 0 and with it /img/0.jpg is the most frequent text.
    for (std::size_t k = 1; k <= distinct; ++k) weights.push_back(1.0 / double(k));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < length; ++i) texts.push_back("/img/" + std::to_string(pick(random)) + ".jpg");
    return texts;
}

// 3000 distinct texts fit in 4096 slots, so nothing is evicted and the top counts equal the truth.
TEST(TopCounter, CountsExactlyWhileEveryTextHasASlot) {
    TopCounter table(4096);
    Truth truth;
    for (const std::string& text : stream(20000, 3000, 1)) {
        table.add(text);
        ++truth[text];
    }
    EXPECT_FALSE(table.overflowed());
    const std::vector<TopCounter::Entry> top = table.top(5);
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0].text, "/img/0.jpg");
    for (const TopCounter::Entry& entry : top) EXPECT_EQ(entry.count, truth[entry.text]);
    expectBounds(table, truth, 4096);
}

// 50000 distinct texts overflow 4096 slots, yet the three most frequent still come out first, and
// every count stays within its overcount.
TEST(TopCounter, FullTableKeepsTheHeadAndBoundsEveryCount) {
    TopCounter table(4096);
    Truth truth;
    for (const std::string& text : stream(200000, 50000, 2)) {
        table.add(text);
        ++truth[text];
    }
    EXPECT_TRUE(table.overflowed());
    const std::vector<TopCounter::Entry> top = table.top(3);
    EXPECT_EQ(top[0].text, "/img/0.jpg");
    EXPECT_EQ(top[1].text, "/img/1.jpg");
    EXPECT_EQ(top[2].text, "/img/2.jpg");
    expectBounds(table, truth, 4096);
}

// Two texts share their first kKeptBytes plus 10 bytes and differ only in the last one. They stay
// two entries with counts 2 and 1, and the listed text is cut to kKeptBytes and flagged.
TEST(TopCounter, LongTextsAreToldApartByAllTheirBytes) {
    TopCounter table(4096);
    const std::string head(TopCounter::kKeptBytes + 10, 'a');
    table.add(head + "1");
    table.add(head + "2");
    table.add(head + "1");
    const std::vector<TopCounter::Entry> top = table.top(5);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].count, 2u);
    EXPECT_TRUE(top[0].cut);
    EXPECT_EQ(top[0].text.size(), TopCounter::kKeptBytes);
}

TEST(TopCounter, MergedTablesBoundTheCountsOfBothStreams) {
    struct MergeCase {
        const char* name;
        std::size_t firstLength, secondLength, distinct;
    };
    const std::vector<MergeCase> cases = {
        {"both empty", 0, 0, 10},
        {"into an empty table", 0, 5000, 1000},
        {"an empty table", 5000, 0, 1000},
        {"neither full", 3000, 3000, 1500},
        {"both full", 100000, 100000, 40000},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TopCounter first(4096), second(4096);
        Truth truth;
        for (const std::string& text : stream(c.firstLength, c.distinct, 3)) {
            first.add(text);
            ++truth[text];
        }
        for (const std::string& text : stream(c.secondLength, c.distinct, 4)) {
            second.add(text);
            ++truth[text];
        }
        first.merge(second);
        expectBounds(first, truth, 4096);
        // Both empty leaves nothing to list, and at(0) would throw on an empty top.
        if (!truth.empty()) {
            EXPECT_EQ(first.top(1).at(0).text, "/img/0.jpg");
        }
        // The merged table goes on counting.
        first.add("/img/0.jpg");
        ++truth["/img/0.jpg"];
        expectBounds(first, truth, 4096);
    }
}

}  // namespace
}  // namespace quorvane::cli
