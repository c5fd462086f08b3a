// fuzz/reference_decision.h -- the request decision written literally from its rules: the
// oracle that decideRequest, checkSignedLink and equalsIgnoreCase (and any faster matcher)
// are held to.
// Slow on purpose: new texts per comparison, lists scanned in order, one character at a time.
// It shares no code with policy/ but the code page 936 character data of policy/cp936.h
// (and MD5, taken from the system through the platform seam); the upper-case forms come from
// the C library's case mapping for the Chinese (PRC) locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/code_page.h"
#include "policy/policy.h"

namespace quorvane {

// Every argument is a text: it ends at its first zero byte, as the system's texts do.

// The first `count` bytes of `text` as a new text: empty for count <= 0, the whole text when
// count is larger. referenceRightBytes: the last `count` bytes under the same rules.
std::string referenceLeftBytes(std::string_view text, std::int32_t count);
std::string referenceRightBytes(std::string_view text, std::int32_t count);

// The upper-case form of the two-byte character (lead, trail) of code page 936: its Unicode
// form upper-cased and converted back, or the character itself when code page 936 has no
// character for that upper-case form. Empty when the pair is not a character.
std::string referenceUpperForm(unsigned char lead, unsigned char trail);

// Equality ignoring letter case. Double-byte: only code page 936 (the one whose data there
// is), read character by character. Single-byte: byte by byte with A..Z folded.
bool referenceEqualsIgnoreCase(std::string_view a, std::string_view b, const CodePage& codePage);

// The path strict matching tests: the URL up to its first "?" or "#", each "%XX" of two hex
// digits but "%00" and each "%uXXXX" (or "%U") of four whose value is 01..7F replaced by that
// byte, left to right and once, then the dots and blanks at its end taken off.
std::string referencePath(std::string_view url);

// The host of an http or https address (either scheme in any letter case, then "://"): what
// follows "//" and any user info up to its last "@", before a port, path, "?" or "#" (a "[...]"
// host runs to its "]"), with one trailing "." left off. False when the text is no such address.
bool referenceRefererHost(std::string_view referer, std::string& host);

// Signed links as the settings give them, with the clock's reading for the request.
struct ReferenceSigning {
    std::vector<std::string> keys;  // usable keys, in the file's order; none: links are not read
    std::uint32_t lifetime = 1800;
    bool required = false;
    std::int64_t now = 0;
};

// What a URL's auth_key says: the state, the malformed part (with Malformed), the index of
// the first key that gives its hash (-1 when none does or the value is malformed) and, for a
// well-formed value, the link's time.
struct ReferenceSignature {
    SignatureState state = SignatureState::Absent;
    MalformedPart part = MalformedPart::None;
    int key = -1;
    std::int64_t time = 0;
};

// The signature of `url` under `signing`, read from the rules: the first query parameter
// named auth_key, its value cut at every "-" into exactly four parts (a timestamp of decimal
// digits below 10^18 however many zeros lead, a rand of 1 to 32 ASCII letters and digits, a
// uid of decimal digits, 32 hex digits), the text "{path}-{timestamp}-{rand}-{uid}-{key}" as
// the link spells it no longer than kSignedTextLimit for any key, its MD5 in lower-case hex
// compared with the hash in lower case, then the window [timestamp - 300, timestamp + lifetime].
ReferenceSignature referenceSignature(const ReferenceSigning& signing, std::string_view url);

// The lower-case hex MD5 of `text`.
std::string referenceMd5Hex(std::string_view text);

// The outcome for one request under the settings given as lists of entries and the switches.
// `domains` are the authorized domains; `fetchSite` is the Sec-Fetch-Site header's value, empty
// when the request has none. With signing keys, a valid signature passes a protected URL; with
// signatures required too, only a valid signature does, the filter is active whatever the
// authorizing lists hold, and the path is judged as strict matching judges it.
RequestOutcome referenceDecision(const std::vector<std::string>& referers,
                                 const std::vector<std::string>& suffixes, std::string_view redirect,
                                 std::string_view referer, std::string_view url, const CodePage& codePage,
                                 const FilterSwitches& switches = {},
                                 const std::vector<std::string>& domains = {},
                                 std::string_view fetchSite = {}, const ReferenceSigning& signing = {});

// The refusal page for `clientAddress`, from the bytes of its three pieces.
std::string referenceRefusalPage(std::string_view clientAddress);

}  // namespace quorvane
