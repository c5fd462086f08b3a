// host/apache/registration_faults.h -- a test build's way to make the filter's registration
// run out of memory. The shipped module's versions (registration_faults_off.cpp) do nothing;
// the module built for the tests fails the allocation its environment names.
#pragma once

namespace quorvane::apache {

// Just before and just after GetFilterVersion at each configuration load.
void beginRegistrationFaults() noexcept;
void endRegistrationFaults() noexcept;

}  // namespace quorvane::apache
