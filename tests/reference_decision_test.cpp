// tests/reference_decision_test.cpp -- the fuzz targets' oracles against the rules' own
// examples, and the code page 936 case table against the C library's case mapping.
#include "fuzz/reference_decision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/reference_settings.h"
#include "policy/code_page.h"
#include "support/request_cases.h"
#include "support/signed_link_cases.h"

namespace quorvane {
namespace {

// Checks the reference oracles used by the fuzz targets against fixed examples. It compares the
// code page 936 upper-case table with referenceUpperForm and tests case-insensitive comparison
// under code pages 936 and 1252. It runs referenceDecision over the shared request, switch and
// browser case tables, and checks signed-link reading, Referer host and path reading, byte cuts,
// list splitting and the settings-file path. Each loop turns a table row into the oracle's
// arguments, derives the expected outcome from the row's recorded fields, and compares. Rows for
// other notifications or with injected misbehaviour are skipped.
TEST(CodePage936UpperForms, TableAgreesWithTheLocaleCaseMapping) {
    // Every pair that starts with a lead byte, characters or not.
    const CodePage& page = codePage936();
    // Lead bytes 0x81 to 0xFE with every trail byte 0 to 0xFF, so 126 × 256 = 32,256 pairs are
    // compared.
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const std::uint16_t upper =
                page.upperPair(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            // upperPair packs its answer in one number. A value above 0xFF is a two-byte form
            // written high byte first, so 0xA3C1 becomes "\xA3\xC1". A nonzero value up to 0xFF is
            // one byte. Zero leaves the string empty, which is how "no upper form" must read from
            // the oracle too.
            std::string table;
            if (upper > 0xFF) table = {static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF)};
            if (upper != 0 && upper <= 0xFF) table = {static_cast<char>(upper)};
            // ASSERT stops at the first differing pair, and the hex trace names it, so a bad table
            // yields one failure rather than thousands.
            ASSERT_EQ(referenceUpperForm(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)),
                      table)
                << std::hex << lead << " " << trail;
        }
    }
}

// One input pair with its expected answer under each code page. Code page 1252 has no two-byte
// characters, so the same bytes can compare differently under the two pages.
struct EqualsCase {
    const char* name;
    std::string_view a, b;
    bool under936, under1252;
};

TEST(ReferenceEqualsIgnoreCase, FollowsTheRules) {
    // The rows pin down rules that plain byte folding would not follow. Under 936, a lead byte
    // left alone at the end is dropped, so "ab\xB0" equals "ab". A pair that is not a character
    // never equals even itself. A trail byte that looks like an ASCII letter is not folded. A
    // string_view of three bytes is read only up to its zero byte, so "a\0b" equals "A".
    const EqualsCase cases[] = {
        {"ASCII letters fold", "HTTP://Ours/", "http://ours/", true, true},
        {"lengths differ", "abc", "ab", false, false},
        {"lone lead byte at the end takes no part", "ab\xB0", "ab", true, false},
        {"invalid pair never equals itself", "\x81\x30", "\x81\x30", false, true},
        {"trail byte is not folded alone", "\x81\x61", "\x81\x41", false, true},
        {"fullwidth letters fold", "\xA3\xE1", "\xA3\xC1", true, false},
        {"upper-case form outside code page 936 keeps its own", "\xA8\xBB", "\xA8\xBD", false, false},
        {"text ends at its zero byte", std::string_view("a\0b", 3), "A", true, true},
    };
    for (const EqualsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(referenceEqualsIgnoreCase(c.a, c.b, codePage936()), c.under936);
        EXPECT_EQ(referenceEqualsIgnoreCase(c.a, c.b, codePage1252()), c.under1252);
    }
}

// The row's recorded host calls give the expected outcome. A refusal page address means Refuse, a
// set URL means Redirect, and neither means Pass.
TEST(ReferenceDecision, GivesTheOutcomesOfTheSharedRequestCases) {
    for (const test::RequestCase& c : test::kRequestCases) {
        if (c.notification != test::kPreproc || c.misbehaviour != test::Misbehaviour::None) continue;
        SCOPED_TRACE(c.name);
        // The order matters: a row with both a page address and a set URL counts as Refuse.
        const RequestOutcome want = c.pageAddress != nullptr ? RequestOutcome::Refuse
                                    : c.setUrl != nullptr    ? RequestOutcome::Redirect
                                                             : RequestOutcome::Pass;
        // A missing Referer or URL in a row is passed as an empty text rather than a null pointer.
        const auto orEmpty = [](const char* text) { return std::string_view(text == nullptr ? "" : text); };
        EXPECT_EQ(
            referenceDecision(referenceSplitSettingsList(c.referers), referenceSplitSettingsList(c.suffixes),
                              c.redirect, orEmpty(c.referer), orEmpty(c.url), codePage936()),
            want);
        if (want == RequestOutcome::Refuse) {
            // The refusal page is the shared head, then the page address, then the shared tail,
            // with nothing added between them.
            EXPECT_EQ(referenceRefusalPage(c.pageAddress), test::kPageHead + c.pageAddress + test::kPageTail);
        }
    }
}

