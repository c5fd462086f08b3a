// policy/signed_link.h -- signed, expiring links: reading a URL's auth_key parameter, verifying
// its hash with the signing keys and the clock, and making the value for a link. Portable;
// MD5 comes through the platform seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "policy/settings.h"
#include "policy/text.h"

namespace quorvane {

// The query parameter that carries a link's signature, "{time}-{rand}-{uid}-{hash}", where
// hash is the hex MD5 of "{path}-{time}-{rand}-{uid}-{key}".
constexpr std::string_view kSignatureParameter = "auth_key";

// A link is valid from this many seconds before its time (the issuing server's clock may run
// ahead) to its time plus the lifetime.
constexpr std::int64_t kSignatureLeeway = 300;

// The longest text hashed for one key ("{path}-{time}-{rand}-{uid}-{key}"), in bytes: the
// verification hashes in a buffer of this size on the stack.
constexpr std::size_t kSignedTextLimit = 4096;

// The longest rand part of a link: a UUID without its hyphens.
constexpr std::size_t kSignatureRandLimit = 32;

// The rand part: 1 to kSignatureRandLimit ASCII letters and digits ("0" when unused).
bool isSignatureRand(std::string_view text) noexcept;
// The uid part: 1 or more decimal digits ("0" when unused).
bool isSignatureUid(std::string_view text) noexcept;

enum class SignatureState {
    Absent,       // no auth_key parameter, or no signing keys
    Valid,        // a key gives the hash, and the time is within the window
    Expired,      // a key gives the hash, but the window ended before now
    NotYetValid,  // a key gives the hash, but the window starts after now
    WrongHash,    // well formed, but no key gives its hash (or the system could not hash)
    Malformed,    // not of the form above: see SignatureCheck::malformed
};

// Which part of a malformed value is wrong. Shape: not four parts joined by "-" (a missing
// "=" included). Timestamp: not 1 or more decimal digits, or 10^18 or more. Rand: not 1 to 32
// ASCII letters and digits. Uid: not 1 or more decimal digits. Hash: not 32 hex digits (either
// case). Length: the hashed text would be longer than kSignedTextLimit with some key.
enum class MalformedPart { None, Shape, Timestamp, Rand, Uid, Hash, Length };

struct SignatureCheck {
    SignatureState state = SignatureState::Absent;
    MalformedPart malformed = MalformedPart::None;  // with Malformed only
    // With Valid, Expired, NotYetValid and WrongHash: the link's time and its window
    // [validFrom, validUntil], in Unix seconds; 0 otherwise.
    std::int64_t linkTime = 0;
    std::int64_t validFrom = 0;
    std::int64_t validUntil = 0;
    std::int32_t keyIndex = -1;  // the entry of signing.keys that gives the hash; -1 when none
};

// Checks the signature of `url` (the request target as sent: path, then "?" and the query)
// at `now` (Unix seconds). The value is that of the first parameter named exactly auth_key in
// the query, which starts after the first "?" and is cut at each "&"; the parameter runs to
// the next "&" or the end, and nothing in it is decoded. The hashed path is the URL before
// the first "?", byte for byte (escapes and code page bytes as they are); the parts are hashed
// as the link spells them. The hash is compared in constant time, each key in turn; a link
// whose hash matches is then judged by its window. Absent without keys (nothing is read).
// Allocates nothing; no number overflows, whatever the link holds.
SignatureCheck checkSignedLink(const LinkSigning& signing, std::string_view url, std::int64_t now) noexcept;

// The auth_key value "{timestamp}-{rand}-{uid}-{hash}" (hash in lower-case hex) that signs
// `path` with `key`, hashed as checkSignedLink hashes. The empty text when the parts are not
// as checkSignedLink accepts them (timestamp from 0 to 10^18 - 1, rand and uid as above, a
// key of signingKeyOf's form), when the hashed text exceeds kSignedTextLimit, or when the
// system cannot hash. Throws std::bad_alloc only when the text's block cannot be had.
Text makeAuthKey(std::string_view path, std::int64_t timestamp, std::string_view rand, std::string_view uid,
                 std::string_view key);

// Whether signatures are required: 必须签名 with at least one usable key. The loader then
// turns strict matching on too, since a signed link always carries a query.
inline bool signaturesRequired(const FilterSettings& settings) noexcept {
    return settings.signing.required && settings.signing.keys.size() > 0;
}

}  // namespace quorvane
