// host/apache/registration_faults.h -- a test build's way to make the filter's registration
// run out of memory. The shipped module's versions (registration_faults_off.cpp) do nothing;
// the module built for the tests fails the allocation its environment names.
#pragma once

namespace quorvane::apache {

// Just before and just after the registration of each settings file at each configuration
// load; `settingsFile` is the file registered.
void beginRegistrationFaults(const char* settingsFile) noexcept;
void endRegistrationFaults() noexcept;

}  // namespace quorvane::apache
