// host/apache/registration_faults_off.cpp -- the shipped module: no allocation is ever failed.
#include "host/apache/registration_faults.h"

namespace quorvane::apache {

void beginRegistrationFaults(const char* /*settingsFile*/) noexcept {}
void endRegistrationFaults() noexcept {}

}  // namespace quorvane::apache
