// tests/support/block_faults.cpp -- the plan's counters and its set of live blocks.
#include "support/block_faults.h"

#include <atomic>
#include <cstdlib>
#include <unordered_set>

#include "platform/platform.h"

namespace quorvane::test::faults {
namespace {

std::atomic<long> failAt{0};
std::atomic<long> seen{0};
std::atomic<bool> met{false};

// The set is taken with a spin lock: the Windows host's runtime may have no mutex.
std::atomic_flag setLock = ATOMIC_FLAG_INIT;
std::unordered_set<void*>& liveSet() {
    static std::unordered_set<void*> blocks;
    return blocks;
}
template <typename Action>
auto withSet(Action action) {
    while (setLock.test_and_set(std::memory_order_acquire)) {
    }
    struct Unlock {
        ~Unlock() { setLock.clear(std::memory_order_release); }
    } unlock;
    return action(liveSet());
}

const platform::BlockProbe probe{allow, allocated, released};

}  // namespace

void failNth(long nth) noexcept {
    seen.store(0);
    met.store(false);
    failAt.store(nth);
}

bool failureMet() noexcept { return met.load(); }

long liveBlocks() noexcept {
    return withSet([](const std::unordered_set<void*>& blocks) { return static_cast<long>(blocks.size()); });
}

bool allow(std::size_t /*bytes*/) noexcept {
    const long nth = failAt.load();
    if (seen.fetch_add(1) + 1 != nth || nth == 0) return true;
    met.store(true);
    return false;
}

void allocated(void* block) noexcept {
    try {
        withSet([block](std::unordered_set<void*>& blocks) { return blocks.insert(block).second; });
    } catch (...) {
        std::abort();  // the test's own memory ran out: no count can be trusted
    }
}

void released(void* block) noexcept {
    withSet([block](std::unordered_set<void*>& blocks) { return blocks.erase(block); });
}

SeamProbe::SeamProbe() noexcept { platform::setBlockProbe(&probe); }
SeamProbe::~SeamProbe() { platform::setBlockProbe(nullptr); }

}  // namespace quorvane::test::faults
