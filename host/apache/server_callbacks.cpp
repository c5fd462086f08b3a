// host/apache/server_callbacks.cpp -- the callbacks of the filter interface over request_rec.
#include "host/apache/server_callbacks.h"

#include "host/apache/module_config.h"

#include <apr_buckets.h>
#include <apr_strings.h>
#include <http_protocol.h>
#include <http_ssl.h>
#include <util_filter.h>

#include <cstring>
#include <new>
#include <string_view>

namespace quorvane::apache {
namespace {

using isapi::BOOL;
using isapi::DWORD;
using isapi::HTTP_FILTER_CONTEXT;

// The revision the interface reports in the context; the filter reads none of it.
constexpr DWORD kContextRevision = 0x00060000;

request_rec* requestOf(HTTP_FILTER_CONTEXT* pfc) {
    return pfc != nullptr ? static_cast<request_rec*>(pfc->ServerContext) : nullptr;
}

bool isUrlName(const char* name) { return strcasecmp(name, "url") == 0; }

// A header line's name: a token, as HTTP defines it.
bool isHeaderName(std::string_view name) {
    constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
    if (name.empty()) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F ||
            kSeparators.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// "Referer:" names the header Referer; a name without the colon is no header.
const char* headerNameOf(request_rec* r, const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 2 || name[length - 1] != ':') return nullptr;
    return apr_pstrmemdup(r->pool, name, length - 1);
}

// The size protocol: with no buffer, or one too small, store the size needed (the zero
// included) and answer FALSE; otherwise copy the value with its zero.
BOOL answerRead(const char* value, void* buffer, DWORD* size) {
    if (value == nullptr) return isapi::kFalse;
    const std::size_t needed = std::strlen(value) + 1;
    if (needed > 0x7FFFFFFFu) return isapi::kFalse;
    if (buffer == nullptr || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return isapi::kFalse;
    }
    std::memcpy(buffer, value, needed);
    *size = static_cast<DWORD>(needed);
    return isapi::kTrue;
}

// The request target as the request line sends it, in the origin form IIS gives as "Url": an
// absolute-form target ("http://host/a.jpg?x", which Apache accepts too) without its scheme and
// authority. Escapes stay as sent, since a signed link's hash covers them.
const char* originFormOf(const char* target) {
    if (target == nullptr || *target == '/') return target;
    const char* scheme = std::strstr(target, "://");
    if (scheme == nullptr) return target;
    const char* authority = scheme + 3;
    return authority + std::strcspn(authority, "/?");
}

BOOL QUORVANE_WINAPI getHeader(HTTP_FILTER_CONTEXT* pfc, char* name, void* buffer, DWORD* size) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || name == nullptr || size == nullptr) return isapi::kFalse;
    if (isUrlName(name)) return answerRead(originFormOf(r->unparsed_uri), buffer, size);
    const char* header = headerNameOf(r, name);
    return header != nullptr ? answerRead(apr_table_get(r->headers_in, header), buffer, size) : isapi::kFalse;
}

BOOL QUORVANE_WINAPI setHeader(HTTP_FILTER_CONTEXT* pfc, char* name, char* value) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || name == nullptr || value == nullptr) return isapi::kFalse;
    if (isUrlName(name)) {
        // As if the client had asked for `value`: Apache decodes, maps and serves it from
        // here on, while the request line and the client's view stay as they were.
        ap_parse_uri(r, apr_pstrdup(r->pool, value));
        return isapi::kTrue;
    }
    const char* header = headerNameOf(r, name);
    if (header == nullptr) return isapi::kFalse;
    if (*value == '\0') {
        apr_table_unset(r->headers_in, header);
    } else {
        apr_table_set(r->headers_in, header, value);
    }
    return isapi::kTrue;
}

BOOL QUORVANE_WINAPI addHeader(HTTP_FILTER_CONTEXT* pfc, char* name, char* value) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || name == nullptr || value == nullptr) return isapi::kFalse;
    const char* header = headerNameOf(r, name);
    if (header == nullptr) return isapi::kFalse;
    apr_table_add(r->headers_in, header, value);
    return isapi::kTrue;
}

BOOL QUORVANE_WINAPI getServerVariable(HTTP_FILTER_CONTEXT* pfc, char* name, void* buffer, DWORD* size) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || name == nullptr || size == nullptr) return isapi::kFalse;
    if (std::strcmp(name, "REMOTE_ADDR") == 0) return answerRead(r->useragent_ip, buffer, size);
    return isapi::kFalse;
}

// What the filter wrote to a request it answers with a response of its own, kept in the
// request's module slot until sendFilterAnswer() sends it. Its presence marks the request
// as answered, even when nothing was written.
struct FilterAnswer {
    char* bytes = nullptr;
    apr_size_t length = 0;
};

FilterAnswer* filterAnswer(const request_rec* r) {
    return static_cast<FilterAnswer*>(ap_get_module_config(r->request_config, &quorvane_module));
}

FilterAnswer& keepFilterAnswer(request_rec* r) {
    FilterAnswer* answer = filterAnswer(r);
    if (answer == nullptr) {
        answer = new (apr_palloc(r->pool, sizeof(FilterAnswer))) FilterAnswer{};
        ap_set_module_config(r->request_config, &quorvane_module, answer);
    }
    return *answer;
}

