// tests/support/fake_server.cpp -- the fake server's callbacks.
#include "support/fake_server.h"

#include <cstring>

namespace quorvane::test {
namespace {

using isapi::BOOL;
using isapi::DWORD;

// Recovers the server that the constructor stored in ServerContext, so the FakeServer must outlive
// each call made through its context.
FakeServer& serverOf(isapi::HTTP_FILTER_CONTEXT* pfc) {
    return *static_cast<FakeServer*>(pfc->ServerContext);
}

// Answers the two-call size protocol from `values`: a first call without a buffer reports the
// value's size plus its zero byte and answers FALSE, and a second call copies the value. Each call
// is recorded first, and an unknown name answers FALSE and leaves the size as it was.
BOOL answerRead(FakeServer& server, const std::map<std::string, std::string>& values, const char* callback,
                char* name, void* buffer, DWORD* size) {
    server.calls.push_back({callback, name, buffer != nullptr, *size, {}});
    const auto found = values.find(name);
    if (found == values.end()) return isapi::kFalse;
    const std::string& value = found->second;
    // A name without an entry behaves normally, and reading the map this way adds no entry.
    const auto how = server.misbehaviour.count(name) ? server.misbehaviour.at(name) : Misbehaviour::None;
    // For "/a.jpg", needed is 7: six characters and the zero.
    const auto needed = static_cast<DWORD>(value.size() + 1);
    if (buffer == nullptr) {
        switch (how) {
            case Misbehaviour::LeaveSizeZero:
                return isapi::kTrue;
            case Misbehaviour::ReportLargerSize:
                *size = needed + 10;
                break;
            case Misbehaviour::NoZeroByte:
                *size = needed - 1;
                break;
            case Misbehaviour::NegativeSize:
                *size = 0x80000000u;
                return isapi::kTrue;
            default:
                *size = needed;
                break;
        }
        return isapi::kFalse;  // as a real server: no buffer is "insufficient buffer"
    }
    // Second-call misbehaviours are checked before the buffer's size, so they apply whatever size
    // the filter passes.
    if (how == Misbehaviour::FailSecondCall) return isapi::kFalse;
    if (how == Misbehaviour::WriteNothing) return isapi::kTrue;
    // Copies the value without its zero and leaves *size as the caller set it.
    if (how == Misbehaviour::NoZeroByte) {
        std::memcpy(buffer, value.data(), value.size());
        return isapi::kTrue;
    }
    // A buffer that is too small gets the needed size and FALSE: a size of 5 for "/a.jpg" comes
    // back as 7.
    if (*size < needed) {
        *size = needed;
        return isapi::kFalse;
    }
    std::memcpy(buffer, value.c_str(), needed);
    *size = needed;
    return isapi::kTrue;
}

BOOL QUORVANE_WINAPI getHeader(isapi::HTTP_FILTER_CONTEXT* pfc, char* name, void* buffer, DWORD* size) {
    FakeServer& server = serverOf(pfc);
    return answerRead(server, server.headers, "GetHeader", name, buffer, size);
}

BOOL QUORVANE_WINAPI getServerVariable(isapi::HTTP_FILTER_CONTEXT* pfc, char* name, void* buffer,
                                       DWORD* size) {
    FakeServer& server = serverOf(pfc);
    return answerRead(server, server.variables, "GetServerVariable", name, buffer, size);
}

// SetHeader and AddHeader both point here, so a call of either is recorded as "SetHeader".
BOOL QUORVANE_WINAPI setHeader(isapi::HTTP_FILTER_CONTEXT* pfc, char* name, char* value) {
    FakeServer& server = serverOf(pfc);
    server.calls.push_back({"SetHeader", name, value != nullptr, 0, value});
    if (std::strcmp(name, "Url") == 0) server.setUrl = value;
    return server.setHeaderResult;
}

BOOL QUORVANE_WINAPI writeClient(isapi::HTTP_FILTER_CONTEXT* pfc, void* buffer, DWORD* bytes,
                                 DWORD /*reserved*/) {
    FakeServer& server = serverOf(pfc);
    // Exactly *bytes bytes are taken, zero bytes included.
    const std::string data(static_cast<const char*>(buffer), *bytes);
    server.calls.push_back({"WriteClient", "", buffer != nullptr, *bytes, data});
    server.written += data;
    return server.writeClientResult;
}

BOOL QUORVANE_WINAPI addResponseHeaders(isapi::HTTP_FILTER_CONTEXT* pfc, char* headers, DWORD reserved) {
    FakeServer& server = serverOf(pfc);
    const std::string lines = headers != nullptr ? headers : "";
    server.calls.push_back({"AddResponseHeaders", "", headers != nullptr, reserved, lines});
    server.responseHeaders += lines;
    // Always answers TRUE, unlike SetHeader and WriteClient, whose answers the test sets.
    return isapi::kTrue;
}

}  // namespace

FakeServer::FakeServer() {
    context.cb = sizeof context;
    context.Revision = 0x10000;  // unread by the filter
    // serverOf reads this pointer back, so a copy would still reach the original; that is why
    // copying is deleted.
    context.ServerContext = this;
    context.GetServerVariable = &getServerVariable;
    context.WriteClient = &writeClient;
    context.AddResponseHeaders = &addResponseHeaders;
    record.GetHeader = &getHeader;
    record.SetHeader = &setHeader;
    record.AddHeader = &setHeader;
}

std::string FakeServer::callSummary() const {
    std::string summary;
    for (const RecordedCall& call : calls) {
        if (!summary.empty()) summary += ", ";
        // Holds only callback names and header or variable names, so sequences compare with
        // constants such as kReadsBoth.
        summary += call.callback;
        if (!call.name.empty()) summary += " " + call.name;
    }
    return summary;
}

}  // namespace quorvane::test
