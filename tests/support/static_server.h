// tests/support/static_server.h -- a server that answers from fixed texts and allocates
// nothing, so that what a benchmark or an allocation count sees is the filter's own.
#pragma once

#include <cstring>

#include "filter/isapi.h"

namespace quorvane::test {

// Each callback reaches this object through context.ServerContext, which points at the instance
// itself; copying is deleted because a copy's context would still point at the original.
struct StaticServer {
    const char* referer = nullptr;  // nullptr: the request has none
    const char* url = nullptr;
    const char* address = nullptr;
    const char* fetchSite = nullptr;  // Sec-Fetch-Site; nullptr: the request has none
    // writeClient adds up the byte counts it is asked to send here, and any setHeader call sets
    // urlWasSet.
    isapi::DWORD bytesWritten = 0;
    bool urlWasSet = false;
    isapi::HTTP_FILTER_CONTEXT context{};
    isapi::HTTP_FILTER_PREPROC_HEADERS record{};

    StaticServer(const char* refererValue, const char* urlValue, const char* addressValue)
        : referer(refererValue), url(urlValue), address(addressValue) {
        // These assignments let the static callbacks below find this instance through of().
        context.ServerContext = this;
        context.GetServerVariable = &getServerVariable;
        context.WriteClient = &writeClient;
        record.GetHeader = &getHeader;
        record.SetHeader = &setHeader;
    }
    StaticServer(const StaticServer&) = delete;
    StaticServer& operator=(const StaticServer&) = delete;

    static StaticServer& of(isapi::HTTP_FILTER_CONTEXT* pfc) {
        return *static_cast<StaticServer*>(pfc->ServerContext);
    }

    // A null value means the header or variable is absent and returns false. A null or too-small
    // buffer gets *size set to length plus terminator (for "ab", 3) and also returns false.
    // Otherwise the value is copied with its terminator.
    static isapi::BOOL answer(const char* value, void* buffer, isapi::DWORD* size) {
        if (value == nullptr) return isapi::kFalse;
        const auto needed = static_cast<isapi::DWORD>(std::strlen(value) + 1);
        if (buffer == nullptr || *size < needed) {
            *size = needed;
            return isapi::kFalse;
        }
        std::memcpy(buffer, value, needed);
        return isapi::kTrue;
    }
    static isapi::BOOL QUORVANE_WINAPI getHeader(isapi::HTTP_FILTER_CONTEXT* pfc, char* name, void* buffer,
                                                 isapi::DWORD* size) {
        const StaticServer& server = of(pfc);
        // Names are compared exactly, trailing colon included. Any name other than
        // "Sec-Fetch-Site:" or "Url" is answered with the referer.
        if (std::strcmp(name, "Sec-Fetch-Site:") == 0) return answer(server.fetchSite, buffer, size);
        return answer(std::strcmp(name, "Url") == 0 ? server.url : server.referer, buffer, size);
    }
    static isapi::BOOL QUORVANE_WINAPI getServerVariable(isapi::HTTP_FILTER_CONTEXT* pfc, char*, void* buffer,
                                                         isapi::DWORD* size) {
        // The variable name is ignored, so every server variable answers with the address.
        return answer(of(pfc).address, buffer, size);
    }
    static isapi::BOOL QUORVANE_WINAPI setHeader(isapi::HTTP_FILTER_CONTEXT* pfc, char*, char*) {
        // Name and value are ignored; the call is only recorded.
        of(pfc).urlWasSet = true;
        return isapi::kTrue;
    }
    static isapi::BOOL QUORVANE_WINAPI writeClient(isapi::HTTP_FILTER_CONTEXT* pfc, void*,
                                                   isapi::DWORD* bytes, isapi::DWORD) {
        // Adds the count passed in *bytes without reading the data.
        of(pfc).bytesWritten += *bytes;
        return isapi::kTrue;
    }
};

}  // namespace quorvane::test
