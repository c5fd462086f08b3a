// tools/quorvane/top_counter.cpp -- TopCounter: slots in a min-heap, found through a hash table.
#include "tools/quorvane/top_counter.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace quorvane::cli {

// A capacity of 0 becomes 1. The table size is the smallest power of two that is at least 16 and
// at least twice the capacity, so the table is at most half full and every probe meets an empty
// entry. For example, capacity 100 gives 256 entries and mask 255. The reserves keep slots_ and
// heap_ from reallocating within capacity_.
TopCounter::TopCounter(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    std::size_t size = 16;
    while (size < capacity_ * 2) size *= 2;  // a home position needs at most 32 bits of hash
    table_.assign(size, 0);
    mask_ = size - 1;
    slots_.reserve(capacity_);
    heap_.reserve(capacity_);
}

namespace {

// The hash's low 32 bits go in the upper half and slot+1 in the lower half, so an entry of 0
// always means empty. For example, slot 4 is stored as 5.
constexpr std::uint64_t tableEntry(std::uint64_t hash, std::uint32_t slot) noexcept {
    return (hash & 0xFFFFFFFFu) << 32 | (slot + 1u);
}
// Undoes the +1. An empty entry yields UINT32_MAX.
constexpr std::uint32_t entrySlot(std::uint64_t entry) noexcept {
    return static_cast<std::uint32_t>(entry & 0xFFFFFFFFu) - 1u;
}

}  // namespace

// Probes linearly from the home position hash & mask_. The stored upper 32 bits reject most other
// texts before the full hash and text are compared. Reaching an empty entry means the text is
// absent, returned as UINT32_MAX.
std::uint32_t TopCounter::find(std::uint64_t hash, std::string_view kept) const noexcept {
    const std::uint64_t bits = (hash & 0xFFFFFFFFu) << 32;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint64_t entry = table_[i];
        if (entry == 0) return UINT32_MAX;
        if ((entry & 0xFFFFFFFF00000000u) != bits) continue;
        const Slot& slot = slots_[entrySlot(entry)];
        if (slot.hash == hash && slot.text == kept) return entrySlot(entry);
    }
}

// Takes the first empty entry from the slot's home. The probe always ends, because the table holds
// at most capacity_ entries in at least twice as many places.
void TopCounter::link(std::uint32_t slot) noexcept {
    std::size_t i = slots_[slot].hash & mask_;
    while (table_[i] != 0) i = (i + 1) & mask_;
    table_[i] = tableEntry(slots_[slot].hash, slot);
}

// The slot must be linked under its current hash, since the first loop only stops at its entry.
// Callers therefore unlink before changing a slot's hash.
void TopCounter::unlink(std::uint32_t slot) noexcept {
    std::size_t i = slots_[slot].hash & mask_;
    while (entrySlot(table_[i]) != slot) i = (i + 1) & mask_;
    // Backward-shift deletion keeps every other entry reachable from its home position.
    for (std::size_t j = (i + 1) & mask_; table_[j] != 0; j = (j + 1) & mask_) {
        // The upper bits hold the hash's low 32 bits and mask_ fits in them, so this equals the
        // entry's original hash & mask_.
        const std::size_t home = (table_[j] >> 32) & mask_;
        // Moves entry j into the hole at i when the cyclic distance from j's home to j is at least
        // that from i to j. For example, with mask 15, a hole at 3 and an entry at 5 whose home is
        // 2: 3 ≥ 2, so the entry moves to 3.
        if (((j - home) & mask_) >= ((j - i) & mask_)) {
            table_[i] = table_[j];
            i = j;
        }
    }
    table_[i] = 0;
}

// Min-heap on count with kArity children per node. The entry moves down past its smallest child
// only while that child's count is strictly smaller. heapIndex is rewritten for every entry moved,
// so each slot always knows its heap position.
void TopCounter::siftDown(std::uint32_t index) noexcept {
    const auto size = static_cast<std::uint32_t>(heap_.size());
    const HeapEntry moving = heap_[index];
    for (;;) {
        const std::uint32_t first = kArity * index + 1;
        if (first >= size) break;
        std::uint32_t child = first;
        for (std::uint32_t other = first + 1; other < std::min(first + kArity, size); ++other) {
            if (heap_[other].count < heap_[child].count) child = other;
        }
        if (heap_[child].count >= moving.count) break;
        heap_[index] = heap_[child];
        slots_[heap_[index].slot].heapIndex = index;
        index = child;
    }
    heap_[index] = moving;
    slots_[moving.slot].heapIndex = index;
}

// Index i's parent is (i-1)/kArity. The entry rises while the parent's count is larger; equal
// counts stop it.
void TopCounter::siftUp(std::uint32_t index) noexcept {
    const HeapEntry moving = heap_[index];
    while (index > 0) {
        const std::uint32_t parent = (index - 1) / kArity;
        if (heap_[parent].count <= moving.count) break;
        heap_[index] = heap_[parent];
        slots_[heap_[index].slot].heapIndex = index;
        index = parent;
    }
    heap_[index] = moving;
    slots_[moving.slot].heapIndex = index;
}

std::uint64_t TopCounter::hashOf(std::string_view text) noexcept {
    return std::hash<std::string_view>{}(text);
}

