// tools/quorvane/settings_warnings.cpp -- the checks behind `quorvane check`, each on the lists
// exactly as the filter holds them, compared with the filter's own equalsIgnoreCase.
#include "tools/quorvane/settings_warnings.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "policy/code_page.h"
#include "policy/policy.h"
#include "policy/referer_host.h"
#include "policy/signed_link.h"
#include "tools/quorvane/display.h"
#include "tools/quorvane/settings_file.h"

namespace quorvane::cli {
namespace {

// Lower-case schemes; they serve as prefixes compared without regard to case and as the exact text
// that schemeText returns and checkSchemePairs compares.
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

// The brackets make blanks at either end of a value visible in the message.
std::string quoted(std::string_view bytes) { return "[" + showCp936(bytes) + "]"; }

// `index` counts from 0 but is shown counting from 1, so index 0 prints as "entry 1".
std::string entryName(const SettingsKey& key, std::int32_t index, std::string_view entry) {
    return showCp936(key.name) + " entry " + std::to_string(index + 1) + " " + quoted(entry);
}

// Covers the bytes 0x01 through 0x20, the control bytes and the space; the zero byte does not
// count as a blank.
bool isBlank(char byte) {
    return static_cast<unsigned char>(byte) >= 0x01 && static_cast<unsigned char>(byte) <= 0x20;
}

// Returns a narrower view of the same bytes; an entry made only of blanks comes back empty.
std::string_view trimmed(std::string_view entry) {
    while (!entry.empty() && isBlank(entry.front())) entry.remove_prefix(1);
    while (!entry.empty() && isBlank(entry.back())) entry.remove_suffix(1);
    return entry;
}

// Compares the first prefix.size() bytes without regard to case, by the code-page-936 rules the
// filter uses; a text shorter than the prefix is false before any comparison.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoreCase(leftView(text, static_cast<std::int32_t>(prefix.size())), prefix, codePage936());
}

// "http://" or "https://" in lower case, for an address read by readRefererHost.
std::string schemeText(const RefererHost& parts) {
    // A four-byte scheme is taken as http, any other as https.
    return parts.scheme.size() == 4 ? std::string(kHttp) : std::string(kHttps);
}

// True only when the last ':' is followed by one or more bytes, all of them digits: "a.com:8080"
// is true, "a.com:" is false, and "[::1]" is false because "1]" holds a ']'.
bool endsInPort(std::string_view authority) {
    const std::size_t colon = authority.rfind(':');
    return colon != std::string_view::npos && colon + 1 < authority.size() &&
           authority.find_first_not_of("0123456789", colon + 1) == std::string_view::npos;
}

// Empty entries and blanks, in any list; returns whether the entry holds anything else to check.
bool checkEmptyAndBlanks(const SettingsKey& key, std::int32_t index, std::string_view entry,
                         const std::string& matchesAll, std::vector<Warning>& warnings) {
    // The caller goes on to the list's own check only when this returns true, so that check can
    // rely on a trimmed entry that is not empty.
    if (entry.empty()) {
        warnings.push_back({showCp936(key.name) + " entry " + std::to_string(index + 1) + " is empty (from " +
                                (index == 0 ? "a \"|\" at the start" : "two \"|\" in a row") +
                                "): " + matchesAll,
                            "empty-entry"});
        return false;
    }
    // An entry of blanks alone gets this warning and then returns false below, so it is checked no
    // further.
    if (trimmed(entry).size() != entry.size()) {
        warnings.push_back({entryName(key, index, entry) +
                                " has blanks around it: they are part of the entry, so it matches only texts "
                                "that hold them there",
                            "blanks"});
    }
    return !trimmed(entry).empty();
}

// The caller has already seen that trimmed(entry) is not empty; `entry` is still used for the name
// so that the shown text keeps its blanks.
void checkReferer(const FilterSettings& settings, std::int32_t index, std::string_view entry,
                  std::vector<Warning>& warnings) {
    const std::string_view bare = trimmed(entry);
    const std::string name = entryName(kReferersKey, index, entry);
    const bool beginsHttp = startsWith(kHttp, bare);
    const bool beginsHttps = startsWith(kHttps, bare);
    if (beginsHttp || beginsHttps) {
        const std::string which = beginsHttp && beginsHttps ? "http:// and https://"
                                  : beginsHttp              ? "http://"
                                                            : "https://";
        warnings.push_back({name + " is no more than a scheme: it matches every " + which +
                                " Referer, from any site, so those requests all pass",
                            "any-site"});
        return;
    }
    // From here on the entry holds more than a scheme prefix; when it is not read as an address,
    // it is reported as having no scheme and nothing else is checked.
    const RefererHost parts = readRefererHost(bare);
    if (!parts.found) {
        warnings.push_back({name + " has no http:// or https:// scheme: a Referer always begins with one, so "
                                   "this entry never matches",
                            "no-scheme"});
        return;
    }
    if (parts.originEnd == bare.size()) {
        const std::string other = showCp936(bare) + (endsInPort(parts.authority) ? "0/" : ".evil.example/");
        warnings.push_back({name + " ends right after the host name without \"/\": it also matches " + other +
                                " and every other host that begins the same way",
                            "host-without-slash"});
    }
    // An empty host skips the domain lookup; -1 stands for "not covered".
    const std::int32_t domain =
        parts.host.empty() ? -1 : findDomainEntry(settings.authorizedDomains, parts.host, codePage936());
    // This can follow the host-without-slash warning for the same entry. The path warning below is
    // given only when no domain covers the entry.
    if (domain >= 0) {
        warnings.push_back({name + " is covered by " +
                                entryName(kDomainsKey, domain, settings.authorizedDomains[domain].view()) +
                                ", which authorizes every http:// and https:// Referer from its host, so "
                                "this entry can go",
                            "covered"});
    } else if (parts.originEnd < bare.size() &&
               (parts.originEnd + 1 < bare.size() || bare[parts.originEnd] != '/')) {
        warnings.push_back({name + " goes on past the origin: browsers send another site only the origin " +
                                showCp936(bare.substr(0, parts.originEnd)) +
                                "/ as the Referer, so this entry authorizes pages of that same origin only",
                            "path-beyond-origin"});
    }
}

// An origin listed under one scheme only: its pages served under the other match nothing.
// Entries a domain covers are left out: the domain takes both schemes.
void checkSchemePairs(const FilterSettings& settings, std::vector<Warning>& warnings) {
    // Each entry is compared with every entry, so the cost grows with the square of the list's
    // length.
    const TextList& referers = settings.authorizedReferers;
    for (std::int32_t i = 0; i < referers.size(); ++i) {
        const RefererHost parts = readRefererHost(trimmed(referers[i].view()));
        // Entries that are not read as an address, or that have no authority, were already
        // reported or cannot be paired.
        if (!parts.found || parts.authority.empty()) continue;
        if (findDomainEntry(settings.authorizedDomains, parts.host, codePage936()) >= 0) continue;
        const std::string scheme = schemeText(parts);
        const std::string otherScheme = scheme == kHttp ? std::string(kHttps) : std::string(kHttp);
        bool paired = false;
        bool seenBefore = false;
        for (std::int32_t j = 0; j < referers.size(); ++j) {
            const RefererHost other = readRefererHost(trimmed(referers[j].view()));
            if (!other.found) continue;
            const bool sameAuthority = equalsIgnoreCase(other.authority, parts.authority, codePage936());
            paired = paired || (sameAuthority && schemeText(other) == otherScheme);
            seenBefore = seenBefore || (sameAuthority && schemeText(other) == scheme && j < i);
        }
        if (paired || seenBefore) continue;
        warnings.push_back({entryName(kReferersKey, i, referers[i].view()) + " lists " +
                                showCp936(parts.authority) + " for " + scheme + " but not for " +
                                otherScheme + ": its pages served over " + otherScheme + " match no entry",
                            "scheme-pair"});
    }
}

// Where a browser's Referer names a whole registry's worth of sites; the ones that matter.
constexpr std::string_view kPublicSuffixes[] = {"com",
                                                "net",
                                                "org",
                                                "edu",
                                                "gov",
                                                "int",
                                                "info",
                                                "biz",
                                                "xyz",
                                                "top",
                                                "site",
                                                "online",
                                                "io",
                                                "co",
                                                "me",
                                                "tv",
                                                "cc",
                                                "app",
                                                "dev",
                                                "cn",
                                                "com.cn",
                                                "net.cn",
                                                "org.cn",
                                                "gov.cn",
                                                "edu.cn",
                                                "ac.cn",
                                                "hk",
                                                "com.hk",
                                                "tw",
                                                "com.tw",
                                                "jp",
                                                "co.jp",
                                                "ne.jp",
                                                "kr",
                                                "co.kr",
                                                "uk",
                                                "co.uk",
                                                "org.uk",
                                                "de",
                                                "fr",
                                                "ru",
                                                "au",
                                                "com.au",
                                                "in",
                                                "co.in",
                                                "br",
                                                "com.br",
                                                "github.io",
                                                "gitlab.io",
                                                "blogspot.com",
                                                "herokuapp.com",
                                                "appspot.com",
                                                "azurewebsites.net",
                                                "cloudfront.net",
                                                "pages.dev",
                                                "workers.dev",
                                                "vercel.app",
                                                "netlify.app",
                                                "web.app",
                                                "firebaseapp.com"};

// What an entry that can match no host was probably meant to be: the host of an address, or
// the name without "*." and a "." at either end, port or path.
std::string_view meantDomain(std::string_view bare) {
    // A parsed address gives its host. Otherwise "*.example.com:8080/x" loses "*" to give
    // ".example.com:8080/x", then its leading dots to give "example.com:8080/x", then everything
    // from the first "/" or ":" to give "example.com".
    const RefererHost parts = readRefererHost(bare);
    if (parts.found) return parts.host;
    if (bare.starts_with("*")) bare.remove_prefix(1);
    while (bare.starts_with('.')) bare.remove_prefix(1);
    bare = bare.substr(0, bare.find_first_of("/:"));
    while (bare.ends_with('.')) bare.remove_suffix(1);
    return bare;
}

// `entry` is not empty after trimming, since checkEmptyAndBlanks returned true, so front() and
// back() have a byte to read.
void checkDomain(std::int32_t index, std::string_view entry, std::vector<Warning>& warnings) {
    const std::string_view bare = trimmed(entry);
    const std::string name = entryName(kDomainsKey, index, entry);
    // A bracketed entry is allowed its ':' bytes, but its ends are still checked for '.'.
    const bool bracketed = bare.starts_with('[') && bare.ends_with(']');  // an IPv6 address
    if ((!bracketed && bare.find_first_of("/:@*") != std::string_view::npos) || bare.front() == '.' ||
        bare.back() == '.') {
        const std::string_view meant = meantDomain(bare);
        warnings.push_back(
            {name + " is no host name: a Referer's host holds no \"/\", \":\", \"@\" or \"*\" and " +
                 "neither begins nor ends with \".\", so this entry never matches" +
                 (meant.empty() ? std::string()
                                : "; write " + showCp936(meant) + ", which covers its subdomains too"),
             "not-a-host"});
        return;
    }
    // Only an entry that equals a listed suffix as a whole is reported: "com.cn" is reported,
    // while "example.com.cn" is not.
    for (const std::string_view suffix : kPublicSuffixes) {
        if (!equalsIgnoreCase(bare, suffix, codePage936())) continue;
        warnings.push_back({name + " is a public suffix: it authorizes every site registered under it, " +
                                "hotlinkers' included; list the site's own domain instead, such as example." +
                                std::string(suffix),
                            "public-suffix"});
        return;
    }
}

// `entry` is not empty after trimming, as in checkDomain, so front() is valid. An entry "jpg"
// would also match a URL ending in "ajpg", which is the example the message gives.
void checkSuffix(std::int32_t index, std::string_view entry, std::vector<Warning>& warnings) {
    const std::string_view bare = trimmed(entry);
    if (bare.front() == '.') return;
    warnings.push_back({entryName(kSuffixesKey, index, entry) +
                            " has no leading \".\": it also matches URLs that end in \"a" + showCp936(bare) +
                            "\"",
                        "no-dot"});
}

// Only the first protected suffix that the target ends in is reported, because of the return at
// the end of the loop.
void checkTarget(const FilterSettings& settings, std::vector<Warning>& warnings) {
    const std::string_view target = settings.redirectTarget.view();
    if (target.empty()) return;
    // Required signatures judge the decoded path too, and the rewritten request carries none.
    const bool signedOnly = signaturesRequired(settings);
    const CodePage& codePage = codePage936();
    for (std::int32_t i = 0; i < settings.protectedSuffixes.size(); ++i) {
        const std::string_view suffix = settings.protectedSuffixes[i].view();
        if (suffix.empty()) continue;  // already reported: it matches everything
        // The raw tail of the target is compared first, without regard to case: "/blocked.PNG"
        // ends in ".png". The path test below is tried only when signatures are required.
        if (!equalsIgnoreCase(rightView(target, static_cast<std::int32_t>(suffix.size())), suffix,
                              codePage) &&
            !(signedOnly && decodedPathEndEquals(urlPathOf(target), suffix, codePage)))
            continue;
        const std::string head = showCp936(kTargetKey.name) + " " + quoted(target) + " ends in protected " +
                                 entryName(kSuffixesKey, i, suffix);
        // Required signatures change the outcome, so they get their own warning code instead of
        // protected-target.
        if (signedOnly) {
            warnings.push_back(
                {head + " and " + showCp936(kRequiredKey.name) +
                     " is on: the rewritten request carries no signature, so it is refused "
                     "or rewritten to itself again, and a server that filters it again may loop",
                 "signed-target"});
        } else {
            warnings.push_back(
                {head + ": the target is itself protected, so another site's request for it is "
                        "rewritten to itself, and a server that filters the rewritten request again may loop",
                 "protected-target"});
        }
        return;
    }
}

}  // namespace

