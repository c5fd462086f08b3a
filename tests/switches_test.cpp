// tests/switches_test.cpp -- the opt-in switches: how the decision reads each, with the lists
// compiled and scanned, and the decoded path that strict matching tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/policy.h"
#include "policy/url_path.h"
#include "support/settings_builder.h"

namespace quorvane {
namespace {

using test::makeSettings;
using Outcome = RequestOutcome;

// One request run under one switch: referer and url go to decideRequest unchanged, off is the
// outcome expected with the switch cleared and on the one with it set, and name only labels a
// failure's trace.
struct SwitchCase {
    const char* name;
    std::string referer, url;
    Outcome off, on;  // with the switch off (today's outcome) and on
};

// Each case under code page 936, with the lists compiled and with them scanned.
void expectCases(const std::vector<std::string>& suffixes, bool FilterSwitches::*flag,
                 const std::vector<SwitchCase>& cases) {
    // Each case list runs twice, once on settings whose lists were compiled for code page 936 and
    // once with a null code page, which the trace calls scanned; the request itself is always
    // decided under code page 936. The cast gives both elements of the braced list one pointer
    // type, which the initializer list needs in order to be deduced.
    for (const CodePage* compileFor : {&codePage936(), static_cast<const CodePage*>(nullptr)}) {
        // One authorized referer prefix and the given suffixes; with these settings the cases
        // expect Refuse, never Redirect.
        FilterSettings settings = makeSettings({"http://ours.example/"}, suffixes, "", compileFor);
        for (const SwitchCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (compileFor != nullptr ? ", compiled" : ", scanned"));
            // The flag is a pointer to member, so one helper serves every switch; it is cleared
            // before each case because the case before left it set.
            settings.switches.*flag = false;
            EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936()), c.off);
            settings.switches.*flag = true;
            EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936()), c.on);
        }
    }
}

// A referer outside the authorized prefix, so a protected URL is refused for it.
const char* const kForeign = "http://evil.example/page";

