// policy/policy.h -- the per-request decision and the refusal page. Portable: plain
// functions of the read-only settings and the request's texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "policy/code_page.h"
#include "policy/settings.h"
#include "policy/signed_link.h"
#include "policy/text.h"
#include "policy/url_path.h"

namespace quorvane {

enum class RequestOutcome { Pass, Redirect, Refuse };

// What a request's Sec-Fetch-Site header says of where it comes from. Browsers set it and
// page scripts cannot; Unknown is an absent header or any value browsers do not send.
enum class FetchSite { Unknown, SameOrigin, SameSite, None, CrossSite };

// "same-origin", "same-site", "none" and "cross-site", byte for byte as browsers send them;
// anything else, the empty text included, is Unknown.
FetchSite fetchSiteOf(std::string_view value) noexcept;

// True when protectedSuffixes and at least one of authorizedReferers and authorizedDomains
// hold entries, or protectedSuffixes holds entries and signatures are required
// (signaturesRequired); otherwise the filter lets all pass.
bool isPolicyActive(const FilterSettings& settings) noexcept;

// Whether one authorized domain authorizes `host` (as readRefererHost gives it): the host
// is the domain, or ends with "." followed by it. Exactly: equalsIgnoreCase("." + host cut
// to the domain's byte length + 1, "." + domain), the rule protected suffixes follow.
bool domainMatches(std::string_view host, std::string_view domain, const CodePage& codePage) noexcept;

// The first entry of `domains` that authorizes `host`; -1 when there is none.
std::int32_t findDomainEntry(const TextList& domains, std::string_view host, const CodePage& codePage) noexcept;

// Whether `referer` is authorized: an authorizedReferers entry begins it, or it is an http or
// https address whose host an authorizedDomains entry authorizes.
bool isRefererAuthorized(const FilterSettings& settings, std::string_view referer,
                         const CodePage& codePage) noexcept;

// What to do with one request. `referer` and `url` are raw texts in the ANSI code page
// (empty when absent), compared as they stand: nothing is decoded and a query string
// stays part of the URL. An authorized Referer passes (isRefererAuthorized); otherwise a
// protected suffix at the end of a non-empty URL gives Redirect when a target is set, else
// Refuse.
// Switches: allowEmptyReferer lets an empty Referer pass before any list is looked at;
// strictMatching also protects a URL whose decoded path (urlPathOf) ends with a protected
// suffix. reportOnly changes nothing here: the handler acts on it.
// fetchMetadata weighs `fetchSite`: SameOrigin and SameSite pass; None is judged as a
// request without a Referer; CrossSite by the Referer, where an empty one is foreign even
// with allowEmptyReferer and whatever the lists hold; Unknown as without the switch.
// `signature` is what checkSignedLink says of the URL (the caller picks the time); it counts
// only with signing keys. Then a Valid signature passes a protected URL, and anything else
// leaves it to the rules above; with signatures required (signaturesRequired) a protected URL
// passes with a Valid signature only, whatever the Referer, the switches and `fetchSite` say.
// Compares in place: no allocation. With lists compiled for `codePage` the cost grows with
// the texts' lengths only; otherwise every entry is compared in turn.
RequestOutcome decideRequest(const FilterSettings& settings, std::string_view referer, std::string_view url,
                             const CodePage& codePage, FetchSite fetchSite = FetchSite::Unknown,
                             SignatureState signature = SignatureState::Absent) noexcept;

// What the request's Referer and the URL's signature give a protected file, read as
// decideRequest reads them (the switches, `fetchSite` and `signature` included): Pass, or
// Redirect or Refuse as for a protected URL. Strict matching judges the file a passing URL is
// mapped to with it.
RequestOutcome refererVerdict(const FilterSettings& settings, std::string_view referer, const CodePage& codePage,
                              FetchSite fetchSite = FetchSite::Unknown,
                              SignatureState signature = SignatureState::Absent) noexcept;

// Whether the file a physical path names (fileNameOfPath) ends with a protected suffix.
bool isFileProtected(const FilterSettings& settings, std::string_view physicalPath,
                     const CodePage& codePage) noexcept;

// Whether decideRequest could answer differently for some FetchSite: only then does the
// handler read Sec-Fetch-Site. False without fetchMetadata, and for every request that
// passes whatever the browser says (inactive filter, URL not protected, a Referer that
// passes in every reading).
bool fetchSiteMatters(const FilterSettings& settings, std::string_view referer, std::string_view url,
                      const CodePage& codePage) noexcept;

// Whether the URL's signature could change what decideRequest or, under strict matching,
// refererVerdict answers for this request: only then does the handler read the clock and
// check the signature. False without signing keys, for an inactive filter, a URL without "?",
// for a Referer that passes (read with `fetchSite`) unless signatures are required, and for a
// URL that is not protected unless strict matching may find its file protected.
bool signatureMatters(const FilterSettings& settings, std::string_view referer, std::string_view url,
                      const CodePage& codePage, FetchSite fetchSite = FetchSite::Unknown) noexcept;

// Which end of a text a list's entries are compared with: authorized referers are prefixes,
// protected suffixes suffixes.
enum class ListAnchor { Start, End };

// The first entry of `entries` equal, ignoring case under `codePage`, to the text cut to the
// entry's byte length at `anchor`; -1 when there is none. Compares entry after entry: what the
// decision does where the lists are not compiled for `codePage`.
std::int32_t findListEntry(const TextList& entries, std::string_view text, ListAnchor anchor,
                           const CodePage& codePage) noexcept;

// The same for protected suffixes at the end of a URL's decoded path.
std::int32_t findPathEntry(const TextList& entries, const UrlPath& path, const CodePage& codePage) noexcept;

// What report-only mode says of an outcome in its request header: "redirect", "refuse", or
// the empty value for a pass.
const char* reportedOutcome(RequestOutcome outcome) noexcept;

// The page sent for Refuse: fixed code page 936 bytes around the client's address,
// which is inserted as it stands. size() is the page's byte count (79 + the address's);
// the terminating zero of the text is not part of the page.
Text buildRefusalPage(std::string_view clientAddress);

// The fixed pieces of the page around the address.
constexpr std::string_view kRefusalPageHead = "\xB6\xD4\xB2\xBB\xC6\xF0 :<b>";  // 对不起
constexpr std::string_view kRefusalPageTail =
    "</b> , \xD3\xC9\xD3\xDA\xC4\xFA\xB5\xC4\xC0\xB4\xC2\xB7\xB2\xBB\xBA\xCF\xB7\xA8"  // 由于您的来路不合法
    " \xB7\xFE\xCE\xF1\xC6\xF7\xBE\xDC\xBE\xF8\xCF\xEC\xD3\xA6\xB1\xBE\xB4\xCE\xC7\xEB\xC7\xF3"  // 服务器拒绝响应本次请求
    " . <br>Quorvane v1.0";

}  // namespace quorvane
