// tests/hourly_counts_test.cpp -- the hour of a logged request, and replay's counts by hour:
// the same whether one counter saw every line or workers' counters were merged, in bounded
// memory however far apart the stamps are.
#include "tools/quorvane/replay/hourly_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/quorvane/replay/log_formats.h"

namespace quorvane::cli {
namespace {

// Hours since the epoch of a UTC date and hour, counted here the long way.
std::int64_t hoursSinceEpoch(int year, int month, int day, int hour) {
    // Month lengths of a common year; February's extra day in leap years is added by the month
    // loop below, not here.
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    std::int64_t days = 0;
    // Years from 1970 up to the year before the given one are added. For a year before 1970, the
    // next loop subtracts whole years instead, so the result goes negative.
    for (int y = 1970; y < year; ++y) days += leap(y) ? 366 : 365;
    // Trace for 31 Dec 1969, hour 23. Days = -365, then the months Jan to Nov add 334, giving -31.
    // Then (-31 + 31 - 1) * 24 + 23 = -1. That is the value the 1969 case below expects.
    for (int y = year; y < 1970; ++y) days -= leap(y) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += kDays[m - 1] + (m == 2 && leap(year));
    // Day is 1-based, hence the minus one. Year 10000 works because the loop simply counts through
    // 9999.
    return (days + day - 1) * 24 + hour;
}

// The offset is subtracted to reach UTC. For example, 13:55 at -0700 is 20:00 UTC, and 00:44 at
// +1245 is 11:59 of the day before. A rejected stamp yields kNoHour: an out-of-range field, a
// lowercase month, a missing sign, offset minutes of 60, a one-digit day, trailing blanks, or
// seconds or minutes with a time but no date.
TEST(RequestHour, NcsaStampsInUtcAndW3cDateAndTime) {
    const struct {
        const char* stamp;  // NCSA; or W3C's "date time"
        // kNoHour where the stamp is refused, otherwise the UTC hour counted from the epoch.
        std::int64_t hour;
    } cases[] = {
        {"01/Jan/1970:00:00:00 +0000", 0},
        {"31/Dec/1969:23:59:59 +0000", -1},
        {"10/Oct/2000:13:55:36 -0700", hoursSinceEpoch(2000, 10, 10, 20)},
        {"01/Mar/2024:00:10:00 +0100", hoursSinceEpoch(2024, 2, 29, 23)},  // a leap day
        {"01/Dec/2026:06:29:59 +0530", hoursSinceEpoch(2026, 12, 1, 0)},
        {"01/Dec/2026:06:30:00 +0530", hoursSinceEpoch(2026, 12, 1, 1)},
        {"01/Dec/2026:06:30:00 +0500", hoursSinceEpoch(2026, 12, 1, 1)},
        {"01/Dec/2026:06:59:59 +0500", hoursSinceEpoch(2026, 12, 1, 1)},
        {"01/Dec/2026:06:59:5x +0500", kNoHour},
        {"01/Dec/2026:06:59:60 +0500", kNoHour},
        {"01/Dec/2026:06:60:00 +0500", kNoHour},
        {"01/Dec/2026:06:00:00 -0500", hoursSinceEpoch(2026, 12, 1, 11)},
        {"01/Jan/2027:00:44:00 +1245", hoursSinceEpoch(2026, 12, 31, 11)},
        {"31/Dec/9999:23:59:59 -2359", hoursSinceEpoch(10000, 1, 1, 23)},
        {"29/Feb/2026:10:00:00 +0000", kNoHour},
        {"00/Jan/2026:10:00:00 +0000", kNoHour},
        {"01/jan/2026:10:00:00 +0000", kNoHour},
        {"01/Dec/2026:24:00:00 +0000", kNoHour},
        {"01/Dec/2026:10:60:00 +0000", kNoHour},
        {"01/Dec/2026:10:00:00 0000", kNoHour},
        {"01/Dec/2026:10:00:00 +0060", kNoHour},
        {"1/Dec/2026:10:00:00 +0000", kNoHour},
        {"01/Dec/-026:10:00:00 +0000", kNoHour},
        {"01/Dec/2026:10:00:00 +0000 ", kNoHour},
        {"", kNoHour},
        {"2026-12-01 23:59:59", hoursSinceEpoch(2026, 12, 1, 23)},
        {"2026-12-01 00:00:00.125", hoursSinceEpoch(2026, 12, 1, 0)},
        {"2026-12-01 00:00", kNoHour},
        {"2026-02-29 10:00:00", kNoHour},
        {"2026-12-01 -", kNoHour},
        {"- 10:00:00", kNoHour},
    };
    // Read in order and in reverse through one RequestHours, each stamp after a neighbour
    // that shares its hour or not.
    RequestHours forward, backward;
    // Requests are kept so that the second pass can feed the same ones in reverse order.
    std::vector<LogRequest> requests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        LogRequest& request = requests.emplace_back();
        const std::string_view stamp = c.stamp;
        // A dash at index 4 (the year's end in the W3C form) or a leading "- " sends the stamp
        // down the date-and-time path, split at its first blank. For "- 10:00:00" the date is "-";
        // for "2026-12-01 -" the time is "-". Anything else, the empty stamp included, is treated
        // as an NCSA time alone.
        if ((stamp.size() > 4 && stamp[4] == '-') || stamp.starts_with("- ")) {
            request.date = stamp.substr(0, stamp.find(' '));
            request.time = stamp.substr(stamp.find(' ') + 1);
        } else {
            request.time = stamp;
        }
        // The free function and the reused RequestHours must give the same answer. Any state the
        // latter keeps between calls must not leak into the next stamp's hour.
        EXPECT_EQ(requestHour(request), c.hour);
        EXPECT_EQ(forward.of(request), c.hour);
    }
    // `i-- > 0` walks from the last index down to 0 without the unsigned index wrapping.
    for (std::size_t i = requests.size(); i-- > 0;)
        EXPECT_EQ(backward.of(requests[i]), cases[i].hour) << cases[i].stamp;
}

// The buckets laid out as parallel columns. The defaulted == makes any difference in a start, a
// width or a count fail the comparison.
struct Bars {
    std::vector<std::int64_t> starts, hours;
    std::vector<HourlyCounts::Counts> counts;
    bool operator==(const Bars&) const = default;
};

// Copies the buckets in the order buckets() returns them, so the comparison also checks the order.
Bars barsOf(const HourlyCounts& counts) {
    Bars bars;
    for (const HourlyCounts::Bucket& bucket : counts.buckets()) {
        bars.starts.push_back(bucket.start);
        bars.hours.push_back(bucket.hours);
        bars.counts.push_back(bucket.counts);
    }
    return bars;
}

// Stamps over decades, more distinct hours than a counter keeps: one counter, and two
// counters of interleaved halves merged either way round, draw the same bars, and no
// request is lost.
TEST(HourlyCounts, MergedCountersOfPartsDrawWhatOneCounterOfAllDraws) {
    // The spans run from one that fits in single hours, through one of twice kMostKeys distinct
    // hours, to about two centuries of hours.
    for (const std::int64_t span :
         {std::int64_t{100}, std::int64_t{24 * 400}, std::int64_t{2 * HourlyCounts::kMostKeys},
          std::int64_t{24 * 365 * 200}}) {
        SCOPED_TRACE(span);
        // Seeded by the span, so every run of a span sees the same stamps.
        std::mt19937_64 random(static_cast<std::uint64_t>(span));
        HourlyCounts all, first, second, firstAgain, secondAgain;
        std::uint64_t total[3] = {};
        for (int i = 0; i < 100000; ++i) {
            // Every seventh line is undated. The rest fall from -span/3 up to span - span/3 - 1,
            // so hours before the epoch occur; a span of 100 gives -33 to 66.
            const std::int64_t hour =
                (i % 7 == 0 ? kNoHour : static_cast<std::int64_t>(random() % span) - span / 3);
            const std::size_t outcome = random() % 3;
            all.add(hour, outcome);
            (i % 2 == 0 ? first : second).add(hour, outcome);
            (i < 30000 ? firstAgain : secondAgain).add(hour, outcome);
            // Only dated lines count toward the total: undated ones are never drawn in a bar, and
            // `undated()` is compared separately.
            if (hour != kNoHour) ++total[outcome];
        }
        // Merging second into first and firstAgain into secondAgain checks that neither the split
        // nor the merge order changes the bars.
        first.merge(second);
        secondAgain.merge(firstAgain);
        const Bars expected = barsOf(all);
        EXPECT_EQ(barsOf(first), expected);
        EXPECT_EQ(barsOf(secondAgain), expected);
        EXPECT_EQ(first.undated(), all.undated());
        // However wide the span, the bucket count stays within kMostBuckets.
        ASSERT_LE(expected.starts.size(), static_cast<std::size_t>(HourlyCounts::kMostBuckets));
        std::uint64_t drawn[3] = {};
        for (std::size_t b = 0; b < expected.counts.size(); ++b) {
            for (std::size_t i = 0; i < 3; ++i) drawn[i] += expected.counts[b][i];
            // Each bucket starts where the previous one ends, so the bars leave no gap and no
            // overlap.
            if (b > 0) {
                EXPECT_EQ(expected.starts[b], expected.starts[b - 1] + expected.hours[b - 1]);
            }
        }
        // Every dated request lands in exactly one bar, outcome by outcome.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(drawn[i], total[i]);
        // Single-hour buckets are expected exactly when the span fits in kMostBuckets. Wider
        // buckets must be whole days.
        EXPECT_EQ(expected.hours.front() == 1, span <= HourlyCounts::kMostBuckets);
        if (expected.hours.front() > 1) {
            EXPECT_EQ(expected.hours.front() % 24, 0);
        }
    }
}

}  // namespace
}  // namespace quorvane::cli
