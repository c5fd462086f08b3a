// tests/policy_test.cpp -- decideRequest and the refusal page.
#include "policy/policy.h"

#include <gtest/gtest.h>

#include "support/request_cases.h"
#include "support/settings_builder.h"

namespace quorvane {
namespace {

using test::makeSettings;
using Outcome = RequestOutcome;

// One request: its Referer, its URL and the outcome expected; the name feeds SCOPED_TRACE.
struct DecideCase {
    const char* name;
    std::string_view referer, url;
    Outcome want;
};

// Two authorized prefixes and two protected suffixes, with an empty redirect target, so a refusal
// comes back as Refuse rather than Redirect. The suffix is compared at the very end of the URL, so
// a query string after ".jpg" passes and "%2E" is not read as a dot. The entry "abc" is compared
// byte by byte: "abcdef" is covered, "ab" is too short.
TEST(DecideRequest, RefusesOnlyForeignProtectedFiles) {
    const FilterSettings settings = makeSettings({"http://ours.example/", "abc"}, {".jpg", ".zip"}, "");
    const DecideCase cases[] = {
        {"foreign page, protected type", "http://evil.example/p", "/i/a.jpg", Outcome::Refuse},
        {"authorized page", "http://ours.example/page", "/i/a.jpg", Outcome::Pass},
        {"authorized prefix, any case", "HTTP://OURS.EXAMPLE/p", "/i/a.jpg", Outcome::Pass},
        {"suffix differs only in case", "http://evil.example/p", "/i/A.JPG", Outcome::Refuse},
        {"no referer", "", "/i/a.jpg", Outcome::Refuse},
        {"empty url passes", "http://evil.example/p", "", Outcome::Pass},
        {"empty url and no referer", "", "", Outcome::Pass},
        {"unprotected type", "http://evil.example/p", "/i/a.png", Outcome::Pass},
        {"query string after the suffix", "http://evil.example/p", "/i/a.jpg?x=1", Outcome::Pass},
        {"url is the suffix itself", "", ".jpg", Outcome::Refuse},
        {"url one byte short of the suffix", "", "jpg", Outcome::Pass},
        {"plain byte prefix, whatever follows", "abcdef", "/a.zip", Outcome::Pass},
        {"referer shorter than every prefix", "ab", "/a.zip", Outcome::Refuse},
        {"percent-encoded suffix is not decoded", "", "/a%2Ejpg", Outcome::Pass},
    };
    for (const DecideCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row is judged under code page 936; the two-byte cases further down compare it with
        // 1252.
        EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936()), c.want);
    }
}

// Either empty list switches the policy off. The request then passes even with no Referer or a
// foreign one, and a redirect target does not switch it back on.
TEST(DecideRequest, InactiveWhenEitherListIsEmpty) {
    const FilterSettings noReferers = makeSettings({}, {".jpg"}, "");
    const FilterSettings noSuffixes = makeSettings({"http://ours/"}, {}, "/x.htm");
    EXPECT_FALSE(isPolicyActive(noReferers));
    EXPECT_FALSE(isPolicyActive(noSuffixes));
    EXPECT_EQ(decideRequest(noReferers, "", "/a.jpg", codePage936()), Outcome::Pass);
    EXPECT_EQ(decideRequest(noSuffixes, "http://evil/", "/a.jpg", codePage936()), Outcome::Pass);
}

// An empty entry is a prefix of every Referer and a suffix of every URL.
TEST(DecideRequest, EmptyEntries) {
    const FilterSettings emptyReferer = makeSettings({"http://ours/", ""}, {".jpg"}, "");
    const FilterSettings emptySuffix = makeSettings({"http://ours/"}, {""}, "");
    EXPECT_EQ(decideRequest(emptyReferer, "http://evil/", "/a.jpg", codePage936()), Outcome::Pass)
        << "an empty authorized entry matches every referer";
    EXPECT_EQ(decideRequest(emptySuffix, "http://evil/", "/index.html", codePage936()), Outcome::Refuse)
        << "an empty protected entry matches every url";
    // Even the empty suffix does not refuse an empty URL: an empty URL passes before any suffix is
    // read.
    EXPECT_EQ(decideRequest(emptySuffix, "http://evil/", "", codePage936()), Outcome::Pass);
}

// A non-empty target turns the refusal into Redirect. An authorized Referer still passes.
TEST(DecideRequest, RedirectTargetReplacesRefusal) {
    const FilterSettings settings = makeSettings({"http://ours/"}, {".jpg"}, "/nolink.htm");
    EXPECT_EQ(decideRequest(settings, "http://evil/", "/a.jpg", codePage936()), Outcome::Redirect);
    EXPECT_EQ(decideRequest(settings, "http://ours/x", "/a.jpg", codePage936()), Outcome::Pass);
}

TEST(DecideRequest, EntryLongerThanTheText) {
    const FilterSettings settings = makeSettings({"http://ours.example/"}, {"/gallery/photo.jpg"}, "");
    EXPECT_EQ(decideRequest(settings, "http://ours", "/gallery/photo.jpg", codePage936()), Outcome::Refuse);
    EXPECT_EQ(decideRequest(settings, "", "photo.jpg", codePage936()), Outcome::Pass);
    EXPECT_EQ(decideRequest(settings, "", "/GALLERY/photo.JPG", codePage936()), Outcome::Refuse);
}

// One prefix and one suffix, with the expected outcome under each code page.
struct CodePageCase {
    const char* name;
    std::string referer;
    std::string url;
    std::string prefix, suffix;
    Outcome under936, under1252;
};