// Warnings come in a fixed order: inactive lists, referer entries, scheme pairs, domain entries,
// suffix entries, and then the target.
std::vector<Warning> settingsWarnings(const FilterSettings& settings) {
    std::vector<Warning> warnings;
    const std::pair<const SettingsKey*, const TextList*> lists[] = {
        {&kReferersKey, &settings.authorizedReferers}, {&kSuffixesKey, &settings.protectedSuffixes}};
    for (const auto& [key, list] : lists) {
        // Either authorizing list keeps the filter active, and so do required signatures.
        if (list->size() != 0 || (key == &kReferersKey &&
                                  (settings.authorizedDomains.size() != 0 || signaturesRequired(settings))))
            continue;
        // Only the referers warning names the domains list, since either list can keep the filter
        // active.
        warnings.push_back({showCp936(key->name) + " (" + key->meaning + ") has no entries" +
                                (key == &kReferersKey ? ", nor has " + showCp936(kDomainsKey.name) : "") +
                                ": the filter is inactive and lets every request pass",
                            "inactive"});
    }
    // An empty entry is an empty prefix, and an empty prefix begins every Referer.
    const std::string everyReferer = "it matches every Referer, so every request passes";
    for (std::int32_t i = 0; i < settings.authorizedReferers.size(); ++i) {
        const std::string_view entry = settings.authorizedReferers[i].view();
        // Each entry first passes the checks shared by all lists; the referer-only checks run only
        // when the entry holds more than blanks.
        if (checkEmptyAndBlanks(kReferersKey, i, entry, everyReferer, warnings)) {
            checkReferer(settings, i, entry, warnings);
        }
    }
    // This runs after the per-entry checks, so its warnings follow every referer-entry warning.
    checkSchemePairs(settings, warnings);
    for (std::int32_t i = 0; i < settings.authorizedDomains.size(); ++i) {
        const std::string_view entry = settings.authorizedDomains[i].view();
        // An empty domain equals no host, so the wording is the reverse of the referer case.
        if (checkEmptyAndBlanks(kDomainsKey, i, entry, "it matches no host a browser sends", warnings)) {
            checkDomain(i, entry, warnings);
        }
    }
    // An empty suffix ends every URL, so every request falls under protection.
    const std::string everyUrl = "it matches every URL, so every request whose Referer no entry of " +
                                 showCp936(kReferersKey.name) + " begins is refused or redirected";
    for (std::int32_t i = 0; i < settings.protectedSuffixes.size(); ++i) {
        const std::string_view entry = settings.protectedSuffixes[i].view();
        if (checkEmptyAndBlanks(kSuffixesKey, i, entry, everyUrl, warnings)) checkSuffix(i, entry, warnings);
    }
    checkTarget(settings, warnings);
    return warnings;
}

