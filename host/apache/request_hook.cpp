// host/apache/request_hook.cpp -- each request from a client goes through the filter.
#include <apr_tables.h>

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
    apr_table_setn(request->notes, kJudgedNote, "1");
    const isapi::DWORD status = QuorvaneFilterRequest(config.settings, &call.context,
                                                      isapi::SF_NOTIFY_PREPROC_HEADERS, &call.headers);
    if (status != isapi::SF_STATUS_REQ_FINISHED) return DECLINED;
    endRequestAnsweredByFilter(request);
    // Bare bytes end the request here; a response is sent by answerRequest, next.
    return answersBare(request) ? DONE : DECLINED;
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
