// host/apache/module_config.h -- the module's per-server record and its directives: where
// a host's Quorvane.ini is looked for, whether its requests go through the filter, and how
// a refusal is answered.
#pragma once

#include <httpd.h>
#include <http_config.h>

#include "filter/host_api.h"
#include "filter/isapi.h"

// The one symbol Apache looks up; everything else in the module stays hidden.
extern "C" __attribute__((visibility("default"))) module AP_MODULE_DECLARE_DATA quorvane_module;

namespace quorvane::apache {

// QuorvaneFilter for one server: whether its requests go through the filter.
enum class HostFiltering { Unset, On, Off };

// QuorvaneRefusal: how the refusal page reaches an HTTP/1.x client. Unset means Response.
//  Response: a 403 response with the page as its body, as Apache answers any refusal.
//  Bare: the page's bytes alone, with no status line, then the connection closes: what the
//  filter interface itself does on IIS, for a site that must answer as its IIS servers do.
// HTTP/2 always gets the response: a stream cannot carry bytes without a status.
enum class RefusalStyle { Unset, Response, Bare };

// One per server, the main one and each virtual host; a virtual host inherits what it
// does not set. All of it is written while the configuration loads, in the parent
// process, and only read by the children that serve requests.
struct ServerConfig {
    HostFiltering hostFiltering = HostFiltering::Unset;  // QuorvaneFilter; unset means On
    const char* settingsDirectory = nullptr;          // QuorvaneSettingsDirectory; null: beside the module
    RefusalStyle refusalStyle = RefusalStyle::Unset;  // QuorvaneRefusal
    // The settings this server's requests are judged with, shared by every server that names
    // the same directory, and the filter's answer when they were registered.
    const QuorvaneSettings* settings = nullptr;
    bool filterAccepted = false;
    isapi::DWORD filterFlags = 0;
    bool reportOnly = false;  // the settings say 仅记录=1
};

ServerConfig& serverConfig(const server_rec* server);

// True when this server's requests are to be handed to the filter: the switch is not
// Off, and the filter accepted the registration and asked for preprocessed headers.
bool filtersRequests(const ServerConfig& config);

// True when this server answers a refusal over HTTP/1.x with the page's bytes alone.
bool refusesBare(const ServerConfig& config);

void* createServerConfig(apr_pool_t* pool, server_rec* server);
void* mergeServerConfig(apr_pool_t* pool, void* base, void* add);

extern const command_rec kDirectives[];

}  // namespace quorvane::apache
