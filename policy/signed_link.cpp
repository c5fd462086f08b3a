// policy/signed_link.cpp -- auth_key: finding it, reading its parts, hashing and the window.
#include "policy/signed_link.h"

#include <charconv>
#include <cstring>

#include "platform/platform.h"
#include "policy/code_page.h"

namespace quorvane {
namespace {

constexpr std::int64_t kTimestampLimit = 1000000000000000000;  // 10^18: the window never overflows
constexpr std::size_t kDigestSize = 16;

bool isDigit(char byte) noexcept { return byte >= '0' && byte <= '9'; }
bool isAsciiAlnum(char byte) noexcept {
    return isDigit(byte) || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

// Only ASCII digits count: no sign, blank or empty text. The test after each digit stops at the
// first prefix that reaches 10^18, so eighteen nines pass while "1000000000000000000" fails on its
// nineteenth digit.
bool readTimestamp(std::string_view text, std::int64_t& value) noexcept {
    if (text.empty()) return false;
    std::uint64_t number = 0;  // below 10^18 before each step, so below 2^64 after it
    for (const char byte : text) {
        if (!isDigit(byte)) return false;
        number = number * 10 + static_cast<std::uint64_t>(byte - '0');
        if (number >= static_cast<std::uint64_t>(kTimestampLimit)) return false;
    }
    value = static_cast<std::int64_t>(number);
    return true;
}

// Each pair of characters gives one byte, high nibble first, so "0a" becomes 0x0A. The exact
// length of 32 is checked first, and a negative hexValue for any character rejects the whole
// value.
bool readHash(std::string_view text, unsigned char (&digest)[kDigestSize]) noexcept {
    if (text.size() != 2 * kDigestSize) return false;
    for (std::size_t i = 0; i < kDigestSize; ++i) {
        const int high = hexValue(static_cast<unsigned char>(text[2 * i]));
        const int low = hexValue(static_cast<unsigned char>(text[2 * i + 1]));
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// The bytes hashed for one key: "{path}-{signed}-{key}", where `signedParts` is the link's
// "{time}-{rand}-{uid}" as it stands.
std::size_t signedTextSize(std::string_view path, std::string_view signedParts,
                           std::string_view key) noexcept {
    // Both separators count: path "/a", parts "1-x-0" and key "k" give 2 + 1 + 5 + 1 + 1 = 10
    // bytes.
    return path.size() + 1 + signedParts.size() + 1 + key.size();
}

// The digest of the hashed text, built in a stack buffer; false when it does not fit or the
// system cannot hash.
bool hashSignedText(std::string_view path, std::string_view signedParts, std::string_view key,
                    unsigned char (&digest)[kDigestSize]) noexcept {
    // A path longer than the buffer fails at once; otherwise the full size decides. Only text that
    // fits the stack buffer is copied, since put below checks no bounds.
    if (path.size() > kSignedTextLimit || signedTextSize(path, signedParts, key) > kSignedTextLimit)
        return false;
    char text[kSignedTextLimit];
    char* out = text;
    auto put = [&out](std::string_view piece) {
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    };
    put(path);
    put("-");
    put(signedParts);
    put("-");
    put(key);
    // A failing platform hash becomes false, which checkSignedLink counts as no match and
    // makeAuthKey as the empty text.
    return platform::md5Digest(text, static_cast<std::size_t>(out - text), digest);
}

// Equal digests, in a time that does not depend on where they differ.
bool sameDigest(const unsigned char (&a)[kDigestSize], const unsigned char (&b)[kDigestSize]) noexcept {
    unsigned difference = 0;
    for (std::size_t i = 0; i < kDigestSize; ++i) difference |= static_cast<unsigned>(a[i] ^ b[i]);
    return difference == 0;
}

// The first auth_key parameter of the query: its value, and whether it has one at all ("=").
struct Parameter {
    bool found = false;
    bool hasValue = false;
    std::string_view value;
};

// A piece's name is everything before its first "=". So a bare "auth_key" is found without a
// value, "auth_key2=..." is no match, and only the first matching piece is read. A URL without "?"
// has no query.
Parameter findSignatureParameter(std::string_view url) noexcept {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = url.substr(question + 1);
    for (;;) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t equals = piece.find('=');
        if (piece.substr(0, equals) == kSignatureParameter) {
            if (equals == std::string_view::npos) return {true, false, {}};
            return {true, true, piece.substr(equals + 1)};
        }
        if (amp == std::string_view::npos) return {};
        query.remove_prefix(amp + 1);
    }
}

SignatureCheck malformed(MalformedPart part) noexcept {
    SignatureCheck check;
    check.state = SignatureState::Malformed;
    check.malformed = part;
    return check;
}

}  // namespace

bool isSignatureRand(std::string_view text) noexcept {
    if (text.empty() || text.size() > kSignatureRandLimit) return false;
    for (const char byte : text) {
        if (!isAsciiAlnum(byte)) return false;
    }
    return true;
}

bool isSignatureUid(std::string_view text) noexcept {
    if (text.empty()) return false;
    for (const char byte : text) {
        if (!isDigit(byte)) return false;
    }
    return true;
}

SignatureCheck checkSignedLink(const LinkSigning& signing, std::string_view url, std::int64_t now) noexcept {
    // A default SignatureCheck is Absent with keyIndex -1. It is returned before the URL is read
    // when there are no keys.
    if (signing.keys.size() == 0) return {};
    const Parameter parameter = findSignatureParameter(url);
    if (!parameter.found) return {};
    if (!parameter.hasValue) return malformed(MalformedPart::Shape);
    // Exactly three "-": the rand is letters and digits, so a fourth has no place.
    const std::string_view value = parameter.value;
    std::size_t dashes[3];
    std::size_t count = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '-') continue;
        // A fourth dash ends the scan at once, so the three slots never overflow: "1-a-2-b-c" is
        // Shape.
        if (count == 3) return malformed(MalformedPart::Shape);
        dashes[count++] = i;
    }
    if (count != 3) return malformed(MalformedPart::Shape);
    std::int64_t linkTime = 0;
    // Parts are checked left to right, and the first bad one names the result: in "x-!-0-..." it
    // is Timestamp, not Rand. Empty parts fail their own check.
    if (!readTimestamp(value.substr(0, dashes[0]), linkTime)) return malformed(MalformedPart::Timestamp);
    if (!isSignatureRand(value.substr(dashes[0] + 1, dashes[1] - dashes[0] - 1)))
        return malformed(MalformedPart::Rand);
    if (!isSignatureUid(value.substr(dashes[1] + 1, dashes[2] - dashes[1] - 1)))
        return malformed(MalformedPart::Uid);
    unsigned char expected[kDigestSize];
    if (!readHash(value.substr(dashes[2] + 1), expected)) return malformed(MalformedPart::Hash);