// The same bytes are judged two ways. Under 1252 each byte stands alone, so "ab\xB0" is three
// characters and cannot prefix "ab"; under 936 the row expects Pass. An invalid pair is refused
// under 936 although its bytes equal the entry's, yet passes under 1252 as a plain byte match. The
// suffix starting on a trail byte is refused under both.
TEST(DecideRequest, TwoByteCharactersFollowTheCodePage) {
    const CodePageCase cases[] = {
        {"lone lead byte cut from the referer", "ab\xB0\xA1xyz", "/a.jpg", "ab\xB0", ".jpg", Outcome::Pass,
         Outcome::Pass},
        {"entry 61 62 B0 against referer 61 62", "ab", "/a.jpg", "ab\xB0", ".jpg", Outcome::Pass,
         Outcome::Refuse},
        {"fullwidth letters in the suffix", "", "/\xA3\xC1.jpg", "http://ours/", "\xA3\xE1.jpg",
         Outcome::Refuse, Outcome::Pass},
        {"Greek letters in the referer", "http://\xA6\xA1/", "/a.jpg", "http://\xA6\xC1/", ".jpg",
         Outcome::Pass, Outcome::Refuse},
        {"Cyrillic letters in the referer", "http://\xA7\xA1/", "/a.jpg", "http://\xA7\xD1/", ".jpg",
         Outcome::Pass, Outcome::Refuse},
        {"invalid pair never matches", "\x81\x20x", "/a.jpg", "\x81\x20", ".jpg", Outcome::Refuse,
         Outcome::Pass},
        {"suffix starting on a trail byte", "", "/\xB0\xA1", "http://ours/", "\xA1", Outcome::Refuse,
         Outcome::Refuse},
    };
    for (const CodePageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Single-entry lists keep each row's outcome down to the one prefix and one suffix.
        const FilterSettings settings = makeSettings({c.prefix}, {c.suffix}, "");
        EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936()), c.under936);
        EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage1252()), c.under1252);
    }
}

// Trailing dots and blanks go, and so does a "::$DATA" or ":name:$DATA" stream part with the type
// in any case; dots before the stream part go too. A stream name without the type stays, as does a
// ":$DATA" with no stream name before it, or a colon before a separator. A path of only dots
// becomes empty.
TEST(FileNameOfPath, StreamSuffixAndTrailingDotsGo) {
    const struct {
        std::string_view path, name;
    } cases[] = {
        {"C:\\s\\a.jpg", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg. . ", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg::$DATA", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg::$data", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg:x:$DATA", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg.:x:$DATA.", "C:\\s\\a.jpg"},
        {"C:\\s\\a.jpg:x", "C:\\s\\a.jpg:x"},                // another stream of its own name
        {"C:\\s\\a.jpg:$DATA", "C:\\s\\a.jpg:$DATA"},        // the drive's colon is no stream's
        {"C:\\s:x\\a.jpg:$DATA", "C:\\s:x\\a.jpg:$DATA"},    // nor one before a separator
        {"/srv/a.jpg:x:$DATAX", "/srv/a.jpg:x:$DATAX"},
        {":$DATA", ":$DATA"},  // no stream name before the type
        {"$DATA", "$DATA"},
        {"", ""},
        {"...", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fileNameOfPath(c.path), c.name);
    }
}

// The file judged as strict matching judges it, with the list compiled (more than a few
// suffixes) and scanned; the Referer's verdict is decideRequest's for a protected URL.
TEST(IsFileProtected, CompiledAndScannedListsAgree) {
    // The nullptr last argument leaves the list uncompiled, so it is scanned; the other settings
    // get a compiled list.
    const FilterSettings scanned = makeSettings({"http://ours.example/"}, {".jpg", ".zip"}, "", nullptr);
    const FilterSettings compiled = makeSettings(
        {"http://ours.example/"}, {".jpg", ".zip", ".rar", ".gif", ".png", ".mp4", ".7z", ".pdf"}, "");
    // A blank before the stream part still leaves ".jpg" at the end and the file protected. A name
    // ending ":x" is not protected, and "%2E" is not decoded.
    const struct {
        std::string_view path;
        bool protectedFile;
    } cases[] = {
        {"C:\\s\\photo.jpg", true},   {"C:\\s\\PHOTO.JPG::$DATA", true}, {"C:\\s\\photo.jpg :x:$DATA", true},
        {"C:\\s\\photo.jpg:x", false}, {"C:\\s\\photo%2Ejpg", false},      {"C:\\s\\photo.htm", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isFileProtected(scanned, c.path, codePage936()), c.protectedFile);
        EXPECT_EQ(isFileProtected(compiled, c.path, codePage936()), c.protectedFile);
    }
    // For each kind of Referer, refererVerdict must equal the decision for a protected URL under
    // the same settings.
    for (const std::string_view referer : {"http://ours.example/p", "http://evil/", ""}) {
        SCOPED_TRACE(referer);
        EXPECT_EQ(refererVerdict(scanned, referer, codePage936()),
                  decideRequest(scanned, referer, "/photo.jpg", codePage936()));
    }
}

TEST(BuildRefusalPage, ExactBytes) {
    const std::string& head = test::kPageHead;
    const std::string& tail = test::kPageTail;
    // The sizes are pinned first so that the byte counts below add up.
    ASSERT_EQ(head.size(), 11U);
    ASSERT_EQ(tail.size(), 68U);

    const Text empty = buildRefusalPage("");
    EXPECT_EQ(empty.size(), 79U);
    EXPECT_EQ(empty.view(), head + tail);

    const Text withAddress = buildRefusalPage("192.0.2.7");
    EXPECT_EQ(withAddress.size(), 88U);
    EXPECT_EQ(withAddress.view(), head + "192.0.2.7" + tail);

    // The address goes in as it stands: no escaping, no trimming.
    EXPECT_EQ(buildRefusalPage(" <i>&").view(), head + " <i>&" + tail);
}

}  // namespace
}  // namespace quorvane
