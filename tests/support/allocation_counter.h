// tests/support/allocation_counter.h -- counts calls of the global allocation functions and the
// blocks they hold. Link allocation_counter.cpp into a test or benchmark program (never into a
// library): it replaces those functions for the whole program, and every block of the Linux
// build passes there, also those of a shared library the program loads.
#pragma once

namespace quorvane::test {

long allocationCount() noexcept;

// Blocks given out and not yet released.
long liveBlockCount() noexcept;

}  // namespace quorvane::test
