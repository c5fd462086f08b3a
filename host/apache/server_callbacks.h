// host/apache/server_callbacks.h -- the server's side of the filter interface for one Apache
// request: a context and a preprocessed-headers record whose callbacks act on it.
#pragma once

#include <httpd.h>

#include "filter/isapi.h"

namespace quorvane::apache {

// What HttpFilterProc is handed for one request. The callbacks find the request through
// context.ServerContext and touch nothing else, so concurrent requests share nothing.
//  GetHeader "Url": the URL as it stands in the request line (undecoded, query included);
//  GetHeader "Name:": that request header. SetHeader "Url": the request goes on under the
//  new URL (an internal rewrite; the client keeps its URL); SetHeader "Name:": sets or,
//  with an empty value, removes that header. GetServerVariable "REMOTE_ADDR": the client's
//  address. WriteClient: the bytes are the body of a 403 response, text/html in GBK; with
//  QuorvaneRefusal bare, over HTTP/1.x, they go to the client as they are, with no status
//  line.
//  AddResponseHeaders: "Name: value\r\n" lines added to the response.
// Reads follow the two-call size protocol (the size counts the zero) and answer FALSE
// for an unknown name or a missing value.
struct FilterCall {
    explicit FilterCall(request_rec* request);
    FilterCall(const FilterCall&) = delete;
    FilterCall& operator=(const FilterCall&) = delete;

    isapi::HTTP_FILTER_CONTEXT context{};
    isapi::HTTP_FILTER_PREPROC_HEADERS headers{};
};

// Whether what the filter writes goes to the client as bare bytes: the server says
// QuorvaneRefusal bare and the request is HTTP/1.x on the client's own connection. An
// HTTP/2 stream runs on a secondary connection, which parses what it is given as an HTTP/1
// response and frames it, so there the page is always a response.
bool answersBare(const request_rec* request);

// Ends a request after the filter answered it itself. Bare bytes are the whole answer:
// Apache sends nothing more (no status line, no response of its own) and closes the
// connection without reading a body. Otherwise the request is marked for sendFilterAnswer.
void endRequestAnsweredByFilter(request_rec* request);

// The quick handler, which runs before any other module maps, checks or serves a request:
// for a request the filter answered, sends what it wrote as a 403 response, text/html in
// GBK, with its length, and returns DONE; Apache then keeps or closes the connection as
// after its own 403, and logs 403. DECLINED for any other request.
int sendFilterAnswer(request_rec* request);

}  // namespace quorvane::apache
