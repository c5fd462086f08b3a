// tools/quorvane/replay/signed_requests.cpp -- signed requests judged at their log lines' times.
#include "tools/quorvane/replay/signed_requests.h"

#include <string_view>

#include "tools/quorvane/display.h"
#include "tools/quorvane/settings_file.h"

namespace quorvane::cli {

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
    // Both early exits leave `counts` untouched: without keys nothing can be checked, and a URL
    // without '?' has no query string to carry a signature.
    if (settings.signing.keys.size() == 0 || request.url.find('?') == std::string_view::npos)
        return SignatureState::Absent;
    const std::int64_t loggedAt = requestTime(request);
    const bool dated = loggedAt != kNoTime;
    // An unreadable time is passed as 0 so the hash and the form are still judged; only the
    // verdicts that depend on the time are set aside below.
    const SignatureCheck check = checkSignedLink(settings.signing, request.url, dated ? loggedAt : 0);
    switch (check.state) {
        // Absent from the check is counted nowhere and returned as it is.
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
            // The verdict rests on a made-up time of 0, so it is counted as undated and reported
            // as Absent, which is the "taken as unsigned" of signaturesLine.
            if (!dated) {
                ++counts.undated;
                return SignatureState::Absent;
            }
            // The conditional picks one of the three counters by reference, so a single increment
            // serves Valid, Expired and NotYetValid.
            ++(check.state == SignatureState::Valid     ? counts.valid
               : check.state == SignatureState::Expired ? counts.expired
                                                        : counts.notYetValid);
            break;
    }
    return check.state;
}

std::string signaturesLine(const FilterSettings& settings, const SignatureCounts& counts) {
    // Empty without keys, just as judgeLoggedSignature counts nothing then.
    if (settings.signing.keys.size() == 0) return "";
    std::string line = "signed requests (" + showCp936(kKeysKey.name) +
                       "), judged at their lines' times: " + std::to_string(counts.valid) + " valid, " +
                       std::to_string(counts.expired) + " expired, " + std::to_string(counts.notYetValid) +
                       " not yet valid, " + std::to_string(counts.wrongHash) + " wrong hash, " +
                       std::to_string(counts.malformed) + " malformed";
    // The undated part appears only when it is nonzero, while the JSON form always carries it.
    if (counts.undated > 0) {
        line +=
            ", " + std::to_string(counts.undated) + " of a line without a readable time, taken as unsigned";
    }
    return line;
}

std::string signaturesJson(const FilterSettings& settings, const SignatureCounts& counts) {
    if (settings.signing.keys.size() == 0) return "";
    // Starts with ", " so that it follows another member of an enclosing JSON object.
    return ", \"signatures\": {\"valid\": " + std::to_string(counts.valid) +
           ", \"expired\": " + std::to_string(counts.expired) +
           ", \"not_yet_valid\": " + std::to_string(counts.notYetValid) +
           ", \"wrong_hash\": " + std::to_string(counts.wrongHash) +
           ", \"malformed\": " + std::to_string(counts.malformed) +
           ", \"undated\": " + std::to_string(counts.undated) + "}";
}

}  // namespace quorvane::cli