TEST(ReferenceDecision, GivesTheOutcomesOfTheSharedSwitchCases) {
    for (const test::SwitchCase& c : test::kSwitchCases) {
        // Rows with an empty suffix list are also skipped, alongside other notifications.
        if (c.notification != test::kPreproc || std::string_view(c.suffixes).empty()) continue;
        SCOPED_TRACE(c.name);
        const auto on = [](const char* value) { return value != nullptr && std::string_view(value) == "1"; };
        // Only the exact text "1" turns a switch on. The brace order is strict matching,
        // allow-empty-Referer, report-only.
        const FilterSwitches switches{on(c.strictMatching), on(c.allowEmptyReferer), on(c.reportOnly)};
        const RequestOutcome got = referenceDecision(
            referenceSplitSettingsList(test::kOurs), referenceSplitSettingsList(c.suffixes), c.redirect,
            c.referer == nullptr ? "" : c.referer, c.url, codePage936(), switches);
        const std::string calls = c.calls;
        // An explicit outcome text in the row wins. Otherwise the refused flag decides, and
        // otherwise a recorded "SetHeader Url" call means Redirect. For example, a null outcome,
        // refused false and a calls string containing "SetHeader Url" expect Redirect.
        const RequestOutcome want =
            c.outcome != nullptr ? (std::string_view(c.outcome) == "refuse"     ? RequestOutcome::Refuse
                                    : std::string_view(c.outcome) == "redirect" ? RequestOutcome::Redirect
                                                                                : RequestOutcome::Pass)
            : c.refused          ? RequestOutcome::Refuse
            : calls.find("SetHeader Url") != std::string::npos ? RequestOutcome::Redirect
                                                               : RequestOutcome::Pass;
        EXPECT_EQ(got, want);
    }
}

TEST(ReferenceDecision, GivesTheOutcomesOfTheSharedBrowserCases) {
    for (const test::BrowserCase& c : test::kBrowserCases) {
        if (c.fetchSiteRead != test::Misbehaviour::None) continue;
        SCOPED_TRACE(c.name);
        const auto on = [](const char* value) { return value != nullptr && std::string_view(value) == "1"; };
        // Browser rows never turn strict matching on. fetchMetadata has no place in the brace
        // order used here, so it is set on its own.
        FilterSwitches switches{false, on(c.allowEmptyReferer), on(c.reportOnly)};
        switches.fetchMetadata = on(c.fetchMetadata);
        // The suffix list is fixed to ".jpg". The authorized domains and the fetch-site header
        // value follow the request, with null read as empty.
        const RequestOutcome got = referenceDecision(
            referenceSplitSettingsList(c.referers), {".jpg"}, c.redirect, c.referer == nullptr ? "" : c.referer,
            c.url, codePage936(), switches, referenceSplitSettingsList(c.domains == nullptr ? "" : c.domains),
            c.fetchSite == nullptr ? "" : c.fetchSite);
        const std::string calls = c.calls;
        // Here an outcome text other than "refuse" maps to Pass. Only the fallback on the recorded
        // calls can yield Redirect.
        const RequestOutcome want =
            c.outcome != nullptr ? (std::string_view(c.outcome) == "refuse" ? RequestOutcome::Refuse
                                                                            : RequestOutcome::Pass)
            : c.refused          ? RequestOutcome::Refuse
            : calls.find("SetHeader Url") != std::string::npos ? RequestOutcome::Redirect
                                                               : RequestOutcome::Pass;
        EXPECT_EQ(got, want);
    }
}

// Builds the signing setup shared by the signature tests: both case keys, the shared lifetime, and
// the given clock as the current time.
ReferenceSigning caseSigning(std::int64_t now) {
    ReferenceSigning signing;
    signing.keys = {test::kFirstKey, test::kSecondKey};
    signing.lifetime = test::kCaseLifetime;
    signing.now = now;
    return signing;
}