// `values[k]` must belong to kSwitchKeys[k], because the key name shown is taken by the same
// index.
std::vector<Warning> switchWarnings(const FilterSettings& settings,
                                    const std::string_view (&values)[kSwitchCount]) {
    std::vector<Warning> warnings;
    for (std::size_t k = 0; k < kSwitchCount; ++k) {
        // Only values that readSwitchValue does not recognise are reported; recognised ones are
        // not checked against the loaded switches.
        if (readSwitchValue(values[k]) != SwitchValue::Unknown) continue;
        warnings.push_back(
            {showCp936(kSwitchKeys[k].key->name) + " is " + quoted(values[k]) +
                 ": only 1 turns it on and 0 or nothing leaves it off, so the filter takes it as 0",
             "switch-value"});
    }
    // This is judged from the loaded switch, not from the raw value, so it appears only when the
    // filter itself has report-only mode on.
    if (settings.switches.reportOnly) {
        warnings.push_back(
            {showCp936(kReportKey.name) +
                 " is on: nothing is enforced; every request is served and only marked with the "
                 "request header Quorvane-Outcome",
             "report-only"});
    }
    return warnings;
}

std::vector<std::string> switchNotes(const FilterSettings& settings) {
    std::vector<std::string> notes;
    if (!settings.switches.strictMatching) {
        // An extension whose last byte a client can write as %XX: the first such entry shows both ways.
        for (const Text& entry : settings.protectedSuffixes) {
            const std::string_view suffix = entry.view();
            // The entry must be at least a dot plus one byte, such as ".x", for there to be a last
            // byte to escape.
            if (suffix.size() < 2 || suffix.front() != '.') continue;
            const auto last = static_cast<unsigned char>(suffix.back());
            // The byte is checked as unsigned so that bytes above 0x7F never reach isalnum as
            // negative values.
            if (!std::isalnum(last)) continue;
            static const char kHex[] = "0123456789ABCDEF";
            // The last byte is written as two upper-case hex digits: for ".jpg", 'g' is 0x67, 0x67
            // >> 4 is 6 and 0x67 & 15 is 7, which gives ".jp%67".
            const std::string escaped =
                std::string(suffix.substr(0, suffix.size() - 1)) + "%" + kHex[last >> 4] + kHex[last & 15];
            notes.push_back(showCp936(kStrictKey.name) +
                            " is off: URLs are compared as they stand, so /photo" + showCp936(suffix) +
                            "?x=1 and /photo" + showCp936(escaped) + " are served to any Referer; " +
                            showCp936(kStrictKey.name) + "=1 protects them too");
            break;
        }
    }
    if (settings.switches.allowEmptyReferer) {
        notes.push_back(showCp936(kEmptyRefererKey.name) +
                        " is on: requests without a Referer pass, and a page can make its visitors' browsers "
                        "send none (Referrer-Policy: no-referrer)" +
                        (settings.switches.fetchMetadata
                             ? "; with " + showCp936(kFetchSiteKey.name) +
                                   " on, browsers that say cross-site are refused all the same"
                             : std::string()));
    }
    if (settings.switches.fetchMetadata) {
        notes.push_back(
            showCp936(kFetchSiteKey.name) +
            " is on: a request whose browser says same-site passes, so pages on every subdomain "
            "of the site are trusted (leave it off where others' pages live on subdomains); "
            "pages served over plain http:// get no Sec-Fetch-Site, so there the Referer decides");
    }
    return notes;
}

