// tools/quorvane/replay/hourly_counts.cpp -- HourlyCounts: counting, merging, the chart's buckets.
#include "tools/quorvane/replay/hourly_counts.h"

#include <algorithm>

#include "tools/quorvane/replay/log_formats.h"
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {

void HourlyCounts::add(std::int64_t hour, std::size_t outcome) {
    if (hour == kNoHour) {
        ++undated_[outcome];
        return;
    }
    // floorDiv keeps hours before 1970 in the right period: hour -1 at width 24 goes to key -1,
    // not 0.
    const std::int64_t key = width_ == 1 ? hour : floorDiv(hour, width_);
    // last_ caches the entry of the previous key, so a run of lines from the same period skips the
    // hash lookup. Pointers into an unordered_map stay valid when it rehashes.
    if (last_ == nullptr || key != lastKey_) {
        last_ = &counts_[key];  // elements keep their place when the table grows
        lastKey_ = key;
        // If this new key pushes the table past kMostKeys, the table is widened and the hour is
        // counted again from the start. widen cleared last_, so the recount looks its key up
        // afresh.
        if (counts_.size() > kMostKeys) {
            widen();
            add(hour, outcome);
            return;
        }
    }
    ++(*last_)[outcome];
}

void HourlyCounts::widen() {
    // The widths climb 1, 24, 384, 6144 hours and so on. At width 24, key 20 becomes key
    // floorDiv(20, 16) = 1 at width 384.
    const std::int64_t factor = width_ == 1 ? 24 : 16;
    std::unordered_map<std::int64_t, Counts> wider;
    for (const auto& [key, counts] : counts_) {
        Counts& into = wider[floorDiv(key, factor)];
        for (std::size_t i = 0; i < 3; ++i) into[i] += counts[i];
    }
    counts_ = std::move(wider);
    width_ *= factor;
    last_ = nullptr;
    // If the coarser keys are still too many, widening repeats until they fit.
    if (counts_.size() > kMostKeys) widen();
}

void HourlyCounts::merge(const HourlyCounts& other) {
    for (std::size_t i = 0; i < 3; ++i) undated_[i] += other.undated_[i];
    while (width_ < other.width_) widen();
    last_ = nullptr;
    for (const auto& [key, counts] : other.counts_) {
        // The other's width is this one's or narrower; both are steps of the same ladder.
        Counts& into = counts_[floorDiv(key * other.width_, width_)];
        for (std::size_t i = 0; i < 3; ++i) into[i] += counts[i];
        if (counts_.size() > kMostKeys) widen();
    }
}

std::vector<HourlyCounts::Bucket> HourlyCounts::buckets() const {
    std::vector<Bucket> buckets;
    if (counts_.empty()) return buckets;
    std::int64_t first = INT64_MAX, last = INT64_MIN;
    for (const auto& entry : counts_) {
        // first and last are the first and last hours covered by any key, not the key values
        // themselves.
        first = std::min(first, entry.first * width_);
        last = std::max(last, entry.first * width_ + width_ - 1);
    }
    const auto count = [&](std::int64_t hours) { return floorDiv(last, hours) - floorDiv(first, hours) + 1; };
    std::int64_t hours = width_;
    // Example: 30 days counted by the hour span hours 0 to 719, which is 720 buckets, too many.
    // The step is 24, and 24 * max(1, 719 / (24 * 168)) = 24 hours per bucket, giving 30 buckets.
    // Every widened width is a multiple of 24, so buckets always hold whole days.
    if (count(hours) > kMostBuckets) {
        // Whole days, a multiple of the width kept.
        const std::int64_t step = std::max<std::int64_t>(24, width_);
        hours = step * std::max<std::int64_t>(1, (last - first) / (step * kMostBuckets));
        while (count(hours) > kMostBuckets) hours += step;
    }
    const std::int64_t start = floorDiv(first, hours);
    buckets.resize(static_cast<std::size_t>(count(hours)));
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        buckets[i].start = (start + static_cast<std::int64_t>(i)) * hours;
        buckets[i].hours = hours;
    }
    for (const auto& [key, counts] : counts_) {
        // Each key goes to the bucket holding its first hour. Bucket sizes are multiples of the
        // key width, so no key is split between two buckets.
        Bucket& bucket = buckets[static_cast<std::size_t>(floorDiv(key * width_, hours) - start)];
        for (std::size_t i = 0; i < 3; ++i) bucket.counts[i] += counts[i];
    }
    return buckets;
}

std::string hourName(std::int64_t hour, bool withHour) {
    // Keeps "YYYY-MM-DD HH:MM" (16 characters) for an hour and "YYYY-MM-DD" (10 characters) for a
    // day.
    return utcText(hour * 3600).substr(0, withHour ? 16 : 10);  // "2000-10-10 13:00:00 UTC"
}

}  // namespace quorvane::cli
