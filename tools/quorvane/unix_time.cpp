// tools/quorvane/unix_time.cpp -- calendar arithmetic for Unix seconds, in UTC.
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {
// Eras of 400 years, which repeat exactly; the year starts in March so that the leap day ends it.
std::string utcText(std::int64_t seconds) {
    // floorDiv keeps inDay in 0..86399 for times before 1970, so -1 gives day -1 and 86399
    // seconds, that is 1969-12-31 23:59:59.
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    const std::int64_t shifted = days + 719468;
    // 146097 is the number of days in 400 Gregorian years; dayOfEra ends up in 0..146096.
    const std::int64_t era = floorDiv(shifted, 146097);
    const std::int64_t dayOfEra = shifted - era * 146097;
    // Subtracting the leap days gone by gives a yearOfEra in 0..399.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // monthIndex 0 is March and 11 is February, each 153 days spanning five months.
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February close the March-based year, so they count toward the next calendar
    // year.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2);
    const auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string text = std::to_string(year);
    // Only years 0 to 999 are zero-padded to four digits; negative years keep their sign unpadded.
    if (year >= 0 && year < 1000) text.insert(0, 4 - text.size(), '0');
    return text + "-" + two(month) + "-" + two(day) + " " + two(inDay / 3600) + ":" + two(inDay / 60 % 60) +
           ":" + two(inDay % 60) + " UTC";
}

bool readUnixSeconds(std::string_view text, std::int64_t& seconds) noexcept {
    // At most 18 digits keeps value below 10^18, far inside int64_t, so the loop cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // seconds is written only after every digit has passed the check.
    seconds = value;
    return true;
}

}  // namespace quorvane::cli
