// tools/quorvane/top_counter.cpp -- TopCounter: slots in a min-heap, found through a hash table.
#include "tools/quorvane/top_counter.h"

#include <algorithm>
#include <functional>

namespace quorvane::cli {

TopCounter::TopCounter(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
    std::size_t size = 16;
    while (size < capacity_ * 2) size *= 2;
    table_.assign(size, 0);
    mask_ = size - 1;
    slots_.reserve(capacity_);
    heap_.reserve(capacity_);
}

std::uint32_t TopCounter::find(std::uint64_t hash, std::string_view kept) const noexcept {
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint32_t entry = table_[i];
        if (entry == 0) return UINT32_MAX;
        const Slot& slot = slots_[entry - 1];
        if (slot.hash == hash && slot.text == kept) return entry - 1;
    }
}

void TopCounter::link(std::uint32_t slot) noexcept {
    std::size_t i = slots_[slot].hash & mask_;
    while (table_[i] != 0) i = (i + 1) & mask_;
    table_[i] = slot + 1;
}

void TopCounter::unlink(std::uint32_t slot) noexcept {
    std::size_t i = slots_[slot].hash & mask_;
    while (table_[i] != slot + 1) i = (i + 1) & mask_;
    // Backward-shift deletion keeps every other entry reachable from its home position.
    for (std::size_t j = (i + 1) & mask_; table_[j] != 0; j = (j + 1) & mask_) {
        const std::size_t home = slots_[table_[j] - 1].hash & mask_;
        if (((j - home) & mask_) >= ((j - i) & mask_)) {
            table_[i] = table_[j];
            i = j;
        }
    }
    table_[i] = 0;
}

void TopCounter::siftDown(std::uint32_t index) noexcept {
    const auto size = static_cast<std::uint32_t>(heap_.size());
    for (;;) {
        std::uint32_t smallest = index;
        for (const std::uint32_t child : {2 * index + 1, 2 * index + 2}) {
            if (child < size && slots_[heap_[child]].count < slots_[heap_[smallest]].count) smallest = child;
        }
        if (smallest == index) return;
        std::swap(heap_[index], heap_[smallest]);
        slots_[heap_[index]].heapIndex = index;
        slots_[heap_[smallest]].heapIndex = smallest;
        index = smallest;
    }
}

void TopCounter::siftUp(std::uint32_t index) noexcept {
    while (index > 0) {
        const std::uint32_t parent = (index - 1) / 2;
        if (slots_[heap_[parent]].count <= slots_[heap_[index]].count) return;
        std::swap(heap_[index], heap_[parent]);
        slots_[heap_[index]].heapIndex = index;
        slots_[heap_[parent]].heapIndex = parent;
        index = parent;
    }
}

void TopCounter::add(std::string_view text) {
    const std::uint64_t hash = std::hash<std::string_view>{}(text);
    const bool cut = text.size() > kKeptBytes;
    const std::string_view kept = text.substr(0, kKeptBytes);
    std::uint32_t slot = find(hash, kept);
    if (slot != UINT32_MAX) {
        ++slots_[slot].count;
        siftDown(slots_[slot].heapIndex);
        return;
    }
    if (slots_.size() < capacity_) {
        slot = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
        Slot& fresh = slots_.back();
        fresh.hash = hash;
        fresh.text.assign(kept);
        fresh.cut = cut;
        fresh.count = 1;
        fresh.heapIndex = static_cast<std::uint32_t>(heap_.size());
        heap_.push_back(slot);
        link(slot);
        siftUp(fresh.heapIndex);
        return;
    }
    overflowed_ = true;
    slot = heap_[0];
    unlink(slot);
    Slot& taken = slots_[slot];
    taken.hash = hash;
    taken.text.assign(kept);
    taken.cut = cut;
    taken.overcount = taken.count;
    ++taken.count;
    link(slot);
    siftDown(0);
}

std::vector<TopCounter::Entry> TopCounter::top(std::size_t n) const {
    std::vector<const Slot*> order;
    order.reserve(slots_.size());
    for (const Slot& slot : slots_) order.push_back(&slot);
    const std::size_t shown = std::min(n, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                      [](const Slot* a, const Slot* b) {
                          return a->count != b->count ? a->count > b->count : a->text < b->text;
                      });
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < shown; ++i) {
        entries.push_back({order[i]->text, order[i]->cut, order[i]->count, order[i]->overcount});
    }
    return entries;
}

}  // namespace quorvane::cli