    // The path is cut at the same first "?" that findSignatureParameter used; signedParts is the
    // value before its last dash, bytes as spelled.
    const std::string_view path = url.substr(0, url.find('?'));
    const std::string_view signedParts = value.substr(0, dashes[2]);
    // Every key is measured before any is hashed, so an overlong text with any key makes the link
    // Malformed, whatever the key order.
    for (const Text& key : signing.keys) {
        if (signedTextSize(path, signedParts, key.view()) > kSignedTextLimit)
            return malformed(MalformedPart::Length);
    }

    SignatureCheck check;
    check.linkTime = linkTime;
    // Example: linkTime 1000 with a lifetime of 3600 gives [700, 4600]. validFrom is negative for
    // link times below 300.
    check.validFrom = linkTime - kSignatureLeeway;
    check.validUntil = linkTime + static_cast<std::int64_t>(signing.lifetime);
    // Keys in order, up to the first that gives the hash: which key signed a genuine link is no
    // secret, while the comparison itself never tells how much of a forged hash was right.
    for (std::int32_t i = 0; i < signing.keys.size() && check.keyIndex < 0; ++i) {
        unsigned char digest[kDigestSize];
        // A key whose text cannot be hashed is passed over like a mismatch. The loop condition
        // stops at the first match, so keyIndex is the lowest matching entry.
        if (hashSignedText(path, signedParts, signing.keys[i].view(), digest) && sameDigest(digest, expected))
            check.keyIndex = i;
    }
    // The hash is judged first, so a wrong hash is WrongHash whatever its time. Both window ends
    // are inside: now equal to validUntil is Valid, one second later it is Expired.
    check.state = check.keyIndex < 0       ? SignatureState::WrongHash
                  : now < check.validFrom  ? SignatureState::NotYetValid
                  : now > check.validUntil ? SignatureState::Expired
                                           : SignatureState::Valid;
    return check;
}

Text makeAuthKey(std::string_view path, std::int64_t timestamp, std::string_view rand, std::string_view uid,
                 std::string_view key) {
    // Bad input is refused, never corrected, with the same timestamp bound as readTimestamp, so a
    // non-empty result passes checkSignedLink's shape checks. The key must equal
    // signingKeyOf(key).
    if (timestamp < 0 || timestamp >= kTimestampLimit || !isSignatureRand(rand) || !isSignatureUid(uid) ||
        key.empty() || signingKeyOf(key) != key) {
        return {};
    }
    char time[24];
    const std::size_t timeSize =
        static_cast<std::size_t>(std::to_chars(time, time + sizeof time, timestamp).ptr - time);
    // "{time}-{rand}-{uid}", then "-{hash}".
    const std::size_t partsSize = timeSize + 1 + rand.size() + 1 + uid.size();
    if (partsSize > kSignedTextLimit) return {};
    char parts[kSignedTextLimit];
    char* out = parts;
    for (const std::string_view piece :
         {std::string_view(time, timeSize), std::string_view("-"), rand, std::string_view("-"), uid}) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    unsigned char digest[kDigestSize];
    if (!hashSignedText(path, std::string_view(parts, partsSize), key, digest)) return {};
    // withSize already wrote the terminating zero; the parts, a dash and 32 hex digits fill every
    // byte before it. This is the function's only allocation.
    Text value = Text::withSize(partsSize + 1 + 2 * kDigestSize);
    std::memcpy(value.data(), parts, partsSize);
    char* hex = value.data() + partsSize;
    *hex++ = '-';
    constexpr char kHexDigits[] = "0123456789abcdef";
    // High nibble first, in lower case, the reverse of readHash: byte 0xA5 becomes "a5".
    for (const unsigned char byte : digest) {
        *hex++ = kHexDigits[byte >> 4];
        *hex++ = kHexDigits[byte & 0x0F];
    }
    return value;
}

}  // namespace quorvane