// Appends to the kept answer; the caller frees its buffer when the callback returns.
BOOL keepForResponse(request_rec* r, const void* buffer, DWORD bytes) {
    FilterAnswer& answer = keepFilterAnswer(r);
    if (bytes > 0x7FFFFFFFu - answer.length) return isapi::kFalse;
    auto* joined = static_cast<char*>(apr_palloc(r->pool, answer.length + bytes));
    if (answer.length != 0) std::memcpy(joined, answer.bytes, answer.length);
    std::memcpy(joined + answer.length, buffer, bytes);
    answer.bytes = joined;
    answer.length += bytes;
    return isapi::kTrue;
}

BOOL QUORVANE_WINAPI writeClient(HTTP_FILTER_CONTEXT* pfc, void* buffer, DWORD* bytes, DWORD /*reserved*/) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || bytes == nullptr || (buffer == nullptr && *bytes != 0)) return isapi::kFalse;
    if (*bytes == 0) return isapi::kTrue;
    if (*bytes > 0x7FFFFFFFu) return isapi::kFalse;
    if (!answersBare(r)) return keepForResponse(r, buffer, *bytes);
    // Straight to the connection, around the request's filters, which would put a status
    // line and headers first. The heap bucket copies: the caller frees its buffer on return.
    conn_rec* c = r->connection;
    apr_bucket_brigade* brigade = apr_brigade_create(r->pool, c->bucket_alloc);
    APR_BRIGADE_INSERT_TAIL(
        brigade, apr_bucket_heap_create(static_cast<const char*>(buffer), *bytes, nullptr, c->bucket_alloc));
    APR_BRIGADE_INSERT_TAIL(brigade, apr_bucket_flush_create(c->bucket_alloc));
    const apr_status_t status = ap_pass_brigade(c->output_filters, brigade);
    apr_brigade_destroy(brigade);
    if (status != APR_SUCCESS) return isapi::kFalse;
    // So the access log counts the page, as the body it is to the client.
    r->sent_bodyct = 1;
    r->bytes_sent += *bytes;
    return isapi::kTrue;
}

// "Name: value\r\n" lines, each added to the response; err_headers_out, so that an error
// response (a missing redirect target) carries them as well. All or nothing: one malformed
// line and none is added.
BOOL QUORVANE_WINAPI addResponseHeaders(HTTP_FILTER_CONTEXT* pfc, char* headers, DWORD /*reserved*/) {
    request_rec* r = requestOf(pfc);
    if (r == nullptr || headers == nullptr) return isapi::kFalse;
    apr_table_t* lines = apr_table_make(r->pool, 2);
    std::string_view rest = headers;
    while (!rest.empty()) {
        const std::size_t end = rest.find("\r\n");
        if (end == std::string_view::npos) return isapi::kFalse;  // every line ends in CR LF
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !isHeaderName(line.substr(0, colon))) return isapi::kFalse;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        if (value.find_first_of("\r\n") != std::string_view::npos) return isapi::kFalse;
        apr_table_addn(lines, apr_pstrmemdup(r->pool, line.data(), colon),
                       apr_pstrmemdup(r->pool, value.data(), value.size()));
    }
    r->err_headers_out = apr_table_overlay(r->pool, r->err_headers_out, lines);
    return isapi::kTrue;
}

void* QUORVANE_WINAPI allocMem(HTTP_FILTER_CONTEXT* pfc, DWORD size, DWORD /*reserved*/) {
    request_rec* r = requestOf(pfc);
    return r != nullptr ? apr_palloc(r->pool, size) : nullptr;  // freed when the request ends
}

BOOL QUORVANE_WINAPI serverSupportFunction(HTTP_FILTER_CONTEXT* /*pfc*/, DWORD /*request*/, void* /*data*/,
                                           isapi::ULONG_PTR /*value1*/, isapi::ULONG_PTR /*value2*/) {
    return isapi::kFalse;
}

}  // namespace

bool answersBare(const request_rec* request) {
    return refusesBare(serverConfig(request->server)) && request->connection->master == nullptr &&
           request->proto_num < HTTP_VERSION(2, 0);
}

FilterCall::FilterCall(request_rec* request) {
    context.cb = sizeof context;
    context.Revision = kContextRevision;
    context.ServerContext = request;
    context.fIsSecurePort = ap_ssl_conn_is_ssl(request->connection) ? isapi::kTrue : isapi::kFalse;
    context.GetServerVariable = getServerVariable;
    context.AddResponseHeaders = addResponseHeaders;
    context.WriteClient = writeClient;
    context.AllocMem = allocMem;
    context.ServerSupportFunction = serverSupportFunction;
    headers.GetHeader = getHeader;
    headers.SetHeader = setHeader;
    headers.AddHeader = addHeader;
}

void endRequestAnsweredByFilter(request_rec* request) {
    if (!answersBare(request)) {
        keepFilterAnswer(request);  // answered, whether or not anything was written
        return;
    }
    request->eos_sent = 1;
    request->connection->keepalive = AP_CONN_CLOSE;
}

int sendFilterAnswer(request_rec* request) {
    const FilterAnswer* answer = filterAnswer(request);
    if (answer == nullptr) return DECLINED;
    request->status = HTTP_FORBIDDEN;
    ap_set_content_type(request, "text/html; charset=GBK");
    ap_set_content_length(request, static_cast<apr_off_t>(answer->length));
    // Out at once: Apache then reads and drops any request body before the next request
    // on the connection, as after its own 403.
    if (answer->length != 0) ap_rwrite(answer->bytes, static_cast<int>(answer->length), request);
    ap_rflush(request);
    return DONE;
}

}  // namespace quorvane::apache
