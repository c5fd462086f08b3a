// tests/signed_link_test.cpp -- auth_key links: the check at a given time, making a link's value,
// and what a signature does to the decision.
#include "policy/signed_link.h"

#include <gtest/gtest.h>

#include <string>

#include "policy/cp936.h"
#include "policy/policy.h"
#include "support/settings_builder.h"
#include "support/signed_link_cases.h"

namespace quorvane {
namespace {

using test::kSignedLinkCases;
using test::SignedLinkCase;

// A fixed "now" makes every link built by the cases and every time window reproducible.
constexpr std::int64_t kNow = 1765000000;

// Two keys in a fixed order: a matching hash reports keyIndex 0 for the first key and 1 for the
// second.
LinkSigning caseSigning() {
    LinkSigning signing;
    signing.keys = test::makeList({test::kFirstKey, test::kSecondKey});
    signing.lifetime = test::kCaseLifetime;
    return signing;
}

// For every hash-matching state the window is derived from the link's time: with age 0 it is
// linkTime kNow, validFrom kNow - 300, validUntil kNow + kCaseLifetime; any other state must
// report keyIndex -1, and cases given as a literal URL skip the time checks.
TEST(CheckSignedLink, TheTableOfLinks) {
    const LinkSigning signing = caseSigning();
    for (const SignedLinkCase& c : kSignedLinkCases) {
        const std::string url = test::signedUrlOf(c, kNow);
        SCOPED_TRACE(std::string(c.name) + ": " + url);
        const SignatureCheck check = checkSignedLink(signing, url, kNow);
        EXPECT_EQ(check.state, c.state);
        EXPECT_EQ(check.malformed, c.part);
        const bool hashMatched = c.state == SignatureState::Valid || c.state == SignatureState::Expired ||
                                 c.state == SignatureState::NotYetValid;
        EXPECT_EQ(check.keyIndex, hashMatched ? c.keyIndex : -1);
        if (hashMatched && c.literal == nullptr) {
            EXPECT_EQ(check.linkTime, kNow - c.age);
            EXPECT_EQ(check.validFrom, kNow - c.age - 300);
            EXPECT_EQ(check.validUntil, kNow - c.age + test::kCaseLifetime);
        }
    }
}

// The value is timestamp-rand-uid-hash; checked at its own timestamp it is Valid with key 0, and
// the window runs from 300 seconds before to the lifetime after.
TEST(CheckSignedLink, TheDocumentedExample) {
    const Text value = makeAuthKey("/video/standard", 1622194197, "0", "0", "aliyunliveexp1234");
    EXPECT_EQ(value.view(), "1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b");
    const LinkSigning signing = caseSigning();
    const std::string url = "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b";
    const SignatureCheck check = checkSignedLink(signing, url, 1622194197);
    EXPECT_EQ(check.state, SignatureState::Valid);
    EXPECT_EQ(check.keyIndex, 0);
    EXPECT_EQ(check.linkTime, 1622194197);
    EXPECT_EQ(check.validFrom, 1622194197 - 300);
    EXPECT_EQ(check.validUntil, 1622194197 + 1800);
}

// A default LinkSigning has no keys, so even a well-formed auth_key is reported Absent and no key
// index is set.
TEST(CheckSignedLink, WithoutKeysNothingIsRead) {
    const LinkSigning none;
    const SignatureCheck check =
        checkSignedLink(none, "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b", 1622194197);
    EXPECT_EQ(check.state, SignatureState::Absent);
    EXPECT_EQ(check.keyIndex, -1);
}

TEST(CheckSignedLink, TheHashedTextHasALimit) {
    const LinkSigning signing = caseSigning();
    // "{path}-{time}-0-0-{key}": the longest path that fits with the longer key.
    const std::size_t room = kSignedTextLimit - (1 + 10 + 1 + 1 + 1 + 1 + 1 + std::string_view(test::kSecondKey).size());
    for (const std::size_t size : {room, room + 1}) {
        // The path is "/" plus size - 5 letters plus ".jpg", exactly size characters long.
        const std::string path = "/" + std::string(size - 5, 'p') + ".jpg";
        const Text value = makeAuthKey(path, kNow, "0", "0", test::kFirstKey);
        SCOPED_TRACE(size);
        const SignatureCheck check = checkSignedLink(signing, path + "?auth_key=" + std::string(value.view()), kNow);
        if (size == room) {
            EXPECT_EQ(check.state, SignatureState::Valid);
        } else {
            // Signed with the first key, a path one character longer is still refused as a whole,
            // because the check must be able to hash it with the longer second key as well.
            EXPECT_EQ(check.state, SignatureState::Malformed) << "with the second key it would not fit";
            EXPECT_EQ(check.malformed, MalformedPart::Length);
        }
    }
    // A path that alone fills the limit leaves no room, so no value is made.
    EXPECT_TRUE(makeAuthKey(std::string(kSignedTextLimit, 'p'), kNow, "0", "0", "k").empty());
}

TEST(CheckSignedLink, TimesAtTheEndsOfTheRange) {
    LinkSigning signing = caseSigning();
    // The largest 32-bit lifetime, pushing the upper end of the window far past the link's time.
    signing.lifetime = 4294967295u;
    const std::int64_t last = 999999999999999999;  // the largest timestamp a link may carry
    const Text value = makeAuthKey("/a.jpg", last, "0", "0", test::kFirstKey);
    ASSERT_FALSE(value.empty());
    const std::string url = "/a.jpg?auth_key=" + std::string(value.view());
    // Both ends of the window are inclusive: last + lifetime is still Valid and last - 300 is
    // Valid, while INT64_MAX and INT64_MIN fall outside without the arithmetic wrapping.
    EXPECT_EQ(checkSignedLink(signing, url, last + 4294967295).state, SignatureState::Valid);
    EXPECT_EQ(checkSignedLink(signing, url, INT64_MAX).state, SignatureState::Expired);
    EXPECT_EQ(checkSignedLink(signing, url, INT64_MIN).state, SignatureState::NotYetValid);
    EXPECT_EQ(checkSignedLink(signing, url, last - 300).state, SignatureState::Valid);
    // Time 0 is the smallest accepted: Valid from -300, and -301 is not yet valid.
    const Text first = makeAuthKey("/a.jpg", 0, "0", "0", test::kFirstKey);
    EXPECT_EQ(checkSignedLink(signing, "/a.jpg?auth_key=" + std::string(first.view()), -300).state,
              SignatureState::Valid);
    EXPECT_EQ(checkSignedLink(signing, "/a.jpg?auth_key=" + std::string(first.view()), -301).state,
              SignatureState::NotYetValid);
}

// Each refused input makes an empty value, matching what checkSignedLink would reject: the time
// must have 0 to 18 digits, rand must be non-empty and under 33 characters without a hyphen, uid
// digits only, and the key non-empty printable ASCII without blanks.
TEST(MakeAuthKey, RefusesWhatNoCheckWouldAccept) {
    const struct {
        const char* name;
        std::int64_t timestamp;
        const char* rand;
        const char* uid;
        const char* key;
    } cases[] = {
        {"negative time", -1, "0", "0", "k"},
        {"time of 19 digits", 1000000000000000000, "0", "0", "k"},
        {"empty rand", 1, "", "0", "k"},
        {"rand with a hyphen", 1, "a-b", "0", "k"},
        {"rand of 33 letters", 1, "abcdefghijklmnopqrstuvwxyzABCDEFG", "0", "k"},
        {"empty uid", 1, "0", "", "k"},
        {"uid with a letter", 1, "0", "u1", "k"},
        {"empty key", 1, "0", "0", ""},
        {"key with a blank", 1, "0", "0", "a key"},
        {"key beyond ASCII", 1, "0", "0", "\xC3\xDC"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(makeAuthKey("/a.jpg", c.timestamp, c.rand, c.uid, c.key).empty()) << c.name;
    }
    // Letters and digits in rand, leading zeros in uid and punctuation in the key are kept as
    // given, so the value begins "0-Z9-007-".
    EXPECT_EQ(makeAuthKey("/a.jpg", 0, "Z9", "007", "~!").view().substr(0, 9), "0-Z9-007-");
}

// The decision with signatures: settings with ours as the authorized Referer, .jpg protected.
FilterSettings signedSettings(bool withKeys, bool required, const std::vector<std::string>& referers = {"http://ours/"}) {
    FilterSettings settings = test::makeSettings(referers, {".jpg"}, "");
    if (withKeys) settings.signing.keys = test::makeList({test::kFirstKey});
    settings.signing.required = required;
    // Strict matching is on only when signatures are both required and possible.
    settings.switches.strictMatching = required && withKeys;  // as the loader sets it
    return settings;
}

// Without keys the signature state is ignored; with keys Valid passes from any Referer, the other
// states fall back to the Referer rules, and when required anything but Valid on a protected path
// is refused, including "/a%2Ejpg", whose decoded path ends in .jpg.
TEST(SignedDecision, ASignatureWeighsAsTheKeysSay) {
    using R = RequestOutcome;
    using S = SignatureState;
    const struct {
        const char* name;
        bool keys, required;
        const char* referer;
        const char* url;
        S signature;
        R outcome;
    } cases[] = {
        {"without keys a valid signature is not looked at", false, false, "http://evil/", "/a.jpg", S::Valid,
         R::Refuse},
        {"valid passes a foreign Referer", true, false, "http://evil/", "/a.jpg", S::Valid, R::Pass},
        {"valid passes no Referer", true, false, "", "/a.jpg", S::Valid, R::Pass},
        {"expired leaves it to the Referer: foreign", true, false, "http://evil/", "/a.jpg", S::Expired, R::Refuse},
        {"expired leaves it to the Referer: ours", true, false, "http://ours/p", "/a.jpg", S::Expired, R::Pass},
        {"wrong hash, ours", true, false, "http://ours/p", "/a.jpg", S::WrongHash, R::Pass},
        {"malformed, foreign", true, false, "http://evil/", "/a.jpg", S::Malformed, R::Refuse},
        {"required: ours without a signature is refused", true, true, "http://ours/p", "/a.jpg", S::Absent, R::Refuse},
        {"required: not yet valid is refused", true, true, "http://ours/p", "/a.jpg", S::NotYetValid, R::Refuse},
        {"required: valid from anywhere passes", true, true, "http://evil/", "/a.jpg", S::Valid, R::Pass},
        {"required: an unprotected URL passes", true, true, "http://evil/", "/a.png", S::Absent, R::Pass},
        {"required: the decoded path is protected too", true, true, "http://ours/p", "/a%2Ejpg?x=1", S::Absent,
         R::Refuse},
        {"required without keys: the Referer rules", false, true, "http://ours/p", "/a.jpg", S::Absent, R::Pass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilterSettings settings = signedSettings(c.keys, c.required);
        EXPECT_EQ(decideRequest(settings, c.referer, c.url, codePage936(), FetchSite::Unknown, c.signature),
                  c.outcome);
    }
}

// Required signatures override allowEmptyReferer and the Fetch Metadata header: even our own
// Referer with a same-origin fetch is refused, and only a Valid signature passes.
TEST(SignedDecision, RequiredSignaturesOverrideTheSwitchesAndTheBrowser) {
    FilterSettings settings = signedSettings(true, true);
    settings.switches.allowEmptyReferer = true;
    settings.switches.fetchMetadata = true;
    EXPECT_EQ(decideRequest(settings, "", "/a.jpg", codePage936(), FetchSite::SameOrigin), RequestOutcome::Refuse);
    EXPECT_EQ(refererVerdict(settings, "http://ours/p", codePage936(), FetchSite::SameOrigin), RequestOutcome::Refuse);
    EXPECT_EQ(refererVerdict(settings, "", codePage936(), FetchSite::None, SignatureState::Valid), RequestOutcome::Pass);
    EXPECT_FALSE(fetchSiteMatters(settings, "", "/a.jpg", codePage936())) << "the signature alone decides";
}

// Required signatures with keys make the filter active even with no authorized Referers, but not
// without protected suffixes or without keys.
TEST(SignedDecision, RequiredSignaturesAloneMakeTheFilterActive) {
    EXPECT_TRUE(isPolicyActive(signedSettings(true, true, {})));
    EXPECT_FALSE(isPolicyActive(signedSettings(true, false, {})));
    EXPECT_FALSE(isPolicyActive(signedSettings(false, true, {})));
    FilterSettings noSuffixes = signedSettings(true, true, {});
    noSuffixes.protectedSuffixes = test::makeList({});
    EXPECT_FALSE(isPolicyActive(noSuffixes));
}

// signatureMatters is true only where the signature could change the decision: keys present, a
// query to read, and either a foreign Referer on a protected path, strict matching, or required
// signatures.
TEST(SignatureMatters, OnlyWhereTheSignatureCanChangeTheOutcome) {
    const struct {
        const char* name;
        bool keys, required, strict;
        const char* referer;
        const char* url;
        bool matters;
    } cases[] = {
        {"no keys", false, false, true, "http://evil/", "/a.jpg?auth_key=", false},
        {"foreign Referer, protected URL", true, false, true, "http://evil/", "/a.jpg?auth_key=", true},
        {"ours passes anyway", true, false, true, "http://ours/p", "/a.jpg?auth_key=", false},
        {"unprotected URL", true, false, false, "http://evil/", "/a.png?auth_key=", false},
        {"unprotected URL under strict matching may map to a protected file", true, false, true, "http://evil/",
         "/a.png?auth_key=", true},
        {"no query: nothing to check", true, false, true, "http://evil/", "/a.jpg", false},
        {"empty URL", true, false, true, "http://evil/", "", false},
        {"required: ours too", true, true, true, "http://ours/p", "/a.jpg?x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilterSettings settings = signedSettings(c.keys, c.required);
        // Set after signedSettings, overriding the value it derived, so strict matching can be
        // tested on its own.
        settings.switches.strictMatching = c.strict;
        EXPECT_EQ(signatureMatters(settings, c.referer, c.url, codePage936()), c.matters);
    }
}

}  // namespace
}  // namespace quorvane