std::vector<Warning> signingWarnings(const FilterSettings& settings, const SigningValues& values) {
    std::vector<Warning> warnings;
    const std::string keysName = showCp936(kKeysKey.name);
    // The raw keys value is split by the same splitter used for the lists, so entries are numbered
    // as the filter sees them.
    const TextList entries = splitSettingsList(values.keys);
    for (std::int32_t i = 0; i < entries.size(); ++i) {
        // signingKeyOf gives an empty view for an entry it does not take as a key.
        const std::string_view key = signingKeyOf(entries[i].view());
        const std::string name = keysName + " key " + std::to_string(i + 1);
        if (key.empty()) {
            // A key is never shown whole: it is the secret every link's worth rests on.
            warnings.push_back({name +
                                    " is left out: a key is printable ASCII without blanks, so it verifies "
                                    "nothing",
                                "unusable-key"});
        } else if (key.size() < kShortestKey) {
            warnings.push_back({name + " is " + std::to_string(key.size()) +
                                    " characters long: one signed link " +
                                    "is enough to try short keys until one gives its hash; use " +
                                    std::to_string(kShortestKey) + " or more random letters and digits",
                                "short-key"});
        }
    }
    const std::string lifetimeName = showCp936(kLifetimeKey.name);
    // The lifetime starts from the value the filter kept, so an absent lifetime setting is judged
    // by that value.
    std::uint32_t lifetime = settings.signing.lifetime;
    // The checks form one else-if chain, so a value that does not parse gets only the
    // lifetime-value warning and is not also judged as 0 or as too long.
    if (!values.lifetime.empty() && !readLinkLifetime(values.lifetime, lifetime)) {
        warnings.push_back({lifetimeName + " is " + quoted(values.lifetime) +
                                ": not a number of seconds up to 4294967295, so the filter keeps " +
                                std::to_string(settings.signing.lifetime),
                            "lifetime-value"});
    } else if (lifetime == 0) {
        warnings.push_back({lifetimeName + " is 0: a link is valid only until the second it was made, so " +
                                "links expire before a visitor's browser asks for them",
                            "lifetime"});
    } else if (lifetime > kLongestLifetime) {
        warnings.push_back({lifetimeName + " is " + std::to_string(lifetime) + " seconds, over a week (" +
                                std::to_string(kLongestLifetime) +
                                "): a link copied to another site keeps working as long",
                            "lifetime"});
    }
    const std::string requiredName = showCp936(kRequiredKey.name);
    if (readSwitchValue(values.required) == SwitchValue::Unknown) {
        warnings.push_back(
            {requiredName + " is " + quoted(values.required) +
                 ": only 1 turns it on and 0 or nothing leaves it off, so the filter takes it as 0",
             "switch-value"});
    }
    // This looks at the keys the filter actually kept, not at the raw value, so a value made only
    // of unusable entries also triggers it.
    if (settings.signing.required && settings.signing.keys.size() == 0) {
        warnings.push_back({requiredName + " is on, but " + keysName +
                                " holds no usable key: signatures are " +
                                "not required, and the Referer rules decide as without it",
                            "required-without-key"});
    }
    return warnings;
}

