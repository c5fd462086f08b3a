// tests/allocation_test.cpp -- the decision path allocates nothing. This binary replaces the
// global allocation functions, through which every block of the Linux build passes; text
// assignment is checked here too, by the blocks it leaves.
#include <gtest/gtest.h>

#include <string>

#include "policy/policy.h"
#include "support/allocation_counter.h"
#include "support/settings_builder.h"

namespace quorvane {
namespace {

// Each case runs under both code pages and all four FetchSite values. The counter must not move
// across the whole group. The settings and strings are all built before the first count, so their
// own blocks are not counted.
TEST(DecisionAllocations, NoneOnAnyOutcome) {
    // The authorized list holds bytes above 0x7F and an empty entry, and one suffix is non-ASCII,
    // so comparisons go through double-byte text under code page 936 and single-byte text under
    // 1252.
    const FilterSettings refuse =
        test::makeSettings({"http://ours/", "\xB0\xA1", ""}, {".jpg", "\xA3\xE1"}, "");
    const FilterSettings foreign =
        test::makeSettings({"http://ours/", "http://partner/"}, {".jpg", ".zip"}, "");
    const FilterSettings redirect = test::makeSettings({"http://ours/"}, {".jpg"}, "/nolink.htm");
    // One suffix is over 5000 bytes, longer than the URLs it is compared with. The assignment
    // below then turns all three switches on.
    FilterSettings strict =
        test::makeSettings({"http://ours/"}, {".jpg", "/" + std::string(5000, 'a') + ".zip"}, "");
    strict.switches = {true, true, true};
    FilterSettings strictScanned = test::makeSettings({"http://ours/"}, {".jpg", ".zip"}, "", nullptr);
    strictScanned.switches.strictMatching = true;
    // Authorized domains, a short list scanned and a long one walked, and 浏览器来源.
    std::vector<std::string> manyDomains = {"ours.example", "\xD6\xD0\xCE\xC4.cn"};
    // Twenty partner domains bring this list to 22 entries, against the two of the domains
    // settings.
    for (int i = 0; i < 20; ++i) manyDomains.push_back("partner" + std::to_string(i) + ".example");
    FilterSettings domains = test::makeDomainSettings({}, {"ours.example", "\xD6\xD0\xCE\xC4.cn"}, {".jpg"}, "");
    domains.switches.fetchMetadata = true;
    FilterSettings walkedDomains = test::makeDomainSettings({"http://ours/"}, manyDomains, {".jpg"}, "");
    // Assigning the braced list resets every switch it does not name, so fetchMetadata has to be
    // set after it, not before.
    walkedDomains.switches = {true, true, false};
    walkedDomains.switches.fetchMetadata = true;
    // A host of 100000 bytes once the scheme is stripped, for the domain settings to extract and
    // compare.
    const std::string longReferer(100000, 'x');
    const std::string longHost = "http://" + longReferer;
    // Longer than any buffer a decoded path could be copied into.
    const std::string longEscapedUrl = "/" + std::string(100000, 'a') + "%2Ezi%70?x";
    // Pointers and views into the objects above, which outlive the loop, so building the table
    // copies no settings.
    struct Case {
        const FilterSettings* settings;
        std::string_view referer, url;
    };
    const Case cases[] = {
        {&refuse, "http://evil/", "/a.jpg"},
        {&foreign, "http://evil/", "/a.JPG"},
        {&foreign, "http://ours/p", "/a.jpg"},
        {&foreign, longReferer, "/a.zip"},
        {&redirect, "", "/a.jpg"},
        {&foreign, "http://\xA6\xC1", "/\x81"},
        {&strict, "http://evil/", "/a%2Ejpg?x=1"},
        {&strict, "http://evil/", longEscapedUrl},
        {&strict, "", "/a.jpg"},
        {&strictScanned, "http://evil/", "/a%2Ejpg?x=1"},
        {&strictScanned, "http://evil/", longEscapedUrl},
        {&domains, "https://www.ours.example:8443/p", "/a.jpg"},
        {&domains, "http://user@\xD6\xD0\xCE\xC4.CN./", "/a.jpg"},
        {&domains, "http://ours.example.evil/", "/a.jpg"},
        {&domains, longHost, "/a.jpg"},
        {&walkedDomains, "https://img.partner7.example/", "/a.jpg"},
        {&walkedDomains, "https://evil.example/", "/a.jpg"},
        {&walkedDomains, "", "/a.jpg"},
    };
    for (const Case& c : cases) {
        for (const CodePage* page : {&codePage936(), &codePage1252()}) {
            // Read once before the four decisions and the two other calls, so all six are measured
            // together.
            const long before = test::allocationCount();
            for (const FetchSite site : {FetchSite::Unknown, FetchSite::SameOrigin, FetchSite::None,
                                         FetchSite::CrossSite}) {
                (void)decideRequest(*c.settings, c.referer, c.url, *page, site);
            }
            (void)fetchSiteMatters(*c.settings, c.referer, c.url, *page);
            (void)equalsIgnoreCase(c.referer, c.url, *page);
            // The referer is cut to 20 characters so that the 100000-byte one stays readable in a
            // failure message.
            EXPECT_EQ(test::allocationCount() - before, 0) << c.referer.substr(0, 20) << " " << c.url;
        }
    }
}

// Checking a link hashes on the stack with every outcome, a path too long for the buffer too.
TEST(DecisionAllocations, NoneCheckingSignedLinks) {
    FilterSettings settings = test::makeSettings({"http://ours/"}, {".jpg"}, "");
    // Two keys, with the valid link signed by the second, so checking it has to get past the first
    // key.
    settings.signing.keys = test::makeList({"first-key", "second-key"});
    const std::string valid = "/a.jpg?auth_key=" + std::string(makeAuthKey("/a.jpg", 1000, "0", "0", "second-key").view());
    const std::string longPath = "/" + std::string(10000, 'p') + ".jpg?auth_key=1000-0-0-5552ff52b5e4e20387c6dc18afce206b";
    // A valid link, one too long, a fixed signature, a time of twenty nines beyond std::int64_t,
    // and no signature at all.
    for (const std::string& url : {valid, longPath, std::string("/a.jpg?auth_key=1000-0-0-5552ff52b5e4e20387c6dc18afce206b"),
                                   std::string("/a.jpg?auth_key=99999999999999999999-x-0-0"), std::string("/a.jpg")}) {
        const long before = test::allocationCount();
        // The signing time itself, a time before it, and one far after it.
        for (const std::int64_t now : {std::int64_t{1000}, std::int64_t{0}, std::int64_t{1000000}}) {
            // The check's state is passed into decideRequest, so the allocation count covers the
            // decision that uses it.
            const SignatureCheck check = checkSignedLink(settings.signing, url, now);
            (void)signatureMatters(settings, "http://evil/", url, codePage936());
            (void)decideRequest(settings, "http://evil/", url, codePage936(), FetchSite::Unknown, check.state);
        }
        EXPECT_EQ(test::allocationCount() - before, 0) << url.substr(0, 40);
    }
}

TEST(TextBlocks, AssignmentReleasesTheOldBlockAndMovesTheNewOne) {
    Text a("first");
    Text b("second");
    // Taken once both texts hold a block, so the expected counts are relative to the two.
    const long live = test::liveBlockCount();
    a = std::move(b);
    EXPECT_EQ(a.view(), "second");
    EXPECT_FALSE(b.holdsBlock());  // NOLINT(bugprone-use-after-move): the move empties it
    EXPECT_EQ(test::liveBlockCount(), live - 1) << "the old block of a is released";
    // Through a reference, the next assignment is a self-move that must keep the only block a
    // holds.
    Text& self = a;
    a = std::move(self);
    EXPECT_EQ(a.view(), "second");
    EXPECT_EQ(test::liveBlockCount(), live - 1) << "a self-move keeps the block";
}

}  // namespace
}  // namespace quorvane
