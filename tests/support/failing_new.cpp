// tests/support/failing_new.cpp -- the replaced global allocation functions.
#include "support/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/block_faults.h"

namespace {
// This is off by default, so allocations made before a test arms it do not advance the plan's
// count.
std::atomic<bool> everyNewArmed{false};
}

void quorvane::test::faults::armEveryNew(bool armed) noexcept { everyNewArmed.store(armed); }

void* operator new(std::size_t size) {
    // allow counts this call toward failNth's target, and the chosen call throws bad_alloc before
    // malloc runs.
    if (everyNewArmed.load(std::memory_order_relaxed) && !quorvane::test::faults::allow(size)) {
        throw std::bad_alloc();
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