std::vector<Warning> lengthWarnings(const FilterSettings& settings,
                                    const std::string_view (&uncut)[kCutKeyCount]) {
    std::vector<Warning> warnings;
    // In the order of `uncut`; the target is no list.
    const std::pair<const SettingsKey*, const TextList*> keys[kCutKeyCount] = {
        {&kReferersKey, &settings.authorizedReferers},
        {&kSuffixesKey, &settings.protectedSuffixes},
        {&kTargetKey, nullptr},
        {&kDomainsKey, &settings.authorizedDomains}};
    for (std::size_t k = 0; k < kCutKeyCount; ++k) {
        // Only values longer than the filter's limit are reported; one exactly at the limit is
        // read whole.
        if (uncut[k].size() <= kSettingsValueLimit) continue;
        std::string text = showCp936(keys[k].first->name) + " is " + std::to_string(uncut[k].size()) +
                           " bytes long and the filter reads only its first " +
                           std::to_string(kSettingsValueLimit) + ": ";
        // The redirect target is a single value, not a list, so there are no entries to count.
        if (keys[k].second == nullptr) {
            text += "it rewrites to a cut URL";
        } else {
            const TextList& kept = *keys[k].second;
            // The whole value is split the same way the filter splits the value it keeps, so entry
            // counts and positions can be compared one to one.
            const TextList whole = splitSettingsList(uncut[k]);
            const std::int32_t last = kept.size() - 1;
            // The cut fell inside the last kept entry when that entry differs from the entry at
            // the same position in the whole list. For example, 3 of 5 entries kept with kept[2]
            // != whole[2] reads "keeps 3 of 5 entries, the last of them cut short". An empty kept
            // list gives -1 and no cut.
            const bool lastCut = last >= 0 && last < whole.size() && kept[last].view() != whole[last].view();
            text += "it keeps " + std::to_string(kept.size()) + " of " + std::to_string(whole.size()) +
                    " entries" + (lastCut ? ", the last of them cut short" : "");
        }
        warnings.push_back({text, "too-long"});
    }
    return warnings;
}

}  // namespace quorvane::cli
