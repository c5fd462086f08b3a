// fuzz/reference_decision.cpp -- the reference decision, one rule at a time.
#include "fuzz/reference_decision.h"

#include <locale.h>
#include <wctype.h>

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "policy/cp936.h"

namespace quorvane {
namespace {

// The system's texts stop at their first zero byte.
std::string asText(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

// The C library's case mapping for the locale of code page 936. Found once; without it the
// oracle would be wrong, so it stops the program instead.
locale_t chineseLocale() {
    // The names are tried in order and the first one newlocale accepts is kept, so C.UTF-8 is used
    // only when neither zh_CN spelling exists.
    static const locale_t locale = [] {
        for (const char* name : {"zh_CN.UTF-8", "zh_CN.utf8", "C.UTF-8"}) {
            if (const locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
                return found;
            }
        }
        std::fputs("reference decision: no zh_CN.UTF-8 or C.UTF-8 locale (script/bootstrap makes one)\n",
                   stderr);
        std::abort();
    }();
    return locale;
}

// End means the terminating zero was reached; NotACharacter means a double-byte pair that
// referenceUpperForm cannot map, which makes any comparison involving it false.
enum class Step { Character, End, NotACharacter };

// Reads the character at `at` into `folded`, in its compared form, and moves past it.
Step readCharacter936(const std::string& text, std::size_t& at, std::string& folded) {
    // Reading through c_str() means that at == size() yields the terminating zero instead of going
    // out of range, and the trail read at at + 1 stays within the terminated string for the same
    // reason.
    const auto byte = static_cast<unsigned char>(text.c_str()[at]);
    if (byte == 0) return Step::End;
    if (!isCp936LeadByte(byte)) {
        // Single bytes fold to lower-case ASCII while pairs fold to their upper form. A one-byte
        // string never equals a two-byte one, so the two kinds never match each other.
        folded.assign(1, static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte));
        at += 1;
        return Step::Character;
    }
    const auto trail = static_cast<unsigned char>(text.c_str()[at + 1]);
    // A trailing lead byte ends the text, so "ab" followed by a lone lead byte compares equal to
    // "ab".
    if (trail == 0) return Step::End;  // a lead byte before the terminating zero takes no part
    at += 2;
    folded = referenceUpperForm(byte, trail);
    return folded.empty() ? Step::NotACharacter : Step::Character;
}

// Both texts are walked one character at a time, so texts of different byte lengths can only be
// equal where their folded characters match one for one.
bool equalsIgnoreCase936(const std::string& a, const std::string& b) {
    std::size_t atA = 0;
    std::size_t atB = 0;
    for (;;) {
        std::string charA;
        std::string charB;
        const Step stepA = readCharacter936(a, atA, charA);
        const Step stepB = readCharacter936(b, atB, charB);
        if (stepA == Step::NotACharacter || stepB == Step::NotACharacter) return false;
        // The result is true only when both texts end at the same step; a text that ends first
        // against a longer one gives false.
        if (stepA == Step::End || stepB == Step::End) return stepA == stepB;
        if (charA != charB) return false;
    }
}

// Only ASCII A to Z and a to z fold here; every other byte, including those of 0x80 and above,
// must match exactly.
bool equalsIgnoreCaseSingleByte(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        const bool sameLetter = x >= 'A' && x <= 'Z'   ? y == x || y == x - 'A' + 'a'
                                : x >= 'a' && x <= 'z' ? y == x || y == x - 'a' + 'A'
                                                       : y == x;
        if (!sameLetter) return false;
    }
    return true;
}

}  // namespace

// Cuts look only at the text before its first zero byte. A count of zero or less gives the empty
// text, and a count past the end is clamped, so "abc" with 5 gives "abc".
std::string referenceLeftBytes(std::string_view text, std::int32_t count) {
    const std::string whole = asText(text);
    if (count <= 0) return {};
    std::size_t n = static_cast<std::size_t>(count);
    if (n > whole.size()) n = whole.size();
    return whole.substr(0, n);
}

// This keeps the last bytes: "abcdef" with 2 gives "ef", and with 9 gives the whole "abcdef".
std::string referenceRightBytes(std::string_view text, std::int32_t count) {
    const std::string whole = asText(text);
    if (count <= 0) return {};
    std::size_t n = static_cast<std::size_t>(count);
    if (n > whole.size()) n = whole.size();
    return whole.substr(whole.size() - n);
}

