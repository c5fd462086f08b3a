// tests/support/failing_new.h -- replaces the global allocation functions so that, while
// armed, each one asks the fault plan (support/block_faults.h) first. Off Windows every block
// of the seam and every allocation of the portable INI reader passes there. Link
// failing_new.cpp into a test program only.
#pragma once

namespace quorvane::test::faults {

// Whether operator new consults the plan; counts only while armed.
void armEveryNew(bool armed) noexcept;

}  // namespace quorvane::test::faults
