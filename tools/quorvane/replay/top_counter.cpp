// tools/quorvane/replay/top_counter.cpp -- TopCounter: slots in count buckets, found through a hash table.
#include "tools/quorvane/replay/top_counter.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace quorvane::cli {

// Capacity is at least 1, and the table is the smallest power of two from 16 up that reaches 4 *
// capacity, so it is at most a quarter full. For capacity 100 that is 512, because 256 < 400. Free
// buckets are pushed in descending order so back() hands out 0 first.
TopCounter::TopCounter(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    std::size_t size = 16;
    while (size < capacity_ * 4) size *= 2;  // a home position needs at most 32 bits of hash
    table_.assign(size, 0);
    mask_ = size - 1;
    slots_.reserve(capacity_);
    texts_.reserve(capacity_);
    buckets_.resize(capacity_);
    freeBuckets_.reserve(capacity_);
    for (std::size_t i = capacity_; i-- > 0;) freeBuckets_.push_back(static_cast<std::uint32_t>(i));
}

namespace {

// The hash's low 32 bits go in the high half and slot + 1 in the low half, so slot 0 still gives a
// nonzero entry and 0 can mean free: slot 0 with low hash bits 0xABCD1234 is 0xABCD123400000001.
constexpr std::uint64_t tableEntry(std::uint64_t hash, std::uint32_t slot) noexcept {
    return (hash & 0xFFFFFFFFu) << 32 | (slot + 1u);
}
constexpr std::uint32_t entrySlot(std::uint64_t entry) noexcept {
    return static_cast<std::uint32_t>(entry & 0xFFFFFFFFu) - 1u;
}

}  // namespace

std::uint32_t TopCounter::find(std::uint64_t hash, std::string_view kept) const noexcept {
    // High halves are compared first; only on a match are the full hash and the kept text read
    // from the slot.
    const std::uint64_t bits = (hash & 0xFFFFFFFFu) << 32;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint64_t entry = table_[i];
        // A free entry ends the probe, which the quarter-full table guarantees is reached;
        // UINT32_MAX means not held.
        if (entry == 0) return UINT32_MAX;
        if ((entry & 0xFFFFFFFF00000000u) != bits) continue;
        const Slot& slot = slots_[entrySlot(entry)];
        if (slot.hash == hash && texts_[entrySlot(entry)] == kept) return entrySlot(entry);
    }
}

void TopCounter::link(std::uint32_t slot) noexcept {
    // Takes the first free entry from the home position without looking for duplicates, so callers
    // use find first.
    std::size_t i = slots_[slot].hash & mask_;
    while (table_[i] != 0) i = (i + 1) & mask_;
    table_[i] = tableEntry(slots_[slot].hash, slot);
}

void TopCounter::unlink(std::uint32_t slot) noexcept {
    std::size_t i = slots_[slot].hash & mask_;
    while (entrySlot(table_[i]) != slot) i = (i + 1) & mask_;
    // Backward-shift deletion keeps every other entry reachable from its home position.
    for (std::size_t j = (i + 1) & mask_; table_[j] != 0; j = (j + 1) & mask_) {
        const std::size_t home = (table_[j] >> 32) & mask_;
        // An entry moves back into the hole at i unless its home lies cyclically after i and not
        // after j. With mask 15, hole 14, j = 1 and home 13: (1-13)&15 = 4 >= (1-14)&15 = 3, so it
        // moves. A home of 0 gives 1 < 3, so it stays.
        if (((j - home) & mask_) >= ((j - i) & mask_)) {
            table_[i] = table_[j];
            i = j;
        }
    }
    table_[i] = 0;
}

std::uint32_t TopCounter::bucketAfter(std::uint32_t before, std::uint64_t count) noexcept {
    // `before` of kNone inserts at the head, so the bucket that follows is the current smallest.
    const std::uint32_t after = before == kNone ? smallest_ : buckets_[before].next;
    if (after != kNone && buckets_[after].count == count) return after;
    // A free bucket exists here because the buckets in use number at most the distinct counts,
    // which are fewer than capacity whenever a new one is needed.
    const std::uint32_t fresh = freeBuckets_.back();
    freeBuckets_.pop_back();
    buckets_[fresh] = {count, kNone, kNone, before, after};
    if (after != kNone) buckets_[after].prev = fresh;
    if (before != kNone) {
        buckets_[before].next = fresh;
    } else {
        smallest_ = fresh;
    }
    return fresh;
}