// Only the first kKeptBytes bytes are stored and compared, and cut records that the text was
// longer. The hash comes from the caller, and find matches on it as well as on the kept bytes.
void TopCounter::add(std::string_view text, std::uint64_t hash) {
    const bool cut = text.size() > kKeptBytes;
    const std::string_view kept = text.substr(0, kKeptBytes);
    std::uint32_t slot = find(hash, kept);
    if (slot != UINT32_MAX) {
        const std::uint32_t index = slots_[slot].heapIndex;
        // Raising a count can only put it above a child in a min-heap, so sifting down restores
        // order.
        ++heap_[index].count;
        siftDown(index);
        return;
    }
    if (slots_.size() < capacity_) {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
        Slot& fresh = slots_.back();
        fresh.hash = hash;
        fresh.text.assign(kept);
        fresh.cut = cut;
        // A new text starts at 1, no larger than any count, so it is sifted up from the end.
        heap_.push_back({1, slot});
        link(slot);
        siftUp(static_cast<std::uint32_t>(heap_.size() - 1));
        return;
    }
    // When full, the smallest-count slot at the heap root is given to the new text. The new text
    // inherits that count plus one, and overcount records the inherited part. For example, a root
    // count of 7 gives count 8 and overcount 7. unlink runs before the hash is overwritten,
    // because it probes from the old hash.
    overflowed_ = true;
    slot = heap_[0].slot;
    unlink(slot);
    Slot& taken = slots_[slot];
    taken.hash = hash;
    taken.text.assign(kept);
    taken.cut = cut;
    taken.overcount = heap_[0].count;
    ++heap_[0].count;
    link(slot);
    siftDown(0);
}

// A text found on both sides adds its counts and overcounts. A text on only one side adds the
// other side's smallest count to both its count and its overcount, but only if that side
// overflowed. The capacity_ largest totals are kept.
void TopCounter::merge(const TopCounter& other) {
    // A text either side lacks may have been counted there up to its smallest count.
    const std::uint64_t hereFloor = overflowed_ ? heap_[0].count : 0;
    const std::uint64_t thereFloor = other.overflowed_ ? other.heap_[0].count : 0;
    struct Merged {
        const Slot* slot;
        std::uint64_t count, overcount;
    };
    std::vector<Merged> merged;
    merged.reserve(slots_.size() + other.slots_.size());
    for (const HeapEntry& entry : heap_) {
        const Slot& slot = slots_[entry.slot];
        const std::uint32_t there = other.find(slot.hash, slot.text);
        merged.push_back(there == UINT32_MAX
                             ? Merged{&slot, entry.count + thereFloor, slot.overcount + thereFloor}
                             : Merged{&slot, entry.count + other.heap_[other.slots_[there].heapIndex].count,
                                      slot.overcount + other.slots_[there].overcount});
    }
    for (const HeapEntry& entry : other.heap_) {
        const Slot& slot = other.slots_[entry.slot];
        if (find(slot.hash, slot.text) == UINT32_MAX) {
            merged.push_back({&slot, entry.count + hereFloor, slot.overcount + hereFloor});
        }
    }
    const std::size_t kept = std::min(merged.size(), capacity_);
    std::partial_sort(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(kept), merged.end(),
                      [](const Merged& a, const Merged& b) { return a.count > b.count; });
    // Merged holds pointers into slots_ and other.slots_, so the kept texts are copied out before
    // slots_ is replaced.
    std::vector<Slot> slots(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        slots[i].hash = merged[i].slot->hash;
        slots[i].text = merged[i].slot->text;
        slots[i].cut = merged[i].slot->cut;
        slots[i].overcount = merged[i].overcount;
    }
    // Overflow also becomes true when merging drops texts beyond capacity.
    overflowed_ = overflowed_ || other.overflowed_ || merged.size() > capacity_;
    slots_ = std::move(slots);
    slots_.reserve(capacity_);
    heap_.clear();
    // Slot numbers have changed, so the table is cleared and every slot is linked again.
    std::fill(table_.begin(), table_.end(), 0);
    for (std::uint32_t i = 0; i < kept; ++i) {
        heap_.push_back({merged[i].count, i});
        slots_[i].heapIndex = i;
        link(i);
    }
    // Largest first is no heap of smallest first: rebuild it.
    const auto size = static_cast<std::uint32_t>(heap_.size());
    // Bottom-up heap build. The last node with children is (size-2)/kArity, and the postfix
    // decrement visits it first, then every node down to the root. Sizes 0 and 1 need nothing.
    for (std::uint32_t i = size > 1 ? (size - 2) / kArity + 1 : 0; i-- > 0;) siftDown(i);
}

std::vector<TopCounter::Entry> TopCounter::top(std::size_t n) const {
    // Sorts a copy, so the counter itself is unchanged. Largest counts come first, and ties are
    // ordered by kept text in byte order, so the output is repeatable.
    std::vector<HeapEntry> order = heap_;
    const std::size_t shown = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [this](const HeapEntry& a, const HeapEntry& b) {
                          return a.count != b.count ? a.count > b.count
                                                    : slots_[a.slot].text < slots_[b.slot].text;
                      });
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < shown; ++i) {
        const Slot& slot = slots_[order[i].slot];
        entries.push_back({slot.text, slot.cut, order[i].count, slot.overcount});
    }
    return entries;
}

}  // namespace quorvane::cli