// An unmapped pair returns the empty text, which readCharacter936 reports as NotACharacter. An
// upper form above 0xFFFF, or one with no encoding in code page 936, keeps the original two bytes.
std::string referenceUpperForm(unsigned char lead, unsigned char trail) {
    const char16_t unit = cp936PairToUnicode(lead, trail);
    if (unit == 0) return {};
    const wint_t upper = towupper_l(unit, chineseLocale());
    unsigned char bytes[2] = {0, 0};
    const int count = upper <= 0xFFFF ? unicodeToCp936(static_cast<char16_t>(upper), bytes) : 0;
    if (count == 0) return std::string{static_cast<char>(lead), static_cast<char>(trail)};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
}

bool referenceEqualsIgnoreCase(std::string_view a, std::string_view b, const CodePage& codePage) {
    // Of the double-byte pages only 936 has data here; any other one stops the program so that the
    // oracle never guesses.
    if (!codePage.doubleByte) return equalsIgnoreCaseSingleByte(asText(a), asText(b));
    if (codePage.number != 936) {
        std::fputs("reference decision: no data for this double-byte code page\n", stderr);
        std::abort();
    }
    return equalsIgnoreCase936(asText(a), asText(b));
}

// The part from the first '?' or '#' onward is dropped before decoding. Decoding is a single pass,
// so "%252E" becomes "%2E" and is not decoded again.
std::string referencePath(std::string_view url) {
    const std::string whole = asText(url);
    const std::string raw = whole.substr(0, whole.find_first_of("?#"));
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    std::string path;
    for (std::size_t i = 0; i < raw.size();) {
        // wide is nonzero only for a %u escape followed by four hex digits. It is consulted only
        // when the two-digit %XX form does not apply at this position.
        const int wide = raw[i] == '%' && i + 5 < raw.size() && (raw[i + 1] == 'u' || raw[i + 1] == 'U') &&
                                 hex(raw[i + 2]) && hex(raw[i + 3]) && hex(raw[i + 4]) && hex(raw[i + 5])
                             ? std::stoi(raw.substr(i + 2, 4), nullptr, 16)
                             : 0;
        // %00 is left undecoded, so the '%' is copied and the "00" follows as plain text, keeping
        // zero bytes out of the path.
        if (raw[i] == '%' && i + 2 < raw.size() && hex(raw[i + 1]) && hex(raw[i + 2]) &&
            raw.compare(i + 1, 2, "00") != 0) {
            path += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
            i += 3;
        } else if (wide >= 1 && wide <= 0x7F) {
            path += static_cast<char>(wide);
            i += 6;
        } else {
            path += raw[i];
            i += 1;
        }
    }
    while (!path.empty() && (path.back() == '.' || path.back() == ' ')) path.pop_back();
    return path;
}