// Appends at the tail, so a bucket's first slot is its oldest, the one add's full path takes.
void TopCounter::attach(std::uint32_t slot, std::uint32_t bucket) noexcept {
    Bucket& to = buckets_[bucket];
    Slot& moving = slots_[slot];
    moving.bucket = bucket;
    moving.prev = to.last;
    moving.next = kNone;
    if (to.last != kNone) {
        slots_[to.last].next = slot;
    } else {
        to.first = slot;
    }
    to.last = slot;
}

void TopCounter::detach(std::uint32_t slot) noexcept {
    Slot& moving = slots_[slot];
    const std::uint32_t bucket = moving.bucket;
    Bucket& from = buckets_[bucket];
    if (moving.prev != kNone) {
        slots_[moving.prev].next = moving.next;
    } else {
        from.first = moving.next;
    }
    if (moving.next != kNone) {
        slots_[moving.next].prev = moving.prev;
    } else {
        from.last = moving.prev;
    }
    moving.bucket = kNone;
    // A bucket left empty is unlinked from the count list and returned to the free list.
    if (from.first != kNone) return;
    // An empty bucket leaves the list.
    if (from.prev != kNone) {
        buckets_[from.prev].next = from.next;
    } else {
        smallest_ = from.next;
    }
    if (from.next != kNone) buckets_[from.next].prev = from.prev;
    freeBuckets_.push_back(bucket);
}

void TopCounter::increment(std::uint32_t slot) noexcept {
    const std::uint32_t bucket = slots_[slot].bucket;
    Bucket& from = buckets_[bucket];
    const std::uint64_t count = from.count + 1;
    const std::uint32_t next = from.next;
    if (from.first == from.last && (next == kNone || buckets_[next].count != count)) {
        from.count = count;  // alone in its bucket, and the order holds
        return;
    }
    std::uint32_t to = next;
    // The target is found while the old bucket is still linked, because bucketAfter places the new
    // bucket relative to it and detach may free it.
    if (to == kNone || buckets_[to].count != count) to = bucketAfter(bucket, count);
    detach(slot);
    attach(slot, to);
}

std::uint64_t TopCounter::hashOf(std::string_view text) noexcept {
    // Two independent lanes of 8 bytes each, so that the multiplications of a long text
    // overlap, then a finalizer that spreads every bit over the low ones the table uses.
    constexpr std::uint64_t k1 = 0x9E3779B97F4A7C15u, k2 = 0xC2B2AE3D27D4EB4Fu, k3 = 0x165667B19E3779F9u;
    const auto load = [](const char* from, std::size_t size) {
        std::uint64_t word = 0;
        std::memcpy(&word, from, size);
        return word;
    };
    const char* p = text.data();
    std::size_t n = text.size();
    // The length is mixed into the seed because short loads pad with zero bytes, so "ab" and
    // "ab\0" would otherwise load alike.
    std::uint64_t a = k3 ^ n, b = k1;
    for (; n >= 16; n -= 16, p += 16) {
        a = std::rotl((a ^ load(p, 8)) * k1, 31);
        b = std::rotl((b ^ load(p + 8, 8)) * k2, 29);
    }
    // The last bytes: two loads that may overlap, so no byte goes a byte at a time.
    if (n >= 8) {
        a ^= load(p, 8);
        // For 8 to 15 remaining bytes, two 8-byte loads cover them with overlap: 13 bytes load
        // bytes 0–7 and 5–12.
        b ^= load(p + n - 8, 8);
    } else if (n >= 4) {
        a ^= load(p, 4);
        b ^= load(p + n - 4, 4);
    } else if (n > 0) {
        // Fewer than 4 bytes go into `a` as one zero-padded load.
        a ^= load(p, n);
    }
    std::uint64_t h = a * k1 ^ std::rotl(b * k2, 32);
    h = (h ^ h >> 33) * 0xFF51AFD7ED558CCDu;
    h = (h ^ h >> 33) * 0xC4CEB9FE1A85EC53u;
    return h ^ h >> 33;
}

void TopCounter::add(std::string_view text, std::uint64_t hash) {
    const bool cut = text.size() > kKeptBytes;
    const std::string_view kept = text.substr(0, kKeptBytes);
    // A text already held is counted once more.
    std::uint32_t slot = find(hash, kept);
    if (slot != UINT32_MAX) {
        increment(slot);
        return;
    }
    // While there is room, a new slot is appended with count 1, joining the head bucket if the
    // smallest count is already 1.
    if (slots_.size() < capacity_) {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
        texts_.emplace_back(kept);
        Slot& fresh = slots_.back();
        fresh.hash = hash;
        fresh.cut = cut;
        link(slot);
        attach(slot, bucketAfter(kNone, 1));
        return;
    }
    // When full, the oldest slot of the smallest count is reused: its old table entry goes first,
    // and the new text inherits that count as its overcount. If the smallest count is 7, the new
    // text reaches count 8 with overcount 7, and texts_[slot] reuses its storage.
    overflowed_ = true;
    slot = buckets_[smallest_].first;
    unlink(slot);
    Slot& taken = slots_[slot];
    taken.hash = hash;
    texts_[slot].assign(kept);
    taken.cut = cut;
    taken.overcount = buckets_[smallest_].count;
    link(slot);
    increment(slot);
}

