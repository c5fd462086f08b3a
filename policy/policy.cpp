// policy/policy.cpp -- decideRequest and the refusal page. Portable.
#include "policy/policy.h"

#include <cstring>

namespace quorvane {
namespace {

// The trie to walk for a list, or null where the list is scanned: the lists are not compiled
// for this code page, or this one was too short to be compiled.
const FoldedTrie* walkable(const FilterSettings& settings, const FoldedTrie& trie,
                           const CodePage& codePage) noexcept {
    return settings.compiled.codePage == &codePage && trie.built() ? &trie : nullptr;
}

bool refererAuthorized(const FilterSettings& settings, std::string_view referer,
                       const CodePage& codePage) noexcept {
    if (const FoldedTrie* trie = walkable(settings, settings.compiled.referers, codePage))
        return anyPrefixMatches(*trie, referer, codePage);
    return findListEntry(settings.authorizedReferers, referer, ListAnchor::Start, codePage) >= 0;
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

bool isPolicyActive(const FilterSettings& settings) noexcept {
    return settings.authorizedReferers.size() > 0 && settings.protectedSuffixes.size() > 0;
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

RequestOutcome decideRequest(const FilterSettings& settings, std::string_view referer, std::string_view url,
                             const CodePage& codePage) noexcept {
    if (!isPolicyActive(settings) || url.empty()) return RequestOutcome::Pass;
    if (settings.switches.allowEmptyReferer && referer.empty()) return RequestOutcome::Pass;
    if (refererAuthorized(settings, referer, codePage)) return RequestOutcome::Pass;
    if (urlProtected(settings, url, codePage) ||
        (settings.switches.strictMatching && pathProtected(settings, urlPathOf(url), codePage))) {
        return settings.redirectTarget.empty() ? RequestOutcome::Refuse : RequestOutcome::Redirect;
    }
    return RequestOutcome::Pass;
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
