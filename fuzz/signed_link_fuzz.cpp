// fuzz/signed_link_fuzz.cpp -- checkSignedLink, makeAuthKey, and decideRequest, refererVerdict
// and signatureMatters with signing keys, against the reference decision. Input: a byte of
// options (bit 0 必须签名, bits 1-2 the lifetime, bit 3 a long second key, bit 4 links signed
// with the second key, bit 5 their hash in upper case, bit 6 浏览器来源 under each
// Sec-Fetch-Site value), a byte choosing the clock, then a request as fuzz/decision_input.h
// reads it. Each "{hash}" in the URL becomes the hash of the link it ends, so that valid
// signatures are reached with any timestamp, rand and uid the fuzzer writes.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/decision_input.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_decision.h"
#include "policy/code_page.h"
#include "policy/policy.h"
#include "policy/signed_link.h"

namespace quorvane {
namespace {

constexpr std::string_view kPlaceholder = "{hash}";
constexpr std::int64_t kLinkTime = 1622194197;  // the time the seeds' links carry

// The keys: two ordinary ones, or the first and one long enough that a path of some 60 bytes
// takes the hashed text past kSignedTextLimit.
std::vector<std::string> keysOf(bool longSecond) {
    return {"aliyunliveexp1234", longSecond ? std::string(4000, 'k') : std::string("N3w!key#2026~backup")};
}

// The URL with each placeholder replaced by the hex hash of "{path}-" + what stands between the
// parameter's "=" and the placeholder (the link's "{time}-{rand}-{uid}-") + `key`.
std::string withHashes(std::string url, const std::string& key, bool upperCase) {
    const std::string path = url.substr(0, url.find('?'));
    for (std::size_t at = url.find(kPlaceholder); at != std::string::npos; at = url.find(kPlaceholder, at)) {
        const std::size_t equals = url.rfind('=', at);
        const std::size_t start = equals == std::string::npos ? 0 : equals + 1;
        std::string hash = referenceMd5Hex(path + "-" + url.substr(start, at - start) + key);
        if (upperCase) {
            for (char& c : hash) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        }
        url.replace(at, kPlaceholder.size(), hash);
        at += hash.size();
    }
    return url;
}

std::int64_t clockOf(std::uint8_t choice, std::uint32_t lifetime) {
    const std::int64_t times[] = {kLinkTime,
                                  kLinkTime - kSignatureLeeway,
                                  kLinkTime - kSignatureLeeway - 1,
                                  kLinkTime + lifetime,
                                  kLinkTime + lifetime + 1,
                                  0,
                                  std::numeric_limits<std::int64_t>::max(),
                                  std::numeric_limits<std::int64_t>::min()};
    return times[choice % 8];
}

// Sec-Fetch-Site: none, the four values browsers send, and one they do not.
constexpr std::string_view kFetchSiteValues[] = {"",     "same-origin", "same-site",
                                                 "none", "cross-site",  "Cross-Site"};

constexpr SignatureState kStates[] = {SignatureState::Absent,    SignatureState::Valid,
                                      SignatureState::Expired,   SignatureState::NotYetValid,
                                      SignatureState::WrongHash, SignatureState::Malformed};

}  // namespace
}  // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t options = data[0];
    const std::uint32_t lifetimes[] = {1800, 0, 1, std::numeric_limits<std::uint32_t>::max()};
    ReferenceSigning reference;
    reference.required = (options & 1) != 0;
    reference.lifetime = lifetimes[(options >> 1) & 3];
    reference.keys = keysOf((options & 8) != 0);
    reference.now = clockOf(data[1], reference.lifetime);
    const DecisionInput input = readDecisionInput(data + 2, size - 2);
    const std::string url = withHashes(input.url, reference.keys[(options >> 4) & 1], (options & 32) != 0);
    const std::string& referer = input.referer;

    FilterSettings settings = settingsOf(input);
    settings.signing.keys = textListOf(reference.keys);
    settings.signing.lifetime = reference.lifetime;
    settings.signing.required = reference.required;

    // The check against the rules.
    const ReferenceSignature want = referenceSignature(reference, url);
    const SignatureCheck got = checkSignedLink(settings.signing, url, reference.now);
    FUZZ_CHECK(got.state == want.state);
    FUZZ_CHECK(got.malformed == want.part);
    FUZZ_CHECK(got.keyIndex == want.key);
    if (want.state != SignatureState::Absent && want.state != SignatureState::Malformed) {
        FUZZ_CHECK(got.linkTime == want.time);
        FUZZ_CHECK(got.validFrom == want.time - kSignatureLeeway);
        FUZZ_CHECK(got.validUntil == want.time + static_cast<std::int64_t>(reference.lifetime));
    }

    // A link made with the first key for the URL's path at the clock's time verifies with that
    // key by the rules, unless the hashed text would be too long.
    const std::string path = url.substr(0, url.find('?'));
    if (reference.now >= 0 && reference.now < 1000000000000000000) {
        ReferenceSigning firstKey = reference;
        firstKey.keys.resize(1);
        const Text value = makeAuthKey(path, reference.now, "0", "0", firstKey.keys[0]);
        const std::string made = path + "?auth_key=" + std::string(value.view());
        const ReferenceSignature check = referenceSignature(firstKey, made);
        if (value.empty()) {
            FUZZ_CHECK(check.state == SignatureState::Malformed && check.part == MalformedPart::Length);
        } else {
            FUZZ_CHECK(check.state == SignatureState::Valid && check.key == 0);
        }
    }

    // The decision with the keys, under each switch setting that changes it and, with bit 6,
    // 浏览器来源 on under each Sec-Fetch-Site value; with signatures required strict matching
    // is on, as the loader sets it.
    const CodePage& page = codePage936();
    const bool browser = (options & 64) != 0;
    for (int on = 0; on < 4; ++on) {
        settings.switches = FilterSwitches{(on & 1) != 0 || reference.required, (on & 2) != 0, false};
        settings.switches.fetchMetadata = browser;
        settings.compiled.clear();
        for (const bool compiled : {false, true}) {
            if (compiled) compileFilterSettings(settings, page);
            for (const std::string_view value : kFetchSiteValues) {
                if (!browser && !value.empty()) break;
                const FetchSite site = fetchSiteOf(value);
                const RequestOutcome outcome =
                    referenceDecision(input.referers, input.suffixes, input.redirect, referer, url, page,
                                      settings.switches, input.domains, value, reference);
                FUZZ_CHECK(decideRequest(settings, referer, url, page, site, got.state) == outcome);
                // Where the handler skips the check, no state a query could carry changes its
                // answers (a URL without one has no signature to check).
                if (url.find('?') == std::string::npos ||
                    signatureMatters(settings, referer, url, page, site))
                    continue;
                const RequestOutcome verdict =
                    refererVerdict(settings, referer, page, site, SignatureState::Absent);
                for (const SignatureState state : kStates) {
                    FUZZ_CHECK(decideRequest(settings, referer, url, page, site, state) == outcome);
                    if (settings.switches.strictMatching)
                        FUZZ_CHECK(refererVerdict(settings, referer, page, site, state) == verdict);
                }
            }
        }
    }
    return 0;
}
