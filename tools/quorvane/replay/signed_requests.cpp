// tools/quorvane/replay/signed_requests.cpp -- logged time stamps read, and signed requests
// judged at them.
#include "tools/quorvane/replay/signed_requests.h"

#include <string_view>

#include "tools/quorvane/display.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {
namespace {

// `count` decimal digits at `at` of `text`, into `value`.
bool digits(std::string_view text, std::size_t at, std::size_t count, std::int64_t& value) noexcept {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool dayTime(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
             std::int64_t second, std::int64_t& seconds) noexcept {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
              hour * 3600 + minute * 60 + second;
    return true;
}

// "HH:MM:SS" at `at`.
bool clockTime(std::string_view text, std::size_t at, std::int64_t (&parts)[3]) noexcept {
    return digits(text, at, 2, parts[0]) && text[at + 2] == ':' && digits(text, at + 3, 2, parts[1]) &&
           text[at + 5] == ':' && digits(text, at + 6, 2, parts[2]);
}

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// "10/Oct/2000:13:55:36 -0700", the form every NCSA server writes.
bool ncsaTime(std::string_view stamp, std::int64_t& seconds) noexcept {
    std::int64_t day = 0, year = 0, time[3], offset = 0;
    if (stamp.size() != 26 || stamp[2] != '/' || stamp[6] != '/' || stamp[11] != ':' || stamp[20] != ' ' ||
        (stamp[21] != '+' && stamp[21] != '-'))
        return false;
    const std::size_t month = kMonths.find(stamp.substr(3, 3));
    if (month == std::string_view::npos || month % 3 != 0) return false;
    if (!digits(stamp, 0, 2, day) || !digits(stamp, 7, 4, year) || !clockTime(stamp, 12, time) ||
        !digits(stamp, 22, 4, offset))
        return false;
    if (!dayTime(year, static_cast<std::int64_t>(month / 3 + 1), day, time[0], time[1], time[2], seconds))
        return false;
    const std::int64_t offsetSeconds = (offset / 100) * 3600 + (offset % 100) * 60;
    seconds -= stamp[21] == '+' ? offsetSeconds : -offsetSeconds;  // local time is UTC plus the offset
    return true;
}

// W3C "2000-10-10" and "13:55:36", in UTC.
bool w3cTime(std::string_view date, std::string_view clock, std::int64_t& seconds) noexcept {
    std::int64_t year = 0, month = 0, day = 0, time[3];
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || clock.size() != 8) return false;
    return digits(date, 0, 4, year) && digits(date, 5, 2, month) && digits(date, 8, 2, day) &&
           clockTime(clock, 0, time) && dayTime(year, month, day, time[0], time[1], time[2], seconds);
}

}  // namespace

bool loggedTime(const LogRequest& request, std::int64_t& seconds) noexcept {
    return request.date.empty() ? ncsaTime(request.time, seconds)
                                : w3cTime(request.date, request.time, seconds);
}

void SignatureCounts::merge(const SignatureCounts& other) noexcept {
    valid += other.valid;
    expired += other.expired;
    notYetValid += other.notYetValid;
    wrongHash += other.wrongHash;
    malformed += other.malformed;
    undated += other.undated;
}

SignatureState judgeLoggedSignature(const FilterSettings& settings, const LogRequest& request,
                                    SignatureCounts& counts) noexcept {
    if (settings.signing.keys.size() == 0 || request.url.find('?') == std::string_view::npos)
        return SignatureState::Absent;
    std::int64_t now = 0;
    const bool dated = loggedTime(request, now);
    const SignatureCheck check = checkSignedLink(settings.signing, request.url, now);
    switch (check.state) {
        case SignatureState::Absent:
            break;
        case SignatureState::WrongHash:
            ++counts.wrongHash;
            break;
        case SignatureState::Malformed:
            ++counts.malformed;
            break;
        case SignatureState::Valid:
        case SignatureState::Expired:
        case SignatureState::NotYetValid:
            if (!dated) {
                ++counts.undated;
                return SignatureState::Absent;
            }
            ++(check.state == SignatureState::Valid     ? counts.valid
               : check.state == SignatureState::Expired ? counts.expired
                                                        : counts.notYetValid);
            break;
    }
    return check.state;
}

std::string signaturesLine(const FilterSettings& settings, const SignatureCounts& counts) {
    if (settings.signing.keys.size() == 0) return "";
    std::string line = "signed requests (" + showCp936(kKeysKey.name) +
                       "), judged at their lines' times: " + std::to_string(counts.valid) + " valid, " +
                       std::to_string(counts.expired) + " expired, " + std::to_string(counts.notYetValid) +
                       " not yet valid, " + std::to_string(counts.wrongHash) + " wrong hash, " +
                       std::to_string(counts.malformed) + " malformed";
    if (counts.undated > 0) {
        line +=
            ", " + std::to_string(counts.undated) + " of a line without a readable time, taken as unsigned";
    }
    return line;
}

std::string signaturesJson(const FilterSettings& settings, const SignatureCounts& counts) {
    if (settings.signing.keys.size() == 0) return "";
    return ", \"signatures\": {\"valid\": " + std::to_string(counts.valid) +
           ", \"expired\": " + std::to_string(counts.expired) +
           ", \"not_yet_valid\": " + std::to_string(counts.notYetValid) +
           ", \"wrong_hash\": " + std::to_string(counts.wrongHash) +
           ", \"malformed\": " + std::to_string(counts.malformed) +
           ", \"undated\": " + std::to_string(counts.undated) + "}";
}

}  // namespace quorvane::cli
