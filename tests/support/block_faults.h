// tests/support/block_faults.h -- makes the nth allocation from now on fail and counts the
// blocks given out and not yet given back. The Linux tests reach the module's allocations
// through the platform seam's block probe; the Windows test host through a hooked HeapAlloc
// in the DLL's import table. One plan per program, driven from one thread.
#pragma once

#include <cstddef>

namespace quorvane::test::faults {

// From now on the nth allocation fails (1: the next one); 0 fails none. Counts restart.
void failNth(long nth) noexcept;
// Whether the chosen allocation was reached, and so failed, since failNth.
bool failureMet() noexcept;
// Blocks given out while counted that have not come back.
long liveBlocks() noexcept;

// What the probe or the hook calls: before an allocation (false: fail it), and with each
// block given out or back. A block given out before counting began is not counted back.
bool allow(std::size_t bytes) noexcept;
void allocated(void* block) noexcept;
void released(void* block) noexcept;

// Installs the plan as the platform seam's block probe of this program for its lifetime.
class SeamProbe {
public:
    SeamProbe() noexcept;
    ~SeamProbe();
    SeamProbe(const SeamProbe&) = delete;
    SeamProbe& operator=(const SeamProbe&) = delete;
};

// Runs `operation` with its 1st, 2nd, ... allocation failing until a run meets no failure,
// calling check(n, failed) after each run (n is 0 for the run that met none). Returns how
// many allocations that last run made: the operation's allocation points, each failed once.
template <typename Operation, typename Check>
long forEachFailingAllocation(Operation&& operation, Check&& check) {
    constexpr long kLimit = 100000;  // a loop that never completes is a failure of its own
    for (long nth = 1; nth <= kLimit; ++nth) {
        failNth(nth);
        operation();
        const bool failed = failureMet();
        failNth(0);
        check(failed ? nth : 0, failed);
        if (!failed) return nth - 1;
    }
    return -1;
}

}  // namespace quorvane::test::faults
