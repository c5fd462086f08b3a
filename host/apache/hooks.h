// host/apache/hooks.h -- what the module does at Apache's hooks.
#pragma once

#include <httpd.h>

namespace quorvane::apache {

// post_config, in the parent at every configuration load (start and each restart): for
// each distinct settings directory of the servers, registers a settings record of its own
// and logs one line about it: the file active, with its entry counts and the switches on,
// or why every request passes (a missing directory or file, an unreadable one, empty lists); records it and the filter's answer in every server that names that directory. The
// server starts whatever the filter answers.
int registerFilterAtConfigLoad(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* server);

// post_read_request: has each request from a client judged with its server's settings,
// before the URL is mapped or rewritten. Returns DONE when the filter answered it itself
// with bare bytes; a refusal answered as a response is left to answerRequest.
int filterRequest(request_rec* request);

// fixups, last: when the filter asked for the URL mapping (严格匹配=1), hands it the file
// Apache has chosen (r->filename) for a client's request or an internal redirect of it,
// with what the request's headers left in the filter context. A refusal is answered here,
// through the same path as one at the headers.
int filterMapping(request_rec* request);

// log_transaction, before any log is written: with 仅记录=1 in the server's settings, removes
// the Quorvane-Outcome request header from a request the filter did not judge (one Apache
// answered itself before the filter ran, or one of a server with QuorvaneFilter Off), so
// that the header in the log is only ever the filter's.
int dropUnjudgedOutcome(request_rec* request);

// quick_handler, first of all: sends the filter's answer to a request it refused as a 403
// response, before any other module maps, checks or serves the request.
int answerRequest(request_rec* request, int lookup);

}  // namespace quorvane::apache