bool referenceRefererHost(std::string_view referer, std::string& host) {
    const std::string whole = asText(referer);
    const std::size_t colon = whole.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = whole.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "http" && scheme != "https") return false;
    if (whole.compare(colon + 1, 2, "//") != 0) return false;
    std::string authority = whole.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const std::size_t bracket = authority.find(']');
    // Without a closing bracket the colon cut applies, so "[::1" gives "[".
    if (!authority.empty() && authority[0] == '[' && bracket != std::string::npos) {
        host = authority.substr(0, bracket + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    if (!host.empty() && host.back() == '.') host.pop_back();
    return true;
}

namespace {

// Whether the Referer (the browser's Sec-Fetch-Site weighed with the switch on) lets a
// protected URL through.
bool refererPassesByRules(const std::vector<std::string>& referers, const std::vector<std::string>& domains,
                          std::string_view referer, const CodePage& codePage, const FilterSwitches& switches,
                          std::string_view fetchSite) {
    // With the switch on, same-origin and same-site pass at once, and none judges as if no Referer
    // were sent. cross-site with an empty Referer fails before allowEmptyReferer can pass it. Any
    // other value, such as "Cross-Site", changes nothing.
    std::string judged = asText(referer);
    if (switches.fetchMetadata) {
        const std::string site = asText(fetchSite);
        if (site == "same-origin" || site == "same-site") return true;
        if (site == "none") judged.clear();
        if (site == "cross-site" && judged.empty()) return false;  // foreign before any list is looked at
    }
    if (switches.allowEmptyReferer && judged.empty()) return true;
    for (const std::string& entry : referers) {
        const std::string prefix = asText(entry);
        // A referer entry matches as a case-blind prefix of the judged Referer, cut to the entry's
        // length in bytes.
        const std::string start = referenceLeftBytes(judged, static_cast<std::int32_t>(prefix.size()));
        if (referenceEqualsIgnoreCase(start, prefix, codePage)) return true;
    }
    std::string host;
    if (referenceRefererHost(judged, host)) {
        // The host is the domain or ends with "." and the domain: "." + host ends with "." + domain.
        for (const std::string& entry : domains) {
            const std::string dotted = "." + asText(entry);
            // For domain "example.com", host "img.example.com" ends with ".example.com" and
            // passes, while host "badexample.com" gives a last 12 bytes of "dexample.com" and
            // fails.
            const std::string end = referenceRightBytes("." + host, static_cast<std::int32_t>(dotted.size()));
            if (referenceEqualsIgnoreCase(end, dotted, codePage)) return true;
        }
    }
    return false;
}

// The pieces of `text` between the separators, empty ones included: n separators, n + 1 pieces.
std::vector<std::string> piecesOf(const std::string& text, char separator) {
    // Empty pieces are kept, so "a&&b" gives "a", "" and "b".
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

bool allOf(const std::string& text, bool (*accepted)(char)) {
    for (const char c : text) {
        if (!accepted(c)) return false;
    }
    return true;
}

bool decimal(char c) { return c >= '0' && c <= '9'; }
bool letterOrDigit(char c) { return decimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool hexDigit(char c) { return decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

ReferenceSignature malformedAt(MalformedPart part) { return {SignatureState::Malformed, part, -1}; }

}  // namespace

// Each of the 16 digest bytes becomes two lower-case hex digits, 32 in all; if the platform cannot
// hash, the program stops.
std::string referenceMd5Hex(std::string_view text) {
    unsigned char digest[16];
    if (!platform::md5Digest(text.data(), text.size(), digest)) {
        std::fputs("reference decision: the system cannot hash\n", stderr);
        std::abort();
    }
    std::string hex;
    for (const unsigned char byte : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

ReferenceSignature referenceSignature(const ReferenceSigning& signing, std::string_view url) {
    if (signing.keys.empty()) return {};
    const std::string whole = asText(url);
    const std::size_t question = whole.find('?');
    if (question == std::string::npos) return {};
    const std::string path = whole.substr(0, question);
    bool found = false;
    std::string parameter;
    // Only the first piece whose name before '=' is exactly auth_key counts; later ones are
    // ignored.
    for (const std::string& piece : piecesOf(whole.substr(question + 1), '&')) {
        if (piece.substr(0, piece.find('=')) == "auth_key") {
            found = true;
            parameter = piece;
            break;
        }
    }
    if (!found) return {};
    if (parameter.find('=') == std::string::npos) return malformedAt(MalformedPart::Shape);
    const std::vector<std::string> parts = piecesOf(parameter.substr(parameter.find('=') + 1), '-');
    // The value must split on '-' into exactly four parts. They are checked in order, and the
    // first bad one is the part reported as malformed.
    if (parts.size() != 4) return malformedAt(MalformedPart::Shape);
    const std::string& timestamp = parts[0];
    // Leading zeros are dropped before the 18-digit limit, which keeps std::stoll within int64_t;
    // a timestamp of all zeros gives time 0.
    const std::size_t firstSignificant = timestamp.find_first_not_of('0');
    const std::string significant =
        firstSignificant == std::string::npos ? "" : timestamp.substr(firstSignificant);
    if (timestamp.empty() || !allOf(timestamp, decimal) || significant.size() > 18)
        return malformedAt(MalformedPart::Timestamp);
    if (parts[1].empty() || parts[1].size() > 32 || !allOf(parts[1], letterOrDigit))
        return malformedAt(MalformedPart::Rand);
    if (parts[2].empty() || !allOf(parts[2], decimal)) return malformedAt(MalformedPart::Uid);
    if (parts[3].size() != 32 || !allOf(parts[3], hexDigit)) return malformedAt(MalformedPart::Hash);
    // The signed text is the path before '?', then the first three parts, each followed by '-'.
    // For example, "/v.mp4?auth_key=100-ab-0-h" signs "/v.mp4-100-ab-0-" plus a key. Every key is
    // length-checked before any hashing, so one long key makes the signature malformed.
    const std::string signedText = path + "-" + parts[0] + "-" + parts[1] + "-" + parts[2] + "-";
    for (const std::string& key : signing.keys) {
        if (signedText.size() + key.size() > kSignedTextLimit) return malformedAt(MalformedPart::Length);
    }

    ReferenceSignature signature;
    signature.time = significant.empty() ? 0 : std::stoll(significant);
    for (std::size_t i = 0; i < signing.keys.size(); ++i) {
        // The hash is lower-cased before comparing, so upper-case hex also matches; the first key
        // that matches is recorded.
        if (referenceMd5Hex(signedText + signing.keys[i]) == lowerCase(parts[3])) {
            signature.key = static_cast<int>(i);
            break;
        }
    }
    if (signature.key < 0) {
        signature.state = SignatureState::WrongHash;
        return signature;
    }
    // Validity runs inclusively from time - 300 to time + lifetime. With time 1000 and lifetime
    // 60, now 700 is Valid, 699 is NotYetValid and 1061 is Expired.
    if (signing.now < signature.time - 300) {
        signature.state = SignatureState::NotYetValid;
    } else if (signing.now > signature.time + static_cast<std::int64_t>(signing.lifetime)) {
        signature.state = SignatureState::Expired;
    } else {
        signature.state = SignatureState::Valid;
    }
    return signature;
}

RequestOutcome referenceDecision(const std::vector<std::string>& referers,
                                 const std::vector<std::string>& suffixes, std::string_view redirect,
                                 std::string_view referer, std::string_view url, const CodePage& codePage,
                                 const FilterSwitches& switches, const std::vector<std::string>& domains,
                                 std::string_view fetchSite, const ReferenceSigning& signing) {
    // Required signing with keys makes the filter active even without referer or domain lists. It
    // also skips those rules and forces strict matching.
    const bool required = signing.required && !signing.keys.empty();
    if ((referers.empty() && domains.empty() && !required) || suffixes.empty()) return RequestOutcome::Pass;
    if (asText(url).empty()) return RequestOutcome::Pass;
    if (referenceSignature(signing, url).state == SignatureState::Valid) return RequestOutcome::Pass;
    if (!required && refererPassesByRules(referers, domains, referer, codePage, switches, fetchSite))
        return RequestOutcome::Pass;
    const bool strict = switches.strictMatching || required;
    for (const std::string& entry : suffixes) {
        const std::string suffix = asText(entry);
        const auto n = static_cast<std::int32_t>(suffix.size());
        // A suffix can match the end of the raw URL, query included, or under strict matching the
        // end of the decoded path. With ".jpg", "/a.JPG?x=1" matches only under strict matching.
        const bool atUrlEnd = referenceEqualsIgnoreCase(referenceRightBytes(url, n), suffix, codePage);
        const bool atPathEnd =
            strict && referenceEqualsIgnoreCase(referenceRightBytes(referencePath(url), n), suffix, codePage);
        if (atUrlEnd || atPathEnd) {
            return asText(redirect).empty() ? RequestOutcome::Refuse : RequestOutcome::Redirect;
        }
    }
    return RequestOutcome::Pass;
}

// The page is the fixed head bytes, then the client address up to its first zero, then the fixed
// tail bytes.
std::string referenceRefusalPage(std::string_view clientAddress) {
    static const unsigned char head[] = {0xB6, 0xD4, 0xB2, 0xBB, 0xC6, 0xF0, 0x20, 0x3A, 0x3C, 0x62, 0x3E};
    static const unsigned char tail[] = {
        0x3C, 0x2F, 0x62, 0x3E, 0x20, 0x2C, 0x20, 0xD3, 0xC9, 0xD3, 0xDA, 0xC4, 0xFA, 0xB5, 0xC4, 0xC0, 0xB4,
        0xC2, 0xB7, 0xB2, 0xBB, 0xBA, 0xCF, 0xB7, 0xA8, 0x20, 0xB7, 0xFE, 0xCE, 0xF1, 0xC6, 0xF7, 0xBE, 0xDC,
        0xBE, 0xF8, 0xCF, 0xEC, 0xD3, 0xA6, 0xB1, 0xBE, 0xB4, 0xCE, 0xC7, 0xEB, 0xC7, 0xF3, 0x20, 0x2E, 0x20,
        0x3C, 0x62, 0x72, 0x3E, 'Q',  'u',  'o',  'r',  'v',  'a',  'n',  'e',  ' ',  'v',  '1',  '.',  '0'};
    static_assert(sizeof head == 11 && sizeof tail == 68);
    std::string page(reinterpret_cast<const char*>(head), sizeof head);
    page += asText(clientAddress);
    page.append(reinterpret_cast<const char*>(tail), sizeof tail);
    return page;
}

}  // namespace quorvane
