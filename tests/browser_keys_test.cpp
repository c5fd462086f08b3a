// tests/browser_keys_test.cpp -- the keys for what today's browsers send: authorized domains
// (授权域名) and the browser's own word on where a request comes from (浏览器来源), in the
// decision, with the lists compiled and scanned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy/policy.h"
#include "support/settings_builder.h"

namespace quorvane {
namespace {

using test::makeDomainSettings;
using Outcome = RequestOutcome;

// Protected path used by most cases. Only ".jpg" is in the suffix lists these tests build, so this
// is the path whose outcome depends on the Referer.
const char* const kJpg = "/img/photo.jpg";

// Each list as a short one (scanned entry by entry even when compiled) and padded past
// kLongestScannedList (walked in its trie when compiled), compiled for code page 936 and not.
template <typename Check>
void forEachCompilation(const std::vector<std::string>& referers, const std::vector<std::string>& domains,
                        Check check) {
    // Runs every check four times: with short or padded lists, and each compiled for code page 936
    // or left uncompiled. A trace names the combination, so a failure shows which form broke.
    for (const bool padded : {false, true}) {
        // The copies are taken again from the caller's lists on each pass, so padding never
        // accumulates and the short pass sees the lists exactly as given.
        std::vector<std::string> paddedDomains = domains;
        std::vector<std::string> paddedReferers = referers;
        if (padded) {
            // Adds exactly kLongestScannedList fillers, which pushes even a one-entry list past
            // the limit; {"ours.example"}, for example, becomes 1 + kLongestScannedList entries.
            // The filler hosts are "fillerN.example", which no Referer in these tests matches.
            for (int i = 0; i < kLongestScannedList; ++i) {
                paddedDomains.push_back("filler" + std::to_string(i) + ".example");
                // An empty prefix list stays empty, so the padded pass keeps the outcome of cases
                // that rely on the domain list alone. The empty-entry test and the Fetch tests
                // pass {} here.
                if (!referers.empty()) paddedReferers.push_back("https://filler" + std::to_string(i) + ".example/");
            }
        }
        // A null code page leaves the lists uncompiled, the "scanned" form. The cast gives both
        // braced elements one pointer type, so the initializer list can deduce its element type.
        for (const CodePage* compileFor : {&codePage936(), static_cast<const CodePage*>(nullptr)}) {
            SCOPED_TRACE(std::string(padded ? "long lists" : "short lists") +
                         (compileFor != nullptr ? ", compiled" : ", scanned"));
            // No redirect target is given, so a refused request comes back as Refuse, not
            // Redirect. settings is a non-const local, so a check may change its switches.
            FilterSettings settings = makeDomainSettings(paddedReferers, paddedDomains, {".jpg"}, "", compileFor);
            check(settings);
        }
    }
}

// One Referer and the outcome expected for the protected file.
struct DomainCase {
    const char* name;
    std::string referer;
    Outcome want;
};

TEST(AuthorizedDomains, AuthorizeTheHostAndItsSubdomainsOverHttpAndHttps) {
    const DomainCase cases[] = {
        {"the domain over https", "https://example.com/", Outcome::Pass},
        {"the domain over http, full page", "http://example.com/news/1.html?x#y", Outcome::Pass},
        {"letter case of host and scheme", "HTTPS://EXAMPLE.Com/", Outcome::Pass},
        {"a subdomain with a port", "https://www.example.com:8443/p", Outcome::Pass},
        {"a deeper subdomain", "http://a.b.example.com/", Outcome::Pass},
        {"no path at all", "http://example.com", Outcome::Pass},
        {"query right after the host", "http://example.com?x", Outcome::Pass},
        {"one trailing dot", "http://www.example.com./", Outcome::Pass},
        {"user info", "http://user:pw@example.com/", Outcome::Pass},
        {"second domain", "https://img.example.net/", Outcome::Pass},
        {"two-byte host, other case", "http://www.\xD6\xD0\xCE\xC4.CN/", Outcome::Pass},
        {"fullwidth letter folds", "http://\xA3\xC1.example.org/", Outcome::Pass},
        {"IPv4 address with port", "http://127.0.0.1:8080/", Outcome::Pass},
        {"IPv6 literal", "http://[::1]:8080/", Outcome::Pass},
        {"domain as a prefix of another host", "http://example.com.evil.net/", Outcome::Refuse},
        {"host ending in the name without a dot", "https://notexample.com/", Outcome::Refuse},
        {"domain only in the user info", "http://example.com@evil.net/", Outcome::Refuse},
        {"domain only in the query", "http://evil.net/?r=example.com", Outcome::Refuse},
        {"domain only in the path", "http://evil.net/example.com", Outcome::Refuse},
        {"domain only in the fragment", "http://evil.net#.example.com", Outcome::Refuse},
        {"domain only in the port's place", "http://evil.net:example.com/", Outcome::Refuse},
        {"a parent of the domain", "http://com/", Outcome::Refuse},
        {"the domain cut short", "http://example.co/", Outcome::Refuse},
        {"two trailing dots", "http://example.com../", Outcome::Refuse},
        {"another scheme", "ftp://example.com/", Outcome::Refuse},
        {"no scheme", "example.com/", Outcome::Refuse},
        {"one slash", "http:/example.com/", Outcome::Refuse},
        {"empty host", "http:///example.com", Outcome::Refuse},
        {"no referer", "", Outcome::Refuse},
        {"an address of the prefix list", "http://ours.example/page", Outcome::Pass},
        {"prefix list host under another scheme", "https://ours.example/page", Outcome::Refuse},
    };
    // Entries come in mixed letter case and include a two-byte host, an IPv4 address and a
    // bracketed IPv6 literal. "Example.NET" authorizing img.example.net shows that the case of the
    // entry does not matter.
    const std::vector<std::string> domains = {"example.com", "Example.NET", "\xD6\xD0\xCE\xC4.cn",
                                              "\xA3\xE1.example.org", "127.0.0.1", "[::1]"};
    forEachCompilation({"http://ours.example/"}, domains, [&](const FilterSettings& settings) {
        for (const DomainCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Called without a fetch site, so only the two lists decide.
            EXPECT_EQ(decideRequest(settings, c.referer, kJpg, codePage936()), c.want);
            // Every Referer, even an empty or foreign one, must pass for a path whose suffix is
            // not protected.
            EXPECT_EQ(decideRequest(settings, c.referer, "/index.html", codePage936()), Outcome::Pass);
        }
    });
}

TEST(AuthorizedDomains, EitherListMakesTheFilterActive) {
    // The filter is active only with at least one protected suffix and at least one authorizing
    // entry in either list. An empty string in the domain list counts as an entry, but an empty
    // list does not.
    const struct {
        const char* name;
        std::vector<std::string> referers, domains, suffixes;
        bool active;
    } cases[] = {
        {"prefixes only, as before", {"http://ours/"}, {}, {".jpg"}, true},
        {"domains only", {}, {"ours.example"}, {".jpg"}, true},
        {"both", {"http://ours/"}, {"ours.example"}, {".jpg"}, true},
        {"an empty domain entry is an entry", {}, {""}, {".jpg"}, true},
        {"no suffixes", {"http://ours/"}, {"ours.example"}, {}, false},
        {"no list that authorizes", {}, {}, {".jpg"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterSettings settings = makeDomainSettings(c.referers, c.domains, c.suffixes, "");
        EXPECT_EQ(isPolicyActive(settings), c.active);
        // Inactive settings pass even a foreign Referer; active ones refuse it.
        EXPECT_EQ(decideRequest(settings, "http://evil.example/", kJpg, codePage936()),
                  c.active ? Outcome::Refuse : Outcome::Pass);
    }
}

// With the entry "", "a.example.." passes, although two trailing dots are refused for
// "example.com" in the first test.
TEST(AuthorizedDomains, EmptyEntryAuthorizesOnlyAnEmptyHostOrOneEndingInADot) {
    // The rule taken literally: the host is "" or ends with "." + "".
    forEachCompilation({}, {""}, [&](const FilterSettings& settings) {
        EXPECT_EQ(decideRequest(settings, "http:///", kJpg, codePage936()), Outcome::Pass);
        EXPECT_EQ(decideRequest(settings, "http://a.example../", kJpg, codePage936()), Outcome::Pass);
        EXPECT_EQ(decideRequest(settings, "http://a.example/", kJpg, codePage936()), Outcome::Refuse);
        // A missing Referer has no host at all, so it is refused even though an empty host passes.
        EXPECT_EQ(decideRequest(settings, "", kJpg, codePage936()), Outcome::Refuse);
    });
}

// Only the four exact lower-case tokens map to a value. Any change of letter case, a trailing
// blank, a list of values, a shorter word or a longer word gives Unknown.
TEST(FetchSiteOf, KnowsOnlyTheFourValuesBrowsersSend) {
    const struct {
        std::string_view value;
        FetchSite want;
    } cases[] = {
        {"same-origin", FetchSite::SameOrigin}, {"same-site", FetchSite::SameSite},
        {"none", FetchSite::None},              {"cross-site", FetchSite::CrossSite},
        {"", FetchSite::Unknown},               {"Same-Origin", FetchSite::Unknown},
        {"same-origin ", FetchSite::Unknown},   {"cross-site, none", FetchSite::Unknown},
        {"same", FetchSite::Unknown},           {"nonexistent", FetchSite::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value));
        EXPECT_EQ(fetchSiteOf(c.value), c.want);
    }
}

struct FetchCase {
    const char* name;
    FetchSite site;
    std::string referer;
    std::string url;
    bool allowEmptyReferer;
    Outcome want;  // with 浏览器来源=1; without it every case is decided as with no header
};

// A full address of a page on a subdomain of the authorized domain, as a browser sends it within a
// site.
const std::string kOwn = "https://www.ours.example/page";
// Only an origin, as a browser sends the Referer to another site; its host is still under
// ours.example.
const std::string kOwnOrigin = "https://blog.ours.example/";
// A host outside the domain list.
const std::string kForeign = "https://evil.example/";

// Same-origin and same-site pass whatever the Referer. None is judged as a request with no
// Referer, so the Referer it carries is set aside and allowEmptyReferer alone decides. Cross-site
// needs an authorized Referer and is refused without one, even when empty Referers are allowed.
// Unknown falls back to the lists.
TEST(FetchMetadata, WeighsWhatTheBrowserSaysOfTheRequest) {
    using enum FetchSite;
    const FetchCase cases[] = {
        {"same-origin, foreign Referer", SameOrigin, kForeign, kJpg, false, Outcome::Pass},
        {"same-origin, no Referer", SameOrigin, "", kJpg, false, Outcome::Pass},
        {"same-site, no Referer", SameSite, "", kJpg, false, Outcome::Pass},
        {"same-site, foreign Referer", SameSite, kForeign, kJpg, false, Outcome::Pass},
        {"none, no Referer", None, "", kJpg, false, Outcome::Refuse},
        {"none, no Referer, empty allowed", None, "", kJpg, true, Outcome::Pass},
        {"none, own Referer is judged as none", None, kOwn, kJpg, false, Outcome::Refuse},
        {"none, own Referer, empty allowed", None, kOwn, kJpg, true, Outcome::Pass},
        {"none, foreign Referer, empty allowed", None, kForeign, kJpg, true, Outcome::Pass},
        {"cross-site, own origin", CrossSite, kOwnOrigin, kJpg, false, Outcome::Pass},
        {"cross-site, foreign origin", CrossSite, kForeign, kJpg, true, Outcome::Refuse},
        {"cross-site, no Referer", CrossSite, "", kJpg, false, Outcome::Refuse},
        {"cross-site, no Referer, empty allowed", CrossSite, "", kJpg, true, Outcome::Refuse},
        {"no header, no Referer, empty allowed", Unknown, "", kJpg, true, Outcome::Pass},
        {"no header, no Referer", Unknown, "", kJpg, false, Outcome::Refuse},
        {"no header, foreign Referer", Unknown, kForeign, kJpg, false, Outcome::Refuse},
        {"no header, own Referer", Unknown, kOwn, kJpg, false, Outcome::Pass},
        {"cross-site, unprotected file", CrossSite, "", "/index.html", false, Outcome::Pass},
        {"none, unprotected file", None, "", "/index.html", false, Outcome::Pass},
        {"same-origin, empty URL", SameOrigin, kForeign, "", false, Outcome::Pass},
    };
    // The lambda takes the settings by non-const reference, which the helper's local variable
    // permits, so each case can set its own switches.
    forEachCompilation({}, {"ours.example"}, [&](FilterSettings& settings) {
        for (const FetchCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Both switches are set for every case, because the same settings carry over from the
            // previous case.
            settings.switches.allowEmptyReferer = c.allowEmptyReferer;
            settings.switches.fetchMetadata = true;
            EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936(), c.site), c.want);
            // With the switch off, the fetch site argument must change nothing: the result equals
            // that of the call that omits it.
            settings.switches.fetchMetadata = false;
            EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936(), c.site),
                      decideRequest(settings, c.referer, c.url, codePage936()));
        }
    });
}

