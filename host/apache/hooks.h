// host/apache/hooks.h -- what the module does at Apache's hooks.
#pragma once

#include <httpd.h>

namespace quorvane::apache {

// post_config, in the parent at every configuration load (start and each restart): for
// each distinct settings directory of the servers, reports a missing directory or an
// unusable settings file once in the error log and registers a settings record of its
// own; records it and the filter's answer in every server that names that directory. The
// server starts whatever the filter answers.
int registerFilterAtConfigLoad(apr_pool_t* pconf, apr_pool_t* plog, apr_pool_t* ptemp, server_rec* server);

// post_read_request: has each request from a client judged with its server's settings,
// before the URL is mapped or rewritten. Returns DONE when the filter answered it itself.
int filterRequest(request_rec* request);

}  // namespace quorvane::apache
