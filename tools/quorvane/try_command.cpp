// tools/quorvane/try_command.cpp -- explainRequest and the outcome as the tool prints it.
#include "tools/quorvane/try_command.h"

#include "policy/referer_host.h"
#include "tools/quorvane/display.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/system.h"
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {
namespace {

// The brackets mark where the bytes start and end, so empty values and values with leading or
// trailing spaces stay visible.
std::string bounded(std::string_view bytes) { return "[" + showCp936(bytes) + "]"; }

std::string decodedPath(std::string_view url) {
    std::string path;
    // DecodedBytesFromEnd yields the decoded path bytes from last to first, so they are collected
    // backwards and reversed on return.
    for (DecodedBytesFromEnd bytes(urlPathOf(url)); !bytes.atStart();)
        path += static_cast<char>(bytes.previous());
    return std::string(path.rbegin(), path.rend());
}

// The value of one typed option in code page 936, or an error line naming the option.
bool typedValue(const char* option, const std::optional<std::string>& typed, std::string& bytes) {
    // An absent option gives empty bytes and succeeds. A value that typedToCp936 cannot convert
    // prints "option: reason" and fails.
    std::string error;
    if (!typed.has_value()) {
        bytes.clear();
        return true;
    }
    if (typedToCp936(*typed, bytes, error)) return true;
    printError(std::string(option) + ": " + error);
    return false;
}

}  // namespace

Explanation explainRequest(const FilterSettings& settings, std::string_view referer, std::string_view url,
                           FetchSite fetchSite, const SignatureCheck& signature) {
    // The outcome is decideRequest's own. The scans below follow the same order, so each recorded
    // entry is the one that decided. A change to the order of decideRequest needs the same change
    // here.
    const CodePage& codePage = codePage936();
    Explanation explanation;
    explanation.outcome = decideRequest(settings, referer, url, codePage, fetchSite, signature.state);
    explanation.signature = signature;
    explanation.active = isPolicyActive(settings);
    explanation.fetchSite = fetchSite;
    explanation.referer = referer;
    // If the settings are inactive or the URL is empty, no list is scanned, and every entry stays
    // at -1.
    if (!explanation.active || url.empty()) return explanation;
    // Suffixes are tried first against the whole URL. The decoded path is tried only when none
    // matched and strict matching is on.
    const auto protectedBy = [&] {
        explanation.protectedEntry =
            findListEntry(settings.protectedSuffixes, url, ListAnchor::End, codePage);
        if (explanation.protectedEntry < 0 && settings.switches.strictMatching) {
            explanation.pathEntry = findPathEntry(settings.protectedSuffixes, urlPathOf(url), codePage);
        }
        return explanation;
    };
    // A valid signature passes where the Referer did not; required, it alone decides.
    const auto signedOrProtected = [&] {
        // Signatures are weighed only when signing keys exist. A valid signature then ends the
        // explanation before the protected scan.
        explanation.signatureWeighed = settings.signing.keys.size() > 0;
        if (explanation.signatureWeighed && signature.state == SignatureState::Valid) return explanation;
        return protectedBy();
    };
    if (signaturesRequired(settings)) return signedOrProtected();
    if (settings.switches.fetchMetadata) {
        explanation.fetchSiteWeighed = true;
        // With fetch metadata on, same-origin and same-site pass at once, before the Referer is
        // read.
        if (fetchSite == FetchSite::SameOrigin || fetchSite == FetchSite::SameSite) return explanation;
        // A request with Sec-Fetch-Site none is judged as having no Referer, whatever Referer was
        // typed.
        if (fetchSite == FetchSite::None) explanation.referer = {};
        // A cross-site request with no Referer bypasses the empty-Referer switch and goes straight
        // to the signature and protected suffixes.
        if (fetchSite == FetchSite::CrossSite && referer.empty()) return signedOrProtected();
    }
    explanation.emptyRefererAllowed = settings.switches.allowEmptyReferer && explanation.referer.empty();
    if (explanation.emptyRefererAllowed) return explanation;
    // Prefixes are matched from the start of the judged Referer. Domains are matched only when a
    // host can be read from it.
    explanation.authorizedEntry =
        findListEntry(settings.authorizedReferers, explanation.referer, ListAnchor::Start, codePage);
    if (explanation.authorizedEntry >= 0) return explanation;
    const RefererHost parts = readRefererHost(explanation.referer);
    if (parts.found)
        explanation.domainEntry = findDomainEntry(settings.authorizedDomains, parts.host, codePage);
    if (explanation.domainEntry >= 0) return explanation;
    // Nothing authorized the Referer, so the signature and then the protected suffixes decide.
    return signedOrProtected();
}

namespace {

// What the browser's Sec-Fetch-Site did to the decision, as one line.
std::string fetchSiteLine(const Explanation& explanation, std::string_view typed, bool switchOn) {
    // For example, a typed value of same-site gives "  Sec-Fetch-Site [same-site]: ".
    const std::string head = "  Sec-Fetch-Site " + bounded(typed) + ": ";
    const std::string key = showCp936(kFetchSiteKey.name);
    // With the switch off, the value is shown only to say it did not count.
    if (!switchOn) return head + "not weighed, " + key + " (" + kFetchSiteKey.meaning + ") is off";
    switch (explanation.fetchSite) {
        case FetchSite::SameOrigin:
        case FetchSite::SameSite:
            return head + "the browser says the page is the site's own, and " + key + " is on";
        case FetchSite::None:
            return head + "typed, bookmarked or started by the user: judged as a request without a Referer";
        case FetchSite::CrossSite:
            return head + (explanation.referer.empty()
                               ? "another site's page that sends no Referer hides where it is: foreign, "
                                 "whatever " +
                                     showCp936(kEmptyRefererKey.name) + " says"
                               : std::string("another site's page: the Referer decides"));
        case FetchSite::Unknown:
            break;
    }
    // Reached only for Unknown, the one case that breaks out of the switch.
    return head + "no value browsers send, so judged as a request without the header";
}

// Gives the readable UTC time followed by the raw seconds in parentheses.
std::string whenText(std::int64_t seconds) { return utcText(seconds) + " (" + std::to_string(seconds) + ")"; }

// None gives an empty string. This text is only used when the state is Malformed.
std::string malformedText(MalformedPart part) {
    switch (part) {
        case MalformedPart::Shape:
            return "not {timestamp}-{rand}-{uid}-{hash}, four parts joined by \"-\"";
        case MalformedPart::Timestamp:
            return "the timestamp is not 1 to 18 decimal digits";
        case MalformedPart::Rand:
            return "the rand is not 1 to 32 ASCII letters and digits";
        case MalformedPart::Uid:
            return "the uid is not decimal digits";
        case MalformedPart::Hash:
            return "the hash is not 32 hex digits";
        case MalformedPart::Length:
            return "the path is too long: with a key, over " + std::to_string(kSignedTextLimit) +
                   " bytes would be hashed";
        case MalformedPart::None:
            break;
    }
    return "";
}

// The URL's auth_key as the decision weighed it, and what that did to the request.
std::string signatureLine(const Explanation& explanation, const FilterSettings& settings) {
    const SignatureCheck& check = explanation.signature;
    // keyIndex counts from 0 and is shown counting from 1, so index 0 prints "signed with key 1".
    // A negative index prints no key.
    const std::string key =
        check.keyIndex >= 0 ? ", signed with key " + std::to_string(check.keyIndex + 1) : "";
    std::string state;
    switch (check.state) {
        case SignatureState::Absent:
            state = "none";
            break;
        case SignatureState::Valid:
            state = "valid until " + whenText(check.validUntil) + key;
            break;
        case SignatureState::Expired:
            state = "expired since " + whenText(check.validUntil) + key;
            break;
        case SignatureState::NotYetValid:
            state = "not yet valid, valid from " + whenText(check.validFrom) + key;
            break;
        case SignatureState::WrongHash:
            state = "wrong hash, which no signing key gives";
            break;
        case SignatureState::Malformed:
            state = "malformed: " + malformedText(check.malformed);
            break;
    }
    const bool valid = check.state == SignatureState::Valid;
    // When signatures are required, the Referer never counts, and the line says so.
    if (signaturesRequired(settings)) {
        return "  auth_key: " + state + "; " + showCp936(kRequiredKey.name) + " (" + kRequiredKey.meaning +
               ") is on, so " + (valid ? "it passes" : "only a valid one would pass") +
               ", whatever the Referer";
    }
    return "  auth_key: " + state +
           (valid ? ": a valid signature passes" : ": no valid signature to pass it");
}

}  // namespace

int runTry(const std::string& path, const std::optional<std::string>& typedReferer,
           const std::string& typedUrl, const std::optional<std::string>& typedAddress,
           const std::optional<std::string>& typedSecFetchSite, const std::optional<std::string>& typedAt) {
    std::string referer;
    std::string url;
    std::string address;
    std::string secFetchSite;
    // The options are converted in order, and the first failure stops the command. Its error is
    // already printed, and 2 is the error status.
    if (!typedValue("--referer", typedReferer, referer) || !typedValue("--url", typedUrl, url) ||
        !typedValue("--address", typedAddress, address) ||
        !typedValue("--sec-fetch-site", typedSecFetchSite, secFetchSite)) {
        return 2;
    }
    std::int64_t now = 0;
    // A --at value that cannot be read is an error. Only an absent --at falls back to the clock.
    if (typedAt.has_value() && !readUnixSeconds(*typedAt, now)) {
        printError("--at takes Unix seconds, 1 to 18 decimal digits, not \"" + *typedAt + "\"");
        return 2;
    }
    if (!typedAt.has_value()) now = unixTimeNow();
    std::string bytes;
    FilterSettings settings;
    if (!readSettingsFile(path, bytes, settings)) return 2;
    // The signature is checked at `now`. An absent --sec-fetch-site reaches fetchSiteOf as empty
    // text.
    const Explanation explanation = explainRequest(settings, referer, url, fetchSiteOf(secFetchSite),
                                                   checkSignedLink(settings.signing, url, now));

    const Printer out(stdout);
    // The refusal page is built from --address, or from empty text when it was not given, so its
    // size and text can be reported.
    const Text page = buildRefusalPage(address);
    const bool reportOnly = settings.switches.reportOnly;
    // In report-only mode, a non-pass outcome is printed as PASS followed by what would have
    // happened, for example "PASS (report only), where it would have been REFUSE …".
    const std::string wouldBe =
        reportOnly && explanation.outcome != RequestOutcome::Pass
            ? out.paint("PASS", Colour::Green) + " (report only), where it would have been "
            : "";
    switch (explanation.outcome) {
        case RequestOutcome::Pass:
            out.line(out.paint("PASS", Colour::Green));
            break;
        case RequestOutcome::Redirect:
            out.line(wouldBe + out.paint("REDIRECT", Colour::Yellow) + " to " +
                     bounded(settings.redirectTarget.view()));
            break;
        case RequestOutcome::Refuse:
            out.line(wouldBe + out.paint("REFUSE", Colour::Red) + " with the refusal page, " +
                     std::to_string(page.size()) + " bytes");
            break;
    }
    const std::string_view judged = explanation.referer;
    // sitePassed means Sec-Fetch-Site alone passed the request. hiding means a cross-site request
    // with no judged Referer, for which no Referer line is printed.
    const bool sitePassed = explanation.fetchSiteWeighed && (explanation.fetchSite == FetchSite::SameOrigin ||
                                                             explanation.fetchSite == FetchSite::SameSite);
    const bool hiding =
        explanation.fetchSiteWeighed && explanation.fetchSite == FetchSite::CrossSite && judged.empty();
    // The protected suffix (or, with strict matching, the path's) that decides a request that
    // neither its Referer nor its signature passes.
    const auto urlLines = [&] {
        const std::int32_t i = explanation.protectedEntry;
        const std::int32_t p = explanation.pathEntry;
        // The decoded path is shown only in the case where protectedBy scanned it: no suffix ended
        // the whole URL, and strict matching is on.
        if (i < 0 && settings.switches.strictMatching) {
            out.line("  URL " + bounded(url) + ": no protected suffix ends it; its decoded path " +
                     bounded(decodedPath(url)) + ": " +
                     (p < 0 ? std::string("no protected suffix ends it either")
                            : "protected suffix " + std::to_string(p + 1) + " " +
                                  bounded(settings.protectedSuffixes[p].view()) + " ends it (" +
                                  showCp936(kStrictKey.name) + ", " + kStrictKey.meaning + ")"));
        } else {
            out.line("  URL " + bounded(url) + ": " +
                     (i < 0 ? std::string("no protected suffix ends it")
                            : "protected suffix " + std::to_string(i + 1) + " " +
                                  bounded(settings.protectedSuffixes[i].view()) + " ends it"));
        }
    };
    // A valid signature counts only if it was weighed. In that case the suffix scan never ran, so
    // no URL line is printed.
    const bool signedValid =
        explanation.signatureWeighed && explanation.signature.state == SignatureState::Valid;
    if (!explanation.active) {
        // Required signatures keep the filter active without Referer lists.
        const bool noAuthorizing = settings.authorizedReferers.size() == 0 &&
                                   settings.authorizedDomains.size() == 0 && !signaturesRequired(settings);
        const SettingsKey& empty = noAuthorizing ? kReferersKey : kSuffixesKey;
        out.line("  the filter is inactive: " + showCp936(empty.name) + " (" + empty.meaning +
                 ") has no entries" + (noAuthorizing ? ", nor has " + showCp936(kDomainsKey.name) : ""));
    } else if (url.empty()) {
        out.line("  the URL is empty");
    } else if (signaturesRequired(settings)) {
        // A typed Sec-Fetch-Site is mentioned here only to say it was ignored.
        if (typedSecFetchSite.has_value()) {
            out.line("  Sec-Fetch-Site " + bounded(secFetchSite) + ": not weighed, " +
                     showCp936(kRequiredKey.name) + " (" + kRequiredKey.meaning + ") is on");
        }
        out.line(signatureLine(explanation, settings));
        if (!signedValid) urlLines();
    } else {
        if (typedSecFetchSite.has_value()) {
            out.line(fetchSiteLine(explanation, secFetchSite, settings.switches.fetchMetadata));
        }
        if (sitePassed) {
            // decided: the Referer is not looked at
        } else if (explanation.emptyRefererAllowed) {
            out.line("  Referer []: empty, and " + showCp936(kEmptyRefererKey.name) + " (" +
                     kEmptyRefererKey.meaning + ") is on");
        } else if (explanation.authorizedEntry >= 0) {
            const std::int32_t i = explanation.authorizedEntry;
            out.line("  Referer " + bounded(judged) + ": authorized prefix " + std::to_string(i + 1) + " " +
                     bounded(settings.authorizedReferers[i].view()) + " begins it");
        } else if (explanation.domainEntry >= 0) {
            const std::int32_t i = explanation.domainEntry;
            out.line("  Referer " + bounded(judged) + ": authorized domain " + std::to_string(i + 1) + " " +
                     bounded(settings.authorizedDomains[i].view()) + " takes its host " +
                     bounded(readRefererHost(judged).host));
        } else {
            // In the hiding case, the cross-site line has already said why the empty Referer did
            // not pass.
            if (!hiding) {
                out.line("  Referer " + bounded(judged) + ": no authorized prefix begins it" +
                         (settings.authorizedDomains.size() > 0 ? ", and no authorized domain takes its host"
                                                                : ""));
            }
            if (explanation.signatureWeighed) out.line(signatureLine(explanation, settings));
            if (!signedValid) urlLines();
        }
    }
    // The page text is printed only when it would actually be sent.
    if (explanation.outcome == RequestOutcome::Refuse && !reportOnly) {
        out.line("  page: " + showCp936(page.view()));
    }
    if (reportOnly) {
        // A non-empty word is added as a Quorvane-Outcome request header. An empty word means the
        // header is removed from the request instead.
        const std::string word = reportedOutcome(explanation.outcome);
        out.line("  " + showCp936(kReportKey.name) + " (" + kReportKey.meaning + "): the request is served " +
                 (word.empty() ? std::string("and a Quorvane-Outcome header it carries is removed")
                               : "with the request header Quorvane-Outcome: " + word));
    }
    // The status is 0 whatever the outcome; only input errors return 2.
    return 0;
}

}  // namespace quorvane::cli