// Strict matching adds a test on the decoded path and keeps the test on the URL as it stands:
// /get.asp?f=a.zip is refused with the switch off and stays refused, since only the raw URL ends
// in .zip. Decoding is a single pass: /img/photo.jp%2567 becomes /img/photo.jp%67, which does not
// end in .jpg, so it passes either way.
TEST(StrictMatching, ProtectsTheDecodedPathToo) {
    // Trace of one case: /img/photo.jpg%20%2E?x loses its query and decodes to /img/photo.jpg
    // followed by a blank and a dot. Once those trailing bytes are cut, the path ends in .jpg, so
    // the switch alone turns Pass into Refuse.
    const std::vector<SwitchCase> cases = {
        {"query after the suffix", kForeign, "/img/photo.jpg?x=1", Outcome::Pass, Outcome::Refuse},
        {"escaped last letter", kForeign, "/img/photo.%6Apg", Outcome::Pass, Outcome::Refuse},
        {"escaped dot", kForeign, "/img/photo%2Ejpg", Outcome::Pass, Outcome::Refuse},
        {"escaped final letter", kForeign, "/img/photo.jp%67", Outcome::Pass, Outcome::Refuse},
        {"empty query", kForeign, "/files/sample.zip?", Outcome::Pass, Outcome::Refuse},
        {"lower-case hex digits", kForeign, "/img/photo%2ejpg", Outcome::Pass, Outcome::Refuse},
        {"fragment", kForeign, "/img/photo.jpg#top", Outcome::Pass, Outcome::Refuse},
        {"fragment before a query", kForeign, "/img/photo.jpg#a?b", Outcome::Pass, Outcome::Refuse},
        {"trailing dots and blanks", kForeign, "/img/photo.jpg. .", Outcome::Pass, Outcome::Refuse},
        {"escaped trailing blank and dot", kForeign, "/img/photo.jpg%20%2E?x", Outcome::Pass,
         Outcome::Refuse},
        {"escaped upper case", kForeign, "/img/PHOTO.%4A%50%47", Outcome::Pass, Outcome::Refuse},
        {"IIS's %u form of the dot", kForeign, "/img/photo%u002Ejpg", Outcome::Pass, Outcome::Refuse},
        {"IIS's %u form of a letter", kForeign, "/img/photo.jp%u0067", Outcome::Pass, Outcome::Refuse},
        {"%u beyond ASCII stays", kForeign, "/img/photo.jp%uFF47", Outcome::Pass, Outcome::Pass},
        {"protected as it stands, query included", kForeign, "/get.asp?f=a.zip", Outcome::Refuse,
         Outcome::Refuse},
        {"authorized referer", "http://ours.example/p", "/img/photo.jpg?x=1", Outcome::Pass, Outcome::Pass},
        {"another type behind a query", kForeign, "/img/photo.png?x=1", Outcome::Pass, Outcome::Pass},
        {"decoded once only", kForeign, "/img/photo.jp%2567", Outcome::Pass, Outcome::Pass},
        {"one hex digit stays", kForeign, "/img/photo.jp%6", Outcome::Pass, Outcome::Pass},
        {"not hex stays", kForeign, "/img/photo.jp%g7", Outcome::Pass, Outcome::Pass},
        {"%00 stays", kForeign, "/img/photo.jpg%00", Outcome::Pass, Outcome::Pass},
        {"percent before an escape", kForeign, "/img/photo.jp%%67", Outcome::Pass, Outcome::Pass},
        {"suffix at the end of the query", kForeign, "/a.png?x=.jpg", Outcome::Refuse, Outcome::Refuse},
        {"empty path", kForeign, "?x", Outcome::Pass, Outcome::Pass},
        {"path of dots only", kForeign, "...?x", Outcome::Pass, Outcome::Pass},
        {"empty url", kForeign, "", Outcome::Pass, Outcome::Pass},
        {"escaped two-byte character", kForeign, "/a.%CD%BC?x", Outcome::Pass, Outcome::Refuse},
        {"half-escaped two-byte character", kForeign, "/a.%CD\xBC", Outcome::Pass, Outcome::Refuse},
        {"escaped lead byte after the suffix", kForeign, "/img/photo.jpg%B0", Outcome::Pass, Outcome::Pass},
        {"long path, escape at its end", kForeign, "/" + std::string(100000, 'a') + ".jp%67", Outcome::Pass,
         Outcome::Refuse},
        {"long query", kForeign, "/a.zip?" + std::string(100000, '%'), Outcome::Pass, Outcome::Refuse},
    };
    // Three entries are scanned; with more than kLongestScannedList the trie decides.
    expectCases({".jpg", ".zip", ".\xCD\xBC"}, &FilterSwitches::strictMatching, cases);
    // The same cases with five more suffixes that no case URL ends in, so the lookup with more
    // entries must reach the same outcomes.
    expectCases({".jpg", ".zip", ".\xCD\xBC", ".x1", ".x2", ".x3", ".x4", ".x5"}, &FilterSwitches::strictMatching,
                cases);
}

// The entry /gallery/photo.jpg is 18 bytes: /gallery/photo%2Ejpg?x decodes to exactly those bytes
// and is refused with the switch on, while photo%2Ejpg?x decodes to the 9 bytes photo.jpg, shorter
// than the entry, and passes.
TEST(StrictMatching, EntryLongerThanTheDecodedPath) {
    // The whole decoded path is compared with such an entry, as the URL is today.
    const std::vector<SwitchCase> cases = {
        {"path equals the entry", kForeign, "/gallery/photo%2Ejpg?x", Outcome::Pass, Outcome::Refuse},
        {"path shorter than the entry", kForeign, "photo%2Ejpg?x", Outcome::Pass, Outcome::Pass},
    };
    expectCases({"/gallery/photo.jpg"}, &FilterSwitches::strictMatching, cases);
}