void TopCounter::merge(const TopCounter& other) {
    // A text either side lacks may have been counted there up to its smallest count.
    const std::uint64_t hereFloor = overflowed_ ? smallestCount() : 0;
    const std::uint64_t thereFloor = other.overflowed_ ? other.smallestCount() : 0;
    struct Merged {
        const Slot* slot;
        const std::string* text;
        std::uint64_t count, overcount;
    };
    std::vector<Merged> merged;
    merged.reserve(slots_.size() + other.slots_.size());
    for (std::uint32_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        const std::uint32_t there = other.find(slot.hash, texts_[i]);
        // Held on both sides, counts and overcounts add; held only here, the other side's floor
        // goes into both.
        merged.push_back(there == UINT32_MAX
                             ? Merged{&slot, &texts_[i], countOf(i) + thereFloor, slot.overcount + thereFloor}
                             : Merged{&slot, &texts_[i], countOf(i) + other.countOf(there),
                                      slot.overcount + other.slots_[there].overcount});
    }
    for (std::uint32_t i = 0; i < other.slots_.size(); ++i) {
        const Slot& slot = other.slots_[i];
        // Texts held on both sides were already merged above, so only those missing here are
        // added.
        if (find(slot.hash, other.texts_[i]) == UINT32_MAX) {
            merged.push_back(
                {&slot, &other.texts_[i], other.countOf(i) + hereFloor, slot.overcount + hereFloor});
        }
    }
    // Keeps the capacity largest counts; the order among equal counts is unspecified.
    const std::size_t kept = std::min(merged.size(), capacity_);
    std::partial_sort(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(kept), merged.end(),
                      [](const Merged& a, const Merged& b) { return a.count > b.count; });
    // The pointers in `merged` still point into the old slots_ and texts_, so everything is copied
    // before they are replaced.
    std::vector<Slot> slots(kept);
    std::vector<std::string> texts(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        slots[i].hash = merged[i].slot->hash;
        texts[i] = *merged[i].text;
        slots[i].cut = merged[i].slot->cut;
        slots[i].overcount = merged[i].overcount;
    }
    // Dropping merged texts past capacity also makes counts estimates.
    overflowed_ = overflowed_ || other.overflowed_ || merged.size() > capacity_;
    slots_ = std::move(slots);
    slots_.reserve(capacity_);
    texts_ = std::move(texts);
    texts_.reserve(capacity_);
    // The table, the bucket list and the free buckets are rebuilt from scratch, because slot
    // numbers changed.
    std::fill(table_.begin(), table_.end(), 0);
    smallest_ = kNone;
    freeBuckets_.clear();
    for (std::size_t i = capacity_; i-- > 0;) freeBuckets_.push_back(static_cast<std::uint32_t>(i));
    // Largest first: each slot goes in front of the smallest bucket so far.
    for (std::uint32_t i = 0; i < kept; ++i) {
        link(i);
        std::uint32_t bucket = smallest_;
        // `merged` is in descending order, so each count is at most the head's: an equal count
        // joins the head bucket, and a smaller one gets a new head.
        if (bucket == kNone || buckets_[bucket].count != merged[i].count) {
            bucket = freeBuckets_.back();
            freeBuckets_.pop_back();
            buckets_[bucket] = {merged[i].count, kNone, kNone, kNone, smallest_};
            if (smallest_ != kNone) buckets_[smallest_].prev = bucket;
            smallest_ = bucket;
        }
        attach(i, bucket);
    }
}

std::vector<TopCounter::Entry> TopCounter::top(std::size_t n) const {
    // Sorts slot indices, not slots; ties are ordered by text so the output is repeatable.
    std::vector<std::uint32_t> order(slots_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t shown = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [this](std::uint32_t a, std::uint32_t b) {
                          const std::uint64_t x = countOf(a), y = countOf(b);
                          return x != y ? x > y : texts_[a] < texts_[b];
                      });
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < shown; ++i) {
        const Slot& slot = slots_[order[i]];
        entries.push_back({texts_[order[i]], slot.cut, countOf(order[i]), slot.overcount});
    }
    return entries;
}

}  // namespace quorvane::cli
