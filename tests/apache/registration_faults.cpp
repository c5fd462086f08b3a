// tests/apache/registration_faults.cpp -- the module built for the tests: with
// QUORVANE_FAIL_REGISTRATION_ALLOCATION=N in Apache's environment, the Nth allocation of each
// registration fails, through the platform seam's block probe.
#include <cstdlib>
#include <optional>

#include "host/apache/registration_faults.h"
#include "support/block_faults.h"

namespace quorvane::apache {
namespace {

std::optional<test::faults::SeamProbe>& probe() {
    static std::optional<test::faults::SeamProbe> installed;
    return installed;
}

}  // namespace

void beginRegistrationFaults() noexcept {
    const char* nth = std::getenv("QUORVANE_FAIL_REGISTRATION_ALLOCATION");
    if (nth == nullptr) return;
    test::faults::failNth(std::strtol(nth, nullptr, 10));
    probe().emplace();
}

void endRegistrationFaults() noexcept {
    probe().reset();
    test::faults::failNth(0);
}

}  // namespace quorvane::apache
