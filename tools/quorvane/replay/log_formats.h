// tools/quorvane/replay/log_formats.h -- one access log line read as the request the filter saw: the
// request-target and the Referer, parsed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::cli {

// What a file's first line shows: W3C extended (IIS) when it is a directive ("#..."), else the
// NCSA family (common, combined and vhost_combined, told apart line by line).
enum class LogFormat { Ncsa, W3c };
LogFormat recogniseFormat(std::string_view firstLine) noexcept;

enum class LineKind {
    Request,    // url and referer are set
    NoRequest,  // a well-formed line without a request-target ("-", a timed-out connection)
    Directive,  // a W3C "#" line
    Unparsed,
};

enum class NcsaVariant { Common, Combined, VhostCombined };

// One request as logged: views into the line (or the parser's own buffer), valid until the
// next line. The texts may hold zero bytes; cutAtZero makes them what the filter sees.
struct LogRequest {
    std::string_view url;
    std::string_view referer;       // empty when the log says none ("-")
    std::string_view secFetchSite;  // the Sec-Fetch-Site header; empty when absent ("-") or not logged
    std::string_view tail;          // NCSA: what follows the Referer field, for readSecFetchSite
    std::string_view method;        // "GET", "HEAD", ...; empty when not logged
    std::string_view userAgent;     // W3C: as logged ("+" for blanks); NCSA: set by readUserAgent
    std::string_view time;          // NCSA: the time stamp between [ and ]; W3C: the time field
    std::string_view date;          // W3C: the date field; NCSA: empty, the stamp holds it
    std::uint64_t bytes = 0;        // the size field; 0 when absent or "-"
    bool hasReferer = false;        // the format logs the Referer at all
    bool hasSecFetchSite = false;   // the line logs Sec-Fetch-Site at all
    bool escapedZero = false;       // an escape undone gave a zero byte
};

// Cuts a Request's texts at their first zero byte, since the filter reads them as
// zero-terminated strings; returns NoRequest when no URL is left. Needed only where the
// block holds a zero byte (one scan rules that out for all its lines) or escapedZero is set.
LineKind cutAtZero(LogRequest& request) noexcept;

// Undoes the NCSA log escapes \" \\ and \xNN in place; other backslashes stay. Returns the
// new length; sets `zeroMade` when an escape stood for a zero byte.
std::size_t undoLogEscapes(char* text, std::size_t size, bool& zeroMade) noexcept;

// "%h %l %u %t \"%r\" %>s %b" with, for combined, " \"%{Referer}i\" \"%{User-agent}i\""
// and anything after, and for vhost_combined a leading "%v:%p". The request-target is what
// stands between the method and the protocol of "%r", escapes undone.
// `variant`, when not null, tells which of the three the line is. Nothing after the Referer
// is read: `tail` keeps it for readSecFetchSite.
LineKind parseNcsaLine(char* line, std::size_t size, LogRequest& request, NcsaVariant* variant) noexcept;

// Sets secFetchSite and hasSecFetchSite of an NCSA request from its tail: a quoted field
// right after the user agent is " \"%{Sec-Fetch-Site}i\"", the format documented for
// replaying that header ("-" is none). Read only where the decision weighs the header.
void readSecFetchSite(LogRequest& request) noexcept;

// Sets userAgent of an NCSA request from its tail: the quoted field right after the Referer
// (escapes left as logged; "-" is none). Read only for the requests that need it.
void readUserAgent(LogRequest& request) noexcept;

// The time a request was logged, in Unix seconds: NCSA's stamp "10/Oct/2000:13:55:36 -0700"
// moved to UTC by its offset, W3C's date and time (which IIS writes in UTC). kNoTime when the
// log holds no such time or it cannot be read.
inline constexpr std::int64_t kNoTime = INT64_MIN;
std::int64_t requestTime(const LogRequest& request) noexcept;

// The hour of requestTime, as hours since 1970-01-01 00:00 UTC; kNoHour when it has none.
inline constexpr std::int64_t kNoHour = kNoTime;
std::int64_t requestHour(const LogRequest& request) noexcept;

// requestHour with the last NCSA stamp's date, hour and zone remembered: a log's lines share
// them for minutes on end, and reading a stamp costs more than the rest of the counting.
class RequestHours {
public:
    std::int64_t of(const LogRequest& request) noexcept;

private:
    std::uint64_t front_ = 0, back_ = 0;  // the date and hour of the stamp last read whole
    std::uint32_t zone_ = 0;              // its zone's sign and hours
    std::int64_t hour_ = kNoHour;
};

// A W3C extended log: the fields named by the last "#Fields:" directive.
class W3cParser {
public:
    W3cParser();
    // `error` is set, and Directive returned, for a "#Fields:" directive that lacks a field
    // the replay needs; the lines after it are Unparsed until a usable directive. The
    // Sec-Fetch-Site header is read where the directive names cs(Sec-Fetch-Site).
    LineKind parse(char* line, std::size_t size, LogRequest& request, std::string& error);

private:
    int stem_ = -1, query_ = -1, referer_ = -1, bytes_ = -1, site_ = -1, method_ = -1, agent_ = -1,
        date_ = -1, time_ = -1, last_ = -1;
    std::string url_;  // stem "?" query, assembled in reserved room
};

}  // namespace quorvane::cli