// Only a referer of zero bytes counts as absent: a single blank is a present, foreign referer and
// is still refused, and an unprotected URL passes whatever the switch.
TEST(AllowEmptyReferer, PassesOnlyRequestsWithoutOne) {
    const std::vector<SwitchCase> cases = {
        {"no referer", "", "/img/photo.jpg", Outcome::Refuse, Outcome::Pass},
        {"foreign referer", kForeign, "/img/photo.jpg", Outcome::Refuse, Outcome::Refuse},
        {"a blank is not empty", " ", "/img/photo.jpg", Outcome::Refuse, Outcome::Refuse},
        {"authorized referer", "http://ours.example/p", "/img/photo.jpg", Outcome::Pass, Outcome::Pass},
        {"no referer, unprotected", "", "/index.html", Outcome::Pass, Outcome::Pass},
    };
    expectCases({".jpg"}, &FilterSwitches::allowEmptyReferer, cases);
}

// Every case has equal off and on outcomes, so setting the switch must leave decideRequest's
// answer unchanged.
TEST(ReportOnly, DecidesAsUsual) {
    // Only the handler acts on it.
    const std::vector<SwitchCase> cases = {
        {"foreign referer", kForeign, "/img/photo.jpg", Outcome::Refuse, Outcome::Refuse},
        {"authorized referer", "http://ours.example/p", "/img/photo.jpg", Outcome::Pass, Outcome::Pass},
        {"unprotected", kForeign, "/index.html", Outcome::Pass, Outcome::Pass},
    };
    expectCases({".jpg"}, &FilterSwitches::reportOnly, cases);
}

TEST(Switches, AllOnTogether) {
    FilterSettings settings = makeSettings({"http://ours.example/"}, {".jpg"}, "/nolink.htm");
    // /a.jpg?x ends in .jpg only on its decoded path, so strict matching is what protects it
    // below.
    settings.switches = {true, true, true};
    // No referer at all: allowEmptyReferer passes the request even though strict matching protects
    // its URL.
    EXPECT_EQ(decideRequest(settings, "", "/a.jpg?x", codePage936()), Outcome::Pass);
    // A foreign referer is still caught, and because a redirect page is given the outcome is
    // Redirect rather than Refuse.
    EXPECT_EQ(decideRequest(settings, kForeign, "/a.jpg?x", codePage936()), Outcome::Redirect);
}

// The decoded path, read back to front and turned round.
std::string decodedPath(std::string_view url) {
    // DecodedBytesFromEnd yields the decoded path last byte first, and inserting each byte at the
    // front puts them back in reading order.
    const UrlPath path = urlPathOf(url);
    std::string bytes;
    for (DecodedBytesFromEnd back(path); !back.atStart();)
        bytes.insert(bytes.begin(), static_cast<char>(back.previous()));
    return bytes;
}

// Worked cuts: %%41 keeps the first percent, which has no two hex digits after it, and decodes %41
// to A. %25%32%45 gives %2E and stops there. /a.jpg%2E%20.?x. drops the query, then the trailing
// dot, blank and dot. %u0000, %u0080 and above, and %u with fewer than four hex digits stay as
// written, while %U0067 with a capital U decodes.
TEST(UrlPath, DecodesOnceAndCutsWhatFileNamesIgnore) {
    const struct {
        std::string_view url, path;
    } cases[] = {
        {"/a/b.jpg", "/a/b.jpg"},
        {"/a%2Fb%2e%4A%70%67", "/a/b.Jpg"},
        {"%%41", "%A"},
        {"%4%41", "%4A"},
        {"%2", "%2"},
        {"%00%41", "%00A"},
        {"%25%32%45", "%2E"},
        {"/a%u002Fb%u002ejp%U0067", "/a/b.jpg"},
        {"%u0000%u0080%uFF0E%u2E", "%u0000%u0080%uFF0E%u2E"},
        {"%u%41", "%uA"},
        {"%u0%41", "%u0A"},
        {"%u25%32%45", "%u252E"},
        {"/a.jpg%u0020%u002E", "/a.jpg"},
        {"/a.jpg. . ", "/a.jpg"},
        {"/a.jpg%2E%20.?x. ", "/a.jpg"},
        {"/a?b#c", "/a"},
        {"/a#b?c", "/a"},
        {"?only", ""},
        {". .%20", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url));
        EXPECT_EQ(decodedPath(c.url), c.path);
    }
}

}  // namespace
}  // namespace quorvane