TEST(FetchMetadata, CrossSiteWithoutRefererIsForeignWhateverTheListsHold) {
    // An empty prefix entry matches every Referer, the empty one too, but not a page that
    // says it is another site and hides which.
    FilterSettings settings = test::makeSettings({""}, {".jpg"}, "/nolink.htm");
    settings.switches.fetchMetadata = true;
    EXPECT_EQ(decideRequest(settings, "", kJpg, codePage936(), FetchSite::CrossSite), Outcome::Redirect);
    EXPECT_EQ(decideRequest(settings, "https://evil.example/", kJpg, codePage936(), FetchSite::CrossSite),
              Outcome::Pass);
    // None is judged as a request without a Referer, and the empty prefix entry matches that.
    EXPECT_EQ(decideRequest(settings, "", kJpg, codePage936(), FetchSite::None), Outcome::Pass);
}

// fetchSiteMatters tells whether the header could change this request's outcome. The loop below
// checks that claim against decideRequest for each of the four values.
TEST(FetchSiteMatters, OnlyWhenSomeValueWouldChangeTheOutcome) {
    const struct {
        const char* name;
        std::string referer, url;
        bool allowEmptyReferer, fetchMetadata;
        bool want;
    } cases[] = {
        {"switch off", kForeign, kJpg, false, false, false},
        {"unprotected file", kForeign, "/index.html", false, true, false},
        {"empty URL", kForeign, "", false, true, false},
        {"foreign Referer: same-origin would pass", kForeign, kJpg, false, true, true},
        {"no Referer: same-origin would pass", "", kJpg, false, true, true},
        {"no Referer, empty allowed: cross-site would refuse", "", kJpg, true, true, true},
        {"own Referer: none would refuse", kOwn, kJpg, false, true, true},
        {"own Referer, empty allowed: passes whatever is said", kOwn, kJpg, true, true, false},
    };
    // Only ours.example authorizes; the switches are set per case in the loop.
    FilterSettings settings = makeDomainSettings({}, {"ours.example"}, {".jpg"}, "");
    // There is no authorizing list, so the filter is inactive and the header never matters.
    const FilterSettings inactive = makeDomainSettings({}, {}, {".jpg"}, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.switches.allowEmptyReferer = c.allowEmptyReferer;
        settings.switches.fetchMetadata = c.fetchMetadata;
        EXPECT_EQ(fetchSiteMatters(settings, c.referer, c.url, codePage936()), c.want);
        // It matters exactly when the outcomes differ.
        bool differ = false;
        // differ turns true as soon as one value's outcome differs from the call without a site.
        // In "own Referer, empty allowed", kOwn passes by the list, none passes because empty is
        // allowed, and cross-site passes with an authorized Referer, so nothing differs.
        for (const FetchSite site : {FetchSite::SameOrigin, FetchSite::SameSite, FetchSite::None,
                                     FetchSite::CrossSite}) {
            differ = differ || decideRequest(settings, c.referer, c.url, codePage936(), site) !=
                                   decideRequest(settings, c.referer, c.url, codePage936());
        }
        EXPECT_EQ(differ, c.want);
        EXPECT_FALSE(fetchSiteMatters(inactive, c.referer, c.url, codePage936()));
    }
}

}  // namespace
}  // namespace quorvane
