// policy/policy.cpp -- decideRequest and the refusal page. Portable.
#include "policy/policy.h"

#include <cstring>

#include "policy/referer_host.h"

namespace quorvane {
namespace {

// The trie to walk for a list, or null where the list is scanned: the lists are not compiled
// for this code page, or this one was too short to be compiled.
const FoldedTrie* walkable(const FilterSettings& settings, const FoldedTrie& trie,
                           const CodePage& codePage) noexcept {
    return settings.compiled.codePage == &codePage && trie.built() ? &trie : nullptr;
}

bool prefixAuthorized(const FilterSettings& settings, std::string_view referer,
                      const CodePage& codePage) noexcept {
    if (const FoldedTrie* trie = walkable(settings, settings.compiled.referers, codePage))
        return anyPrefixMatches(*trie, referer, codePage);
    return findListEntry(settings.authorizedReferers, referer, ListAnchor::Start, codePage) >= 0;
}

// The domains are looked at only when no prefix matched, and only a Referer's host.
bool hostAuthorized(const FilterSettings& settings, std::string_view referer, const CodePage& codePage) noexcept {
    const RefererHost parts = readRefererHost(referer);
    if (!parts.found) return false;
    if (const FoldedTrie* trie = walkable(settings, settings.compiled.domains, codePage))
        return anyDomainMatches(*trie, parts.host, codePage);
    return findDomainEntry(settings.authorizedDomains, parts.host, codePage) >= 0;
}

bool refererAuthorized(const FilterSettings& settings, std::string_view referer,
                       const CodePage& codePage) noexcept {
    if (prefixAuthorized(settings, referer, codePage)) return true;
    return settings.authorizedDomains.size() != 0 && hostAuthorized(settings, referer, codePage);
}

bool urlProtected(const FilterSettings& settings, std::string_view url, const CodePage& codePage) noexcept {
    if (const FoldedTrie* trie = walkable(settings, settings.compiled.suffixes, codePage))
        return anySuffixMatches(*trie, url, codePage);
    return findListEntry(settings.protectedSuffixes, url, ListAnchor::End, codePage) >= 0;
}

bool pathProtected(const FilterSettings& settings, const UrlPath& path, const CodePage& codePage) noexcept {
    if (const FoldedTrie* trie = walkable(settings, settings.compiled.suffixes, codePage))
        return anySuffixMatches(*trie, path, codePage);
    return findPathEntry(settings.protectedSuffixes, path, codePage) >= 0;
}

}  // namespace

FetchSite fetchSiteOf(std::string_view value) noexcept {
    if (value == "same-origin") return FetchSite::SameOrigin;
    if (value == "same-site") return FetchSite::SameSite;
    if (value == "none") return FetchSite::None;
    if (value == "cross-site") return FetchSite::CrossSite;
    return FetchSite::Unknown;
}

bool isPolicyActive(const FilterSettings& settings) noexcept {
    return settings.protectedSuffixes.size() > 0 &&
           (settings.authorizedReferers.size() > 0 || settings.authorizedDomains.size() > 0 ||
            signaturesRequired(settings));
}

bool domainMatches(std::string_view host, std::string_view domain, const CodePage& codePage) noexcept {
    // "." is a character of its own in every code page, so the dotted texts compare as the
    // dot followed by the rest.
    if (domain.size() >= host.size()) return equalsIgnoreCase(host, domain, codePage);
    const std::string_view cut = host.substr(host.size() - domain.size() - 1);
    return cut.front() == '.' && equalsIgnoreCase(cut.substr(1), domain, codePage);
}

std::int32_t findDomainEntry(const TextList& domains, std::string_view host, const CodePage& codePage) noexcept {
    for (std::int32_t i = 0; i < domains.size(); ++i) {
        if (domainMatches(host, domains[i].view(), codePage)) return i;
    }
    return -1;
}

bool isRefererAuthorized(const FilterSettings& settings, std::string_view referer,
                         const CodePage& codePage) noexcept {
    return refererAuthorized(settings, referer, codePage);
}

std::int32_t findListEntry(const TextList& entries, std::string_view text, ListAnchor anchor,
                           const CodePage& codePage) noexcept {
    for (std::int32_t i = 0; i < entries.size(); ++i) {
        const auto n = static_cast<std::int32_t>(entries[i].size());
        const std::string_view cut = anchor == ListAnchor::Start ? leftView(text, n) : rightView(text, n);
        if (equalsIgnoreCase(cut, entries[i].view(), codePage)) return i;
    }
    return -1;
}

std::int32_t findPathEntry(const TextList& entries, const UrlPath& path, const CodePage& codePage) noexcept {
    for (std::int32_t i = 0; i < entries.size(); ++i) {
        if (decodedPathEndEquals(path, entries[i].view(), codePage)) return i;
    }
    return -1;
}

namespace {

bool isProtected(const FilterSettings& settings, std::string_view url, const CodePage& codePage) noexcept {
    return urlProtected(settings, url, codePage) ||
           (settings.switches.strictMatching && pathProtected(settings, urlPathOf(url), codePage));
}

RequestOutcome refusedOutcome(const FilterSettings& settings) noexcept {
    return settings.redirectTarget.empty() ? RequestOutcome::Refuse : RequestOutcome::Redirect;
}

// Whether the Referer lets a protected request through, the browser's word taken into account.
bool refererPasses(const FilterSettings& settings, std::string_view referer, FetchSite fetchSite,
                   const CodePage& codePage) noexcept {
    if (settings.switches.fetchMetadata) {
        switch (fetchSite) {
            case FetchSite::SameOrigin:
            case FetchSite::SameSite:
                return true;
            case FetchSite::None:  // typed, bookmarked or started by the user: as if no Referer
                referer = {};
                break;
            case FetchSite::CrossSite:  // another site's page that hides where it is
                if (referer.empty()) return false;
                break;
            case FetchSite::Unknown:
                break;
        }
    }
    if (settings.switches.allowEmptyReferer && referer.empty()) return true;
    return refererAuthorized(settings, referer, codePage);
}

// Whether the request passes a protected URL or file: with signatures required by its
// signature alone, otherwise by its Referer or a valid signature.
bool requestPasses(const FilterSettings& settings, std::string_view referer, FetchSite fetchSite,
                   SignatureState signature, const CodePage& codePage) noexcept {
    const bool signedValid = signature == SignatureState::Valid && settings.signing.keys.size() > 0;
    if (signaturesRequired(settings)) return signedValid;
    return refererPasses(settings, referer, fetchSite, codePage) || signedValid;
}

}  // namespace

RequestOutcome decideRequest(const FilterSettings& settings, std::string_view referer, std::string_view url,
                             const CodePage& codePage, FetchSite fetchSite, SignatureState signature) noexcept {
    if (!isPolicyActive(settings) || url.empty()) return RequestOutcome::Pass;
    if (requestPasses(settings, referer, fetchSite, signature, codePage)) return RequestOutcome::Pass;
    return isProtected(settings, url, codePage) ? refusedOutcome(settings) : RequestOutcome::Pass;
}

RequestOutcome refererVerdict(const FilterSettings& settings, std::string_view referer, const CodePage& codePage,
                              FetchSite fetchSite, SignatureState signature) noexcept {
    if (!isPolicyActive(settings) || requestPasses(settings, referer, fetchSite, signature, codePage))
        return RequestOutcome::Pass;
    return refusedOutcome(settings);
}

bool isFileProtected(const FilterSettings& settings, std::string_view physicalPath,
                     const CodePage& codePage) noexcept {
    const std::string_view name = fileNameOfPath(physicalPath);
    return !name.empty() && urlProtected(settings, name, codePage);
}

bool fetchSiteMatters(const FilterSettings& settings, std::string_view referer, std::string_view url,
                      const CodePage& codePage) noexcept {
    if (!settings.switches.fetchMetadata || !isPolicyActive(settings) || url.empty()) return false;
    if (signaturesRequired(settings)) return false;  // the signature alone decides
    if (!isProtected(settings, url, codePage)) return false;
    // Same-origin and same-site always pass, so the header matters when another reading
    // refuses. Cross-site reads a Referer that is there as no header does, and refuses one
    // that is not; none reads it as absent.
    if (!refererPasses(settings, referer, FetchSite::Unknown, codePage)) return true;
    if (referer.empty()) return true;
    return !refererPasses(settings, {}, FetchSite::Unknown, codePage);
}

bool signatureMatters(const FilterSettings& settings, std::string_view referer, std::string_view url,
                      const CodePage& codePage, FetchSite fetchSite) noexcept {
    if (settings.signing.keys.size() == 0 || !isPolicyActive(settings)) return false;
    if (url.find('?') == std::string_view::npos) return false;  // no query, no signature
    if (!signaturesRequired(settings) && refererPasses(settings, referer, fetchSite, codePage)) return false;
    return settings.switches.strictMatching || isProtected(settings, url, codePage);
}

const char* reportedOutcome(RequestOutcome outcome) noexcept {
    return outcome == RequestOutcome::Redirect ? "redirect"
           : outcome == RequestOutcome::Refuse ? "refuse"
                                               : "";
}

Text buildRefusalPage(std::string_view clientAddress) {
    Text page = Text::withSize(kRefusalPageHead.size() + clientAddress.size() + kRefusalPageTail.size());
    char* out = page.data();
    std::memcpy(out, kRefusalPageHead.data(), kRefusalPageHead.size());
    out += kRefusalPageHead.size();
    if (!clientAddress.empty()) std::memcpy(out, clientAddress.data(), clientAddress.size());
    out += clientAddress.size();
    std::memcpy(out, kRefusalPageTail.data(), kRefusalPageTail.size());
    return page;
}

}  // namespace quorvane
