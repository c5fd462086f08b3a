// filter/request_handler.h -- the request notification: read the Referer and the URL
// through the server's callbacks, decide, and pass, rewrite or refuse.
#pragma once

#include "filter/isapi.h"
#include "policy/settings.h"
#include "policy/text.h"

namespace quorvane {

// Reads a request header ("Referer:", "Url") with the record's GetHeader in two calls:
// first for the size, then into a buffer of that many blanks and one zero byte. The
// empty text when the second call fails, the size is 0 or reads as negative, or the
// callback is missing; a value without a zero byte ends at the buffer's extra zero.
Text fetchHeaderText(isapi::HTTP_FILTER_CONTEXT& pfc, isapi::HTTP_FILTER_PREPROC_HEADERS& headers,
                     const char* name);

// The same two-call read of a server variable ("REMOTE_ADDR") with GetServerVariable.
Text fetchServerVariableText(isapi::HTTP_FILTER_CONTEXT& pfc, const char* name);

// The request header that report-only mode sets, as SetHeader names it.
constexpr const char* kOutcomeHeader = "Quorvane-Outcome:";

// What report-only mode adds to the response when strict matching would have refused the
// file a passing URL is mapped to: the request header is set by then, and the mapping
// stage offers no way to change it.
constexpr const char* kFileOutcomeLine = "Quorvane-Outcome: refuse\r\n";

// The browser's word on where a request comes from, read with the same two calls as the
// Referer, after it and the URL, and only when 浏览器来源 is on and its answer can change
// the outcome (fetchSiteMatters): otherwise the calls are those of a filter without the key.
constexpr const char* kFetchSiteHeader = "Sec-Fetch-Site:";

// Handles one notification against `settings`. Returns SF_STATUS_REQ_FINISHED after the
// refusal page was written, SF_STATUS_REQ_NEXT_NOTIFICATION in every other case. A redirect
// also asks for "Cache-Control: no-store" on the response. The results of SetHeader,
// AddResponseHeaders and WriteClient are not looked at. A null record or context means
// the request is left alone. In report-only mode nothing is rewritten or refused: every
// preprocessed-headers notification sets kOutcomeHeader once, to "redirect", "refuse" or
// the empty value (removing it), even while the filter is inactive.
// With strict matching, a request that passes by its URL but whose Referer would not get a
// protected file is marked in pfc->pFilterContext; its first SF_NOTIFY_URL_MAP then refuses
// a physical path whose file name is protected (isFileProtected), or in report-only mode
// adds kFileOutcomeLine to the response. Every header notification clears the mark first.
// With signing keys, the URL's auth_key is checked at the platform's clock only where its
// signature can change the outcome (signatureMatters); it adds no server call.
isapi::DWORD handleNotification(const FilterSettings& settings, isapi::HTTP_FILTER_CONTEXT* pfc,
                                isapi::DWORD notificationType, void* pvNotification);

}  // namespace quorvane
