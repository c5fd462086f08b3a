// tests/support/allocation_counter.cpp -- the replaced global allocation functions.
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts each call of operator new, including one whose malloc fails and throws, so this count
// never goes down.
std::atomic<long> allocations{0};
std::atomic<long> live{0};

// Only a non-null block lowers the live count, which matches new: it counts a block only once
// malloc has returned it.
void release(void* block) noexcept {
    if (block != nullptr) live.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        live.fetch_add(1, std::memory_order_relaxed);
        return block;
    }
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }

long quorvane::test::allocationCount() noexcept { return allocations.load(std::memory_order_relaxed); }
long quorvane::test::liveBlockCount() noexcept { return live.load(std::memory_order_relaxed); }