TEST(ReferenceSignature, GivesTheStatesOfTheSharedSignedLinks) {
    constexpr std::int64_t kNow = 1765000000;
    for (const test::SignedLinkCase& c : test::kSignedLinkCases) {
        const std::string url = test::signedUrlOf(c, kNow);
        SCOPED_TRACE(std::string(c.name) + ": " + url);
        const ReferenceSignature signature = referenceSignature(caseSigning(kNow), url);
        EXPECT_EQ(signature.state, c.state);
        EXPECT_EQ(signature.part, c.part);
        // A key index is expected only when some key's hash matched, meaning the state is Valid,
        // Expired or NotYetValid. In every other state the index is -1.
        const bool hashMatched = c.state == SignatureState::Valid || c.state == SignatureState::Expired ||
                                 c.state == SignatureState::NotYetValid;
        EXPECT_EQ(signature.key, hashMatched ? c.keyIndex : -1);
    }
}

TEST(ReferenceSignature, ReadsTheDocumentedExampleAndTheEndsOfItsNumbers) {
    EXPECT_EQ(referenceMd5Hex("/video/standard-1622194197-0-0-aliyunliveexp1234"), test::kHex32);
    // The time field is read as a number, but the hash is checked against the text. Leading zeros
    // still parse (WrongHash, not Malformed) yet no longer match. Eighteen nines still parse,
    // while the nineteen-digit 1000000000000000000 is a malformed timestamp. Three parts make a
    // malformed shape. The clock is set to 1622194197, so the first row is valid at exactly its
    // own time.
    const struct {
        const char* value;
        SignatureState state;
        MalformedPart part;
    } cases[] = {
        {"1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b", SignatureState::Valid, MalformedPart::None},
        {"00000000000000000001622194197-0-0-5552ff52b5e4e20387c6dc18afce206b", SignatureState::WrongHash,
         MalformedPart::None},
        {"999999999999999999-0-0-5552ff52b5e4e20387c6dc18afce206b", SignatureState::WrongHash,
         MalformedPart::None},
        {"1000000000000000000-0-0-5552ff52b5e4e20387c6dc18afce206b", SignatureState::Malformed,
         MalformedPart::Timestamp},
        {"1622194197-0-0", SignatureState::Malformed, MalformedPart::Shape},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ReferenceSignature signature =
            referenceSignature(caseSigning(1622194197), std::string("/video/standard?auth_key=") + c.value);
        EXPECT_EQ(signature.state, c.state);
        EXPECT_EQ(signature.part, c.part);
    }
}

