// tests/support/signed_link_cases.h -- signed URLs and what their check must say, as data: the
// policy tests (at an injected time), the Linux filter and the Windows test host (at the
// system's clock, with the system's hash) run the same table. The hosts run it under strict
// matching: a URL with a query ends in no protected suffix otherwise.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>

#include "policy/signed_link.h"

namespace quorvane::test {

// 签名密钥's two keys; a link signed with kForeignKey verifies with neither.
constexpr const char* kFirstKey = "aliyunliveexp1234";
constexpr const char* kSecondKey = "N3w!key#2026~backup";
constexpr const char* kForeignKey = "someone-elses-key";
constexpr std::uint32_t kCaseLifetime = 1800;

// 签名密钥 as the settings file holds it.
inline std::string signingKeysValue() { return std::string(kFirstKey) + "|" + kSecondKey; }

constexpr const char* kHex32 = "5552ff52b5e4e20387c6dc18afce206b";

enum class Tamper { None, UpperCaseHash, ChangeHashDigit };

struct SignedLinkCase {
    const char* name;
    const char* path;  // the URL before "?"; every path ends with a protected suffix
    // The link: signed for signedPath (null: `path`) at now - age with the key, unless `literal`
    // gives the auth_key value as it stands.
    std::int64_t age = 0;
    const char* rand = "0";
    const char* uid = "0";
    const char* key = kFirstKey;
    const char* signedPath = nullptr;
    const char* literal = nullptr;
    Tamper tamper = Tamper::None;
    // The query around it: before + parameter + "=" + value + after.
    const char* before = "";
    const char* parameter = "auth_key";
    const char* after = "";
    // What the check must say.
    SignatureState state = SignatureState::Valid;
    MalformedPart part = MalformedPart::None;
    std::int32_t keyIndex = -1;  // with Valid, Expired and NotYetValid
    bool onBoundary = false;     // the outcome changes when the clock moves by a second
};

using S = SignatureState;
using P = MalformedPart;

inline const SignedLinkCase kSignedLinkCases[] = {
    {.name = "valid with the first key", .path = "/img/a.jpg", .keyIndex = 0},
    {.name = "valid with the second key", .path = "/img/a.jpg", .age = 60, .key = kSecondKey, .keyIndex = 1},
    {.name = "valid to the last second of its lifetime", .path = "/img/a.jpg", .age = kCaseLifetime,
     .keyIndex = 0, .onBoundary = true},
    {.name = "expired by one second", .path = "/img/a.jpg", .age = kCaseLifetime + 1, .state = S::Expired,
     .keyIndex = 0, .onBoundary = true},
    {.name = "expired with the second key", .path = "/img/a.jpg", .age = 86400, .key = kSecondKey,
     .state = S::Expired, .keyIndex = 1},
    {.name = "valid from 300 s before its time", .path = "/img/a.jpg", .age = -300, .keyIndex = 0,
     .onBoundary = true},
    {.name = "not yet valid 301 s before its time", .path = "/img/a.jpg", .age = -301, .state = S::NotYetValid,
     .keyIndex = 0, .onBoundary = true},
    {.name = "signed with a key of neither entry", .path = "/img/a.jpg", .key = kForeignKey, .state = S::WrongHash},
    {.name = "signed for another path", .path = "/img/b.jpg", .signedPath = "/img/a.jpg", .state = S::WrongHash},
    {.name = "one hash digit changed", .path = "/img/a.jpg", .tamper = Tamper::ChangeHashDigit,
     .state = S::WrongHash},
    {.name = "upper-case hex is the same hash", .path = "/img/a.jpg", .tamper = Tamper::UpperCaseHash,
     .keyIndex = 0},
    {.name = "a UUID without hyphens as rand, a user id", .path = "/img/a.jpg",
     .rand = "477b3bbc253f467b8def6711128c7bec", .uid = "1234567", .keyIndex = 0},
    {.name = "other parameters around it", .path = "/img/a.jpg", .before = "w=640&", .after = "&h=480",
     .keyIndex = 0},
    {.name = "a second auth_key is not read", .path = "/img/a.jpg", .after = "&auth_key=1-0-0-0", .keyIndex = 0},
    {.name = "the first auth_key decides", .path = "/img/a.jpg", .before = "auth_key=1-0-0-0&",
     .state = S::Malformed, .part = P::Hash},
    {.name = "path with escapes and code page 936 bytes, hashed as sent",
     .path = "/%E5%9B%BE%20/\xCD\xBC\xC6\xAC.jpg", .keyIndex = 0},
    {.name = "the same path decoded is another path", .path = "/\xE5\x9B\xBE /\xCD\xBC\xC6\xAC.jpg",
     .signedPath = "/%E5%9B%BE%20/\xCD\xBC\xC6\xAC.jpg", .state = S::WrongHash},
    {.name = "name compared exactly", .path = "/img/a.jpg", .parameter = "Auth_Key", .state = S::Absent},
    {.name = "a longer name is another parameter", .path = "/img/a.jpg", .parameter = "xauth_key",
     .state = S::Absent},
    {.name = "no query", .path = "/img/a.jpg", .literal = "", .parameter = "", .state = S::Absent},
    {.name = "no value", .path = "/img/a.jpg", .literal = "", .parameter = "auth_key", .state = S::Malformed,
     .part = P::Shape},
    {.name = "three parts", .path = "/img/a.jpg", .literal = "1622194197-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Shape},
    {.name = "five parts", .path = "/img/a.jpg", .literal = "1622194197-0-0-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Shape},
    {.name = "escaped hyphens", .path = "/img/a.jpg",
     .literal = "1622194197%2D0%2D0%2D5552ff52b5e4e20387c6dc18afce206b", .state = S::Malformed, .part = P::Shape},
    {.name = "timestamp empty", .path = "/img/a.jpg", .literal = "-0-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Timestamp},
    {.name = "timestamp not decimal", .path = "/img/a.jpg", .literal = "0x60b0-0-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Timestamp},
    {.name = "timestamp signed", .path = "/img/a.jpg", .literal = "+1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Timestamp},
    {.name = "timestamp huge", .path = "/img/a.jpg",
     .literal = "99999999999999999999999-0-0-5552ff52b5e4e20387c6dc18afce206b", .state = S::Malformed,
     .part = P::Timestamp},
    {.name = "rand empty", .path = "/img/a.jpg", .literal = "1622194197--0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Rand},
    {.name = "rand with an underscore", .path = "/img/a.jpg",
     .literal = "1622194197-ab_c-0-5552ff52b5e4e20387c6dc18afce206b", .state = S::Malformed, .part = P::Rand},
    {.name = "rand of 33 letters", .path = "/img/a.jpg",
     .literal = "1622194197-477b3bbc253f467b8def6711128c7becd-0-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Rand},
    {.name = "uid empty", .path = "/img/a.jpg", .literal = "1622194197-0--5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Uid},
    {.name = "uid with a letter", .path = "/img/a.jpg", .literal = "1622194197-0-12a-5552ff52b5e4e20387c6dc18afce206b",
     .state = S::Malformed, .part = P::Uid},
    {.name = "hash of 31 digits", .path = "/img/a.jpg", .literal = "1622194197-0-0-5552ff52b5e4e20387c6dc18afce206",
     .state = S::Malformed, .part = P::Hash},
    {.name = "hash of 33 digits", .path = "/img/a.jpg", .literal = "1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b0",
     .state = S::Malformed, .part = P::Hash},
    {.name = "hash with a non-hex letter", .path = "/img/a.jpg",
     .literal = "1622194197-0-0-5552ff52b5e4e20387c6dc18afce206g", .state = S::Malformed, .part = P::Hash},
    {.name = "the documented example, long expired", .path = "/video/standard",
     .literal = "1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b", .state = S::Expired, .keyIndex = 0},
};

// The auth_key value a case's link carries at `now`.
inline std::string signedValueOf(const SignedLinkCase& c, std::int64_t now) {
    if (c.literal != nullptr) return c.literal;
    const Text value = makeAuthKey(c.signedPath != nullptr ? c.signedPath : c.path, now - c.age, c.rand, c.uid, c.key);
    std::string text(value.view());
    if (text.size() < 32) return text;
    const std::size_t hash = text.size() - 32;
    if (c.tamper == Tamper::UpperCaseHash) {
        for (std::size_t i = hash; i < text.size(); ++i) text[i] = static_cast<char>(std::toupper(text[i]));
    } else if (c.tamper == Tamper::ChangeHashDigit) {
        text[hash + 7] = text[hash + 7] == '0' ? '1' : '0';
    }
    return text;
}

// The request target a case sends at `now`.
inline std::string signedUrlOf(const SignedLinkCase& c, std::int64_t now) {
    std::string url = c.path;
    if (*c.parameter == '\0' && *c.before == '\0') return url;
    return url + "?" + c.before + c.parameter + "=" + signedValueOf(c, now) + c.after;
}

// Runs `run(url)` with the case's URL signed at the clock's time and returns what it returns.
// A case on a boundary is run again when the clock moved on during the run, so that the link
// and the filter's own reading of the clock were made in the same second.
template <typename Clock, typename Run>
auto runAtClock(const SignedLinkCase& c, Clock clock, Run run) {
    for (int attempt = 0;; ++attempt) {
        const std::int64_t now = clock();
        auto result = run(signedUrlOf(c, now));
        if (!c.onBoundary || clock() == now || attempt == 5) return result;
    }
}

}  // namespace quorvane::test
