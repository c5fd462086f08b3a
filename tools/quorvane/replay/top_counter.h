// tools/quorvane/replay/top_counter.h -- the most frequent texts of a stream in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::cli {

// The space-saving algorithm: a fixed number of slots; a new text takes the slot with the
// smallest count, inheriting that count as its possible overcount. Every text counted more
// often than total / capacity holds a slot; a count is exact while its overcount is 0.
// Texts are told apart by their whole bytes (a 64-bit hash and the first kKeptBytes) and
// kept up to kKeptBytes. Memory is bounded by capacity * kKeptBytes; a slot's text keeps its
// storage, so counting allocates only while slots first fill.
class TopCounter {
public:
    static constexpr std::size_t kKeptBytes = 512;

    explicit TopCounter(std::size_t capacity);

    void add(std::string_view text) { add(text, hashOf(text)); }
    // With the text's hashOf already at hand, for a text counted in several tables.
    void add(std::string_view text, std::uint64_t hash);
    static std::uint64_t hashOf(std::string_view text) noexcept;

    struct Entry {
        std::string text;  // cut to kKeptBytes
        bool cut = false;  // the text was longer
        std::uint64_t count = 0;
        std::uint64_t overcount = 0;  // the count is at most this much too high; 0: exact
    };
    // The `n` largest counts, largest first (ties in text order).
    std::vector<Entry> top(std::size_t n) const;
    // Adds the counts of `other` (of the same capacity), as if its texts had come here too: a
    // text that one side does not hold may have been counted there up to that side's smallest
    // count, which goes into its overcount.
    void merge(const TopCounter& other);

    // Whether a text ever had to take another's slot, so that counts may be estimates.
    bool overflowed() const noexcept { return overflowed_; }

private:
    // The stream-summary layout: slots of equal count hang in one bucket, buckets in a list
    // by ascending count, so counting one more and taking the smallest slot are both O(1).
    // A new text in a full table takes the smallest bucket's oldest slot. Links are indices.
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint64_t overcount = 0;
        std::uint32_t bucket = kNone;
        std::uint32_t prev = kNone, next = kNone;  // within the bucket, oldest first
        bool cut = false;
    };
    struct Bucket {
        std::uint64_t count = 0;
        std::uint32_t first = kNone, last = kNone;  // slots
        std::uint32_t prev = kNone, next = kNone;   // buckets; next has a larger count
    };

    std::uint32_t find(std::uint64_t hash, std::string_view kept) const noexcept;
    void unlink(std::uint32_t slot) noexcept;
    void link(std::uint32_t slot) noexcept;
    std::uint64_t countOf(std::uint32_t slot) const noexcept { return buckets_[slots_[slot].bucket].count; }
    std::uint64_t smallestCount() const noexcept {
        return smallest_ == kNone ? 0 : buckets_[smallest_].count;
    }
    // A bucket of `count` placed after `before` (kNone: first), or the one already there.
    std::uint32_t bucketAfter(std::uint32_t before, std::uint64_t count) noexcept;
    void attach(std::uint32_t slot, std::uint32_t bucket) noexcept;
    void detach(std::uint32_t slot) noexcept;
    void increment(std::uint32_t slot) noexcept;

    std::size_t capacity_;
    std::vector<Slot> slots_;
    std::vector<std::string> texts_;  // by slot, apart so that a slot is half a cache line
    std::vector<Bucket> buckets_;     // capacity_ of them: a bucket holds a slot at least
    std::vector<std::uint32_t> freeBuckets_;
    std::uint32_t smallest_ = kNone;  // the bucket of the smallest count
    // By hash, linear probing: the hash's low 32 bits above the slot number + 1; 0 is free.
    // The hash bits spare a visit to the slot for every probe that is not the text.
    std::vector<std::uint64_t> table_;
    std::size_t mask_ = 0;
    bool overflowed_ = false;
};

}  // namespace quorvane::cli