TEST(ReferenceDecision, WeighsSignaturesAsTheKeysSay) {
    constexpr std::int64_t kNow = 1765000000;
    // Signs "/a.jpg" with the first key for the given time. The expired link is dated 86,400
    // seconds before now, which these cases expect to be past the lifetime.
    const auto linkAt = [](std::int64_t time) {
        const Text value = makeAuthKey("/a.jpg", time, "0", "0", test::kFirstKey);
        return "/a.jpg?auth_key=" + std::string(value.view());
    };
    const std::string valid = linkAt(kNow);
    const std::string expired = linkAt(kNow - 86400);
    using R = RequestOutcome;
    const std::vector<std::string> ours = {"http://ours/"};
    // The last row shows that "/a%2Ejpg" is judged after decoding, as "/a.jpg", so a required
    // signature applies even though the raw URL does not end in ".jpg".
    const struct {
        const char* name;
        bool keys, required;
        std::vector<std::string> referers;
        const char* referer;
        std::string url;
        R outcome;
    } cases[] = {
        {"valid passes a foreign Referer", true, false, ours, "http://evil/", valid, R::Pass},
        {"without keys it is not read", false, false, ours, "http://evil/", valid, R::Refuse},
        {"expired leaves it to the Referer", true, false, ours, "http://ours/p", expired, R::Pass},
        {"required: ours without a valid one is refused", true, true, ours, "http://ours/p", expired,
         R::Refuse},
        {"required: active without authorizing lists", true, true, {}, "", valid, R::Pass},
        {"required: refused without authorizing lists", true, true, {}, "", "/a.jpg?x=1", R::Refuse},
        {"required: the decoded path is judged", true, true, {}, "", "/a%2Ejpg", R::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReferenceSigning signing = caseSigning(kNow);
        // Clearing the keys models a site with no signing configured, so auth_key is not read at
        // all.
        if (!c.keys) signing.keys.clear();
        signing.required = c.required;
        // Strict matching, as a site with signed links needs (a signed URL ends with its query),
        // left off where signatures are required, which turns it on by itself.
        const FilterSwitches strict{!c.required, false, false};
        // There is no redirect target and no domains or fetch-site value, so only the Referer
        // lists and the signature can decide.
        EXPECT_EQ(referenceDecision(c.referers, {".jpg"}, "", c.referer, c.url, codePage936(), strict, {}, {},
                                    signing),
                  c.outcome);
    }
}

TEST(ReferenceDecision, ReadsTheHostOfHttpAddressesOnly) {
    const struct {
        const char* referer;
        bool found;
        const char* host;
    } cases[] = {
        {"HTTPS://u:p@Www.Example.COM.:8443/a?b#c", true, "Www.Example.COM"},
        {"http://[::1]:80/", true, "[::1]"},
        {"http://a.example@b.example#x", true, "b.example"},
        {"http:///", true, ""},
        {"ftp://a.example/", false, ""},
        {"http:/a.example/", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referer);
        std::string host;
        EXPECT_EQ(referenceRefererHost(c.referer, host), c.found);
        EXPECT_EQ(host, c.host);
    }
}

// The query and fragment are cut at the first "?" or "#". Percent escapes are decoded once, so
// "%25%32%45" gives "%2E", not ".". A "%" without two hex digits stays, and "%00" is kept. "%u"
// escapes are decoded only for the values shown, and "%u0000", "%u0080", "%u00e9" and a short
// "%u002" are left as written. Trailing dots and blanks, decoded ones included, are removed.
TEST(ReferenceDecision, PathFollowsTheRules) {
    const struct {
        std::string_view url, path;
    } cases[] = {
        {"/img/photo.jpg?x=1", "/img/photo.jpg"},
        {"/img/photo.%6Apg", "/img/photo.jpg"},
        {"/img/photo%2Ejpg", "/img/photo.jpg"},
        {"/files/sample.zip?", "/files/sample.zip"},
        {"/a#b?c", "/a"},
        {"%%41", "%A"},
        {"%25%32%45", "%2E"},
        {"%00%41", "%00A"},
        {"/a%u002Ejp%U0067", "/a.jpg"},
        {"%u0000%u0080%u00e9%u002", "%u0000%u0080%u00e9%u002"},
        {"/a.jpg%2E%20. ", "/a.jpg"},
        {"?x", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(referencePath(c.url), c.path);
    }
}

// A count of zero or less gives an empty text, and one past the length gives the whole text. The
// cuts count bytes, so taking one byte from the right of "ab\xB0\xA1" splits a two-byte pair and
// returns its trail byte alone.
TEST(ReferenceDecision, CutsFollowTheRules) {
    EXPECT_EQ(referenceLeftBytes("abc", 0), "");
    EXPECT_EQ(referenceLeftBytes("abc", -5), "");
    EXPECT_EQ(referenceLeftBytes("abc", 2), "ab");
    EXPECT_EQ(referenceLeftBytes("abc", 9), "abc");
    EXPECT_EQ(referenceRightBytes("abc", 2), "bc");
    EXPECT_EQ(referenceRightBytes("ab\xB0\xA1", 1), "\xA1");
    EXPECT_EQ(referenceRightBytes("abc", 9), "abc");
}

struct SplitCase {
    std::string_view value;
    std::vector<std::string> entries;
};

// Only the empty last piece is dropped: "a|b|" gives two entries, while "||" still gives two empty
// ones. Blanks stay. The "|" after lead byte 0x81 is that character's trail byte, so it does not
// separate, and a lead byte alone at the end is kept.
TEST(ReferenceSplitSettingsList, FollowsTheRulesExamples) {
    const SplitCase cases[] = {
        {"", {}},         {"a|b|", {"a", "b"}},        {"|a", {"", "a"}},        {"a||b", {"a", "", "b"}},
        {"||", {"", ""}}, {" a | b ", {" a ", " b "}}, {"a\x81|b", {"a\x81|b"}}, {"a|b\x81", {"a", "b\x81"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(referenceSplitSettingsList(c.value), c.entries);
    }
}

// Each module name found on a character boundary, matched without case, is removed, and the
// settings name is appended. "D:\\Quorvane.dll\\Quorvane.dll" loses both names. When the "Q" is
// the trail byte of a two-byte character there is no match, so the name is only appended.
TEST(ReferenceSettingsFilePath, FollowsTheRulesExamples) {
    const std::string_view cases[][2] = {
        {"D:\\web\\filters\\QUORVANE.DLL", "D:\\web\\filters\\Quorvane.ini"},
        {"D:\\Quorvane.dll\\Quorvane.dll", "D:\\\\Quorvane.ini"},
        {"C:\\server\\host.exe", "C:\\server\\host.exeQuorvane.ini"},
        {"", "Quorvane.ini"},
        {"D:\\\x81Quorvane.dll", "D:\\\x81Quorvane.dllQuorvane.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(referenceSettingsFilePath(c[0]), c[1]);
    }
}

}  // namespace
}  // namespace quorvane
