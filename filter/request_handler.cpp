// filter/request_handler.cpp -- the two-call reads and the request notification.
#include "filter/request_handler.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "policy/ansi_code_page.h"
#include "platform/platform.h"
#include "policy/policy.h"

namespace quorvane {
namespace {

using isapi::DWORD;

// Names go to the server in writable copies of the module's literals: the interface
// takes them as non-const, and a server that writes there must not touch the literals.
template <std::size_t N>
struct NameCopy {
    explicit NameCopy(const char* name) {
        std::strncpy(bytes, name, N - 1);
        bytes[N - 1] = '\0';
    }
    char bytes[N];
};
using Name = NameCopy<32>;

Text fetchWithTwoCalls(isapi::PFN_GET_VALUE read, isapi::HTTP_FILTER_CONTEXT& pfc, const char* literalName) {
    if (read == nullptr) return {};
    Name name(literalName);
    DWORD size = 0;
    read(&pfc, name.bytes, nullptr, &size);
    Text buffer;
    if (static_cast<std::int32_t>(size) > 0) {
        buffer = Text::withSize(size);  // size blanks, then the zero withSize adds
        std::memset(buffer.data(), ' ', size);
    }
    if (read(&pfc, name.bytes, buffer.data(), &size) == isapi::kFalse || !buffer.holdsBlock()) return {};
    // The value ends at its first zero byte, at the latest at the buffer's own; the buffer
    // becomes the result, so a read costs one block.
    buffer.shorten(std::strlen(buffer.cString()));
    return buffer;
}

}  // namespace

Text fetchHeaderText(isapi::HTTP_FILTER_CONTEXT& pfc, isapi::HTTP_FILTER_PREPROC_HEADERS& headers,
                     const char* name) {
    return fetchWithTwoCalls(headers.GetHeader, pfc, name);
}

Text fetchServerVariableText(isapi::HTTP_FILTER_CONTEXT& pfc, const char* name) {
    return fetchWithTwoCalls(pfc.GetServerVariable, pfc, name);
}

namespace {

// Report-only mode's one SetHeader per request: what would have been done, or the empty
// value, which removes a header the client may have sent itself.
void reportOutcome(isapi::HTTP_FILTER_CONTEXT& pfc, isapi::HTTP_FILTER_PREPROC_HEADERS& headers,
                   RequestOutcome outcome) {
    if (headers.SetHeader == nullptr) return;
    Name name(kOutcomeHeader);
    Name value(reportedOutcome(outcome));
    headers.SetHeader(&pfc, name.bytes, value.bytes);
}

// What the headers decide for the URL, and what the Referer gives the file a passing URL is
// mapped to (Pass where strict matching is off or the URL was judged already).
struct HeaderDecision {
    RequestOutcome outcome = RequestOutcome::Pass;
    RequestOutcome fileVerdict = RequestOutcome::Pass;
};

HeaderDecision decideHeaders(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT& pfc,
                             isapi::HTTP_FILTER_PREPROC_HEADERS& headers) {
    const Text referer = fetchHeaderText(pfc, headers, "Referer:");
    const Text url = fetchHeaderText(pfc, headers, "Url");
    const CodePage& codePage = ansiCodePage();
    const bool strict = settings.switches.strictMatching;
    // Under strict matching any URL may be mapped to a protected file, so the browser's word
    // is read whenever it is weighed.
    FetchSite fetchSite = FetchSite::Unknown;
    if (strict ? settings.switches.fetchMetadata && !url.empty() && !signaturesRequired(settings)
               : fetchSiteMatters(settings, referer.view(), url.view(), codePage)) {
        fetchSite = fetchSiteOf(fetchHeaderText(pfc, headers, kFetchSiteHeader).view());
    }
    // The clock is read and the link hashed only where the signature can change the outcome.
    SignatureState signature = SignatureState::Absent;
    if (signatureMatters(settings, referer.view(), url.view(), codePage, fetchSite)) {
        signature = checkSignedLink(settings.signing, url.view(), platform::currentUnixTime()).state;
    }
    HeaderDecision decision;
    decision.outcome = decideRequest(settings, referer.view(), url.view(), codePage, fetchSite, signature);
    if (strict && decision.outcome == RequestOutcome::Pass && !url.empty()) {
        decision.fileVerdict = refererVerdict(settings, referer.view(), codePage, fetchSite, signature);
    }
    return decision;
}

// A request whose headers cannot be read for want of memory passes; in report-only mode it
// is still reported as passing, or the client's own Quorvane-Outcome would reach the log.
HeaderDecision decideOrPass(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT& pfc,
                            isapi::HTTP_FILTER_PREPROC_HEADERS& headers) noexcept {
    try {
        return decideHeaders(settings, pfc, headers);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The request's filter context carries one mark from the headers to the first mapping: its
// Referer would not get a protected file. The mark is the pointer's value itself, so there
// is nothing to allocate or free; the server keeps the context for the connection, so every
// header notification sets or clears it.
void* const kFileRefused = reinterpret_cast<void*>(std::uintptr_t{1});

void markFileVerdict(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT& pfc,
                     RequestOutcome verdict) noexcept {
    if (!settings.switches.strictMatching) return;  // the context is left as the server gave it
    pfc.pFilterContext = verdict == RequestOutcome::Pass ? nullptr : kFileRefused;
}

DWORD refuse(isapi::HTTP_FILTER_CONTEXT& pfc) {
    const Text address = fetchServerVariableText(pfc, "REMOTE_ADDR");
    Text page = buildRefusalPage(address.view());
    DWORD count = static_cast<DWORD>(page.size());
    if (pfc.WriteClient != nullptr) pfc.WriteClient(&pfc, page.data(), &count, 0);
    return isapi::SF_STATUS_REQ_FINISHED;
}

// A UTF-16 buffer of `units` units in a block of the module's allocator.
struct WideBuffer {
    explicit WideBuffer(int units) : block(Text::withSize(static_cast<std::size_t>(units) * 2)), size(units) {}
    char16_t* units() noexcept { return reinterpret_cast<char16_t*>(block.data()); }
    Text block;
    int size;
};

// An 8.3 short name (PHOTOG~1.JPE for photograph.jpeg) names the file its long name does,
// so a path that may hold one is judged in its long form. The path as it stands where the
// platform gives no long form (no such file, a failed conversion, no short names).
Text longFormOf(std::string_view path) {
    constexpr std::size_t kLongestPath = 32767;  // in UTF-16 units, the system's own limit
    if (path.find('~') == std::string_view::npos || path.size() > kLongestPath) return Text(path);
    const unsigned codePage = ansiCodePage().number;
    const int byteCount = static_cast<int>(path.size());
    WideBuffer wide(byteCount + 1);
    const int count = platform::toUnicode(codePage, false, path.data(), byteCount, wide.units(), byteCount);
    if (count <= 0 || count > byteCount) return Text(path);
    wide.units()[count] = 0;
    WideBuffer longForm(count + 64);
    int length = platform::queryLongPathName(wide.units(), longForm.units(), longForm.size);
    if (length >= longForm.size && length <= static_cast<int>(kLongestPath) + 1) {
        longForm = WideBuffer(length);
        length = platform::queryLongPathName(wide.units(), longForm.units(), longForm.size);
    }
    if (length <= 0 || length >= longForm.size) return Text(path);
    const int bytes = platform::fromUnicode(codePage, longForm.units(), length, nullptr, 0);
    if (bytes <= 0) return Text(path);
    Text result = Text::withSize(static_cast<std::size_t>(bytes));
    if (platform::fromUnicode(codePage, longForm.units(), length, result.data(), bytes) != bytes) return Text(path);
    return result;
}

// The mapping of a request whose URL passed: the file it is mapped to is judged with the
// Referer's verdict, once, at the first mapping after the headers (later ones come from the
// page's own lookups). A substitute URL cannot apply to a file, so the answer is the refusal
// page; in report-only mode the refusal is reported as a response header instead, the only
// header the mapping stage can still set.
DWORD handleMapping(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT& pfc,
                    const isapi::HTTP_FILTER_URL_MAP* map) {
    const bool marked = pfc.pFilterContext == kFileRefused;
    pfc.pFilterContext = nullptr;
    if (!marked || map == nullptr || map->pszPhysicalPath == nullptr) return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    // The path ends at its zero byte, at the latest at the end of the server's buffer.
    const void* zero = std::memchr(map->pszPhysicalPath, 0, map->cbPathBuff);
    const std::size_t length = zero == nullptr ? map->cbPathBuff
                                               : static_cast<std::size_t>(static_cast<const char*>(zero) -
                                                                          map->pszPhysicalPath);
    const Text path = longFormOf(fileNameOfPath(std::string_view(map->pszPhysicalPath, length)));
    if (!isFileProtected(settings, path.view(), ansiCodePage())) return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (settings.switches.reportOnly) {
        if (pfc.AddResponseHeaders != nullptr) {
            Name line(kFileOutcomeLine);
            pfc.AddResponseHeaders(&pfc, line.bytes, 0);
        }
        return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    }
    return refuse(pfc);
}

}  // namespace

DWORD handleNotification(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT* pfc,
                         DWORD notificationType, void* pvNotification) {
    const bool reportOnly = settings.switches.reportOnly;
    const bool strict = settings.switches.strictMatching;
    if (notificationType == isapi::SF_NOTIFY_URL_MAP && strict && pfc != nullptr) {
        return handleMapping(settings, *pfc, static_cast<const isapi::HTTP_FILTER_URL_MAP*>(pvNotification));
    }
    if (notificationType != isapi::SF_NOTIFY_PREPROC_HEADERS || (!isPolicyActive(settings) && !reportOnly)) {
        if (notificationType == isapi::SF_NOTIFY_PREPROC_HEADERS && strict && pfc != nullptr)
            pfc->pFilterContext = nullptr;
        return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    }
    if (pfc == nullptr) return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    if (strict) pfc->pFilterContext = nullptr;  // nothing of the last request on the connection
    if (pvNotification == nullptr) return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    auto& headers = *static_cast<isapi::HTTP_FILTER_PREPROC_HEADERS*>(pvNotification);
    if (!isPolicyActive(settings)) {
        reportOutcome(*pfc, headers, RequestOutcome::Pass);  // nothing read: every request passes
        return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    }

    if (reportOnly) {
        const HeaderDecision decision = decideOrPass(settings, *pfc, headers);
        reportOutcome(*pfc, headers, decision.outcome);
        markFileVerdict(settings, *pfc, decision.fileVerdict);
        return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
    }
    const HeaderDecision decision = decideHeaders(settings, *pfc, headers);
    markFileVerdict(settings, *pfc, decision.fileVerdict);
    switch (decision.outcome) {
        case RequestOutcome::Pass:
            return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
        case RequestOutcome::Redirect: {
            if (headers.SetHeader != nullptr) {
                Name name("Url");
                // The interface takes the value as non-const; the server only reads it.
                headers.SetHeader(pfc, name.bytes, const_cast<char*>(settings.redirectTarget.cString()));
            }
            // The substitute goes out under the protected URL: a cache that kept it there would
            // show it on the owner's own pages too.
            if (pfc->AddResponseHeaders != nullptr) {
                Name noStore("Cache-Control: no-store\r\n");
                pfc->AddResponseHeaders(pfc, noStore.bytes, 0);
            }
            return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
        }
        case RequestOutcome::Refuse:
            return refuse(*pfc);
    }
    return isapi::SF_STATUS_REQ_NEXT_NOTIFICATION;
}

}  // namespace quorvane
