// tools/quorvane/unix_time.h -- Unix seconds as the tool reads and shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::cli {

// Division rounding down (b > 0), for the seconds, hours and days before 1970.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) noexcept {
    return a / b - (a % b != 0 && a < 0);
}

// "2021-05-28 09:29:57 UTC" for any value a signed link's window can hold.
std::string utcText(std::int64_t seconds);

// The time a typed --at gives: 1 to 18 decimal digits, so below the 10^18 a link's time
// may be. False for anything else.
bool readUnixSeconds(std::string_view text, std::int64_t& seconds) noexcept;

}  // namespace quorvane::cli
