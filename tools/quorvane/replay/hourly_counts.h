// tools/quorvane/replay/hourly_counts.h -- requests per hour and outcome, for the report's chart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace quorvane::cli {

// Counts by the hour a request was logged in (hours since 1970-01-01 00:00 UTC) and its
// outcome (pass, redirect, refuse). Lines come in any order and the logs may span years:
// past kMostKeys distinct periods the counts are kept by day, then by 16 days at a time, and
// so on, so memory stays bounded whatever the stamps say. Two counters of different parts of
// the same logs merge to what one counter of all of them would hold.
class HourlyCounts {
public:
    static constexpr std::size_t kMostKeys = 1 << 15;
    // Bars the chart shows at most: a week of hours; longer spans take days or more.
    static constexpr std::int64_t kMostBuckets = 168;

    using Counts = std::array<std::uint64_t, 3>;

    HourlyCounts() = default;
    HourlyCounts(const HourlyCounts&) = delete;  // it points into itself
    HourlyCounts& operator=(const HourlyCounts&) = delete;

    // `hour` kNoHour (from log_formats.h) counts as undated.
    void add(std::int64_t hour, std::size_t outcome);
    void merge(const HourlyCounts& other);

    struct Bucket {
        std::int64_t start = 0;  // hours since the epoch
        std::int64_t hours = 0;  // 1 for an hour, 24 for a day, ...
        Counts counts{};
    };
    // Every bucket from the first request's to the last one's, empty ones included, each of
    // one hour when the span allows kMostBuckets or fewer, else of whole days (UTC), as few
    // days as keep to kMostBuckets. Empty when no request had a time.
    std::vector<Bucket> buckets() const;

    // Requests whose time could not be read, by outcome.
    const Counts& undated() const noexcept { return undated_; }

private:
    void widen();

    std::unordered_map<std::int64_t, Counts> counts_;  // by hour / width_
    std::int64_t width_ = 1;                           // hours per key
    Counts undated_{};
    // The last key counted: logs come mostly in order.
    std::int64_t lastKey_ = 0;
    Counts* last_ = nullptr;
};

// "2000-10-10 13:00" for an hour, "2000-10-10" for a day's first hour (UTC).
std::string hourName(std::int64_t hour, bool withHour);

}  // namespace quorvane::cli
