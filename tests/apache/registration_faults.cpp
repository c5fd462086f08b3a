// tests/apache/registration_faults.cpp -- the module built for the tests: with
// QUORVANE_FAIL_REGISTRATION_ALLOCATION=N in Apache's environment, the Nth allocation of each
// settings file's registration fails, through the platform seam's block probe; with
// QUORVANE_FAIL_REGISTRATION_FILE=PATH as well, only that file's.
#include <cstdlib>
#include <cstring>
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

void beginRegistrationFaults(const char* settingsFile) noexcept {
    const char* nth = std::getenv("QUORVANE_FAIL_REGISTRATION_ALLOCATION");
    if (nth == nullptr) return;
    const char* only = std::getenv("QUORVANE_FAIL_REGISTRATION_FILE");
    if (only != nullptr && std::strcmp(only, settingsFile) != 0) return;
    test::faults::failNth(std::strtol(nth, nullptr, 10));
    probe().emplace();
}

void endRegistrationFaults() noexcept {
    probe().reset();
    test::faults::failNth(0);
}

}  // namespace quorvane::apache
