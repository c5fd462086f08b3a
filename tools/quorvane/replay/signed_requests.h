// tools/quorvane/replay/signed_requests.h -- the signed requests of a replay, each judged at its
// log line's own time, and their counts in the report.
#pragma once

#include <cstdint>
#include <string>

#include "policy/signed_link.h"
#include "tools/quorvane/replay/log_formats.h"

namespace quorvane::cli {

// How the signed requests fared; a request without auth_key is not counted.
struct SignatureCounts {
    std::uint64_t valid = 0, expired = 0, notYetValid = 0, wrongHash = 0, malformed = 0;
    std::uint64_t undated = 0;  // a key gives the hash, but the line's time could not be read

    void merge(const SignatureCounts& other) noexcept;
};

// The signature of a logged request as the filter would have judged it when the line was
// logged, counted in `counts`. Absent without signing keys, without auth_key, and where the
// time decides but the line's cannot be read (counted as undated).
SignatureState judgeLoggedSignature(const FilterSettings& settings, const LogRequest& request,
                                    SignatureCounts& counts) noexcept;

// The report's line, and its JSON member (", \"signatures\": {...}"); both only where the
// settings have signing keys, and empty otherwise.
std::string signaturesLine(const FilterSettings& settings, const SignatureCounts& counts);
std::string signaturesJson(const FilterSettings& settings, const SignatureCounts& counts);

}  // namespace quorvane::cli
