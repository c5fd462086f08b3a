// host/apache/request_hook.cpp -- each request from a client goes through the filter.
#include <apr_pools.h>
#include <apr_strings.h>
#include <apr_tables.h>

#include <cstring>

#include "filter/host_api.h"
#include "host/apache/hooks.h"
#include "host/apache/module_config.h"
#include "host/apache/server_callbacks.h"

namespace quorvane::apache {
namespace {

// Set on a client's request once the filter has judged it; report-only mode's header is then
// the filter's own.
constexpr const char* kJudgedNote = "quorvane-judged";
constexpr const char* kOutcomeHeaderName = "Quorvane-Outcome";

// The filter context the filter left at the client's request's headers, kept for the
// mappings that follow: the value as it stands, which only the filter reads.
constexpr const char* kFilterContextKey = "quorvane-filter-context";

// The client's own request that a redirect or subrequest is made for.
request_rec* clientRequestOf(request_rec* request) {
    while (request->main != nullptr || request->prev != nullptr)
        request = request->main != nullptr ? request->main : request->prev;
    return request;
}

bool asksForMapping(const ServerConfig& config) {
    return filtersRequests(config) && (config.filterFlags & isapi::SF_NOTIFY_URL_MAP) != 0;
}

// Ends a request the filter answered: bare bytes are out already, a response is sent now.
// After bare bytes, the requests an internal redirect came from have nothing more to send
// either, or the first of them would still write its own response after the page.
int answerFromFilter(request_rec* request) {
    endRequestAnsweredByFilter(request);
    if (!answersBare(request)) return sendFilterAnswer(request);
    for (request_rec* earlier = request->prev; earlier != nullptr; earlier = earlier->prev) earlier->eos_sent = 1;
    return DONE;
}

}  // namespace

int filterRequest(request_rec* request) {
    // Subrequests and internal redirects (including the filter's own rewrite target) are
    // the server's doing, not the client's: the client's request was judged once.
    if (request->main != nullptr || request->prev != nullptr) return DECLINED;
    // The virtual host is chosen by now (from the request line and Host), and with it the
    // settings the request is judged with.
    const ServerConfig& config = serverConfig(request->server);
    if (!filtersRequests(config)) return DECLINED;

    FilterCall call(request);
    // Read only by the mapping and by report-only's log hook: no note where neither runs.
    if (config.reportOnly || asksForMapping(config)) apr_table_setn(request->notes, kJudgedNote, "1");
    const isapi::DWORD status = QuorvaneFilterRequest(config.settings, &call.context,
                                                      isapi::SF_NOTIFY_PREPROC_HEADERS, &call.headers);
    if (asksForMapping(config)) apr_pool_userdata_setn(call.context.pFilterContext, kFilterContextKey, nullptr, request->pool);
    if (status != isapi::SF_STATUS_REQ_FINISHED) return DECLINED;
    endRequestAnsweredByFilter(request);
    // Bare bytes end the request here; a response is sent by answerRequest, next.
    return answersBare(request) ? DONE : DECLINED;
}

int filterMapping(request_rec* request) {
    // Only a request that Apache serves from a file: mod_rewrite's "redirect:" and a
    // proxy's "proxy:" name none. A subrequest's file is delivered where it becomes the
    // response (MultiViews and DirectoryIndex copy it into their request).
    if (request->main != nullptr || request->filename == nullptr || request->filename[0] != '/') return DECLINED;
    const ServerConfig& config = serverConfig(request->server);
    if (!asksForMapping(config)) return DECLINED;
    request_rec* client = clientRequestOf(request);
    if (apr_table_get(client->notes, kJudgedNote) == nullptr) return DECLINED;
    void* headerContext = nullptr;
    apr_pool_userdata_get(&headerContext, kFilterContextKey, client->pool);

    // Each file Apache serves for the request is the first mapping after its headers: a
    // context of its own starts with what the headers left.
    FilterCall call(request);
    call.context.pFilterContext = headerContext;
    char* path = apr_pstrdup(request->pool, request->filename);
    isapi::HTTP_FILTER_URL_MAP map{request->uri, path, static_cast<isapi::DWORD>(std::strlen(path) + 1)};
    const isapi::DWORD status =
        QuorvaneFilterRequest(config.settings, &call.context, isapi::SF_NOTIFY_URL_MAP, &map);
    if (status != isapi::SF_STATUS_REQ_FINISHED) return DECLINED;
    return answerFromFilter(request);
}

int dropUnjudgedOutcome(request_rec* request) {
    if (!serverConfig(request->server).reportOnly || apr_table_get(request->notes, kJudgedNote) != nullptr) {
        return DECLINED;
    }
    // The log reads the headers of the last request of an internal redirect's chain.
    for (request_rec* r = request; r != nullptr; r = r->next) apr_table_unset(r->headers_in, kOutcomeHeaderName);
    return DECLINED;
}

int answerRequest(request_rec* request, int lookup) {
    if (lookup != 0) return DECLINED;
    return sendFilterAnswer(request);
}

}  // namespace quorvane::apache
