// tools/quorvane/unix_time.h -- Unix seconds as the tool reads and shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::cli {

// Days from 1970-01-01 to a date of the Gregorian calendar (month 1..12, day 1..31),
// negative before it. The date is not checked.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) noexcept;

// "2021-05-28 09:29:57 UTC" for any value a signed link's window can hold.
std::string utcText(std::int64_t seconds);

// The time a typed --at gives: 1 to 18 decimal digits, so below the 10^18 a link's time
// may be. False for anything else.
bool readUnixSeconds(std::string_view text, std::int64_t& seconds) noexcept;

}  // namespace quorvane::cli
