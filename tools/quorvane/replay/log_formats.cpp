// tools/quorvane/replay/log_formats.cpp -- the NCSA and W3C line parsers.
#include "tools/quorvane/replay/log_formats.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "policy/code_page.h"
#include "tools/quorvane/replay/log_source.h"
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {
namespace {

// A log written by a Windows editor or tool may start with one.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `size` bytes (8 at least) at `text` hold `byte`: a few words looked at whole, the
// last one overlapping the one before.
bool holdsByte(const char* text, std::size_t size, char byte) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(byte);
    std::uint64_t found = 0;
    for (std::size_t at = 0; at < size; at = std::min(at + 8, size - 8)) {
        std::uint64_t word;
        std::memcpy(&word, text + at, 8);
        word ^= pattern;  // a zero byte where `byte` was
        found |= (word - kOnes) & ~word & kHighs;
        if (at + 8 == size) break;
    }
    return found != 0;
}

// The next '"' at or after `from` that no backslash escapes, or null.
char* closingQuote(char* from, char* end) noexcept {
    while (from < end) {
        auto* quote = static_cast<char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        if (quote == nullptr) return nullptr;
        std::size_t backslashes = 0;
        for (const char* p = quote; p > from && p[-1] == '\\'; --p) ++backslashes;
        if (backslashes % 2 == 0) return quote;
        from = quote + 1;
    }
    return nullptr;
}

// A decimal size field ("-" for none) ending at a blank or the end; false for anything else.
bool sizeField(const char*& p, const char* end, std::uint64_t& value) noexcept {
    std::uint64_t digits = 0;  // in a register, not stored through `value` a digit
    if (p < end && *p == '-') {
        ++p;
    } else {
        const char* start = p;
        for (; p < end && isDigit(*p); ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        if (p == start || p - start > 19) return false;
    }
    value = digits;
    return p == end || *p == ' ';
}

// The request-target of a request line "METHOD target PROTOCOL" (or "METHOD target"), and
// its method.
std::string_view requestTarget(std::string_view request, std::string_view& methodName) noexcept {
    std::size_t method = 0;  // a method is a few letters: no library call
    while (method < request.size() && request[method] != ' ') ++method;
    methodName = request.substr(0, method);
    if (method == request.size()) return {};
    std::string_view rest = request.substr(method + 1);
    const std::size_t protocol = rest.rfind(' ');
    if (protocol != std::string_view::npos && rest.substr(protocol + 1).starts_with("HTTP/")) {
        rest = rest.substr(0, protocol);
    }
    return rest;
}

// The closing quote of a quoted field that starts at `from`: the first unescaped '"' followed
// by a blank or the end (older servers wrote quotes inside raw), or null.
char* closingField(char* from, char* end) noexcept {
    for (;;) {
        from = closingQuote(from, end);
        if (from == nullptr || from + 1 == end || from[1] == ' ') return from;
        ++from;
    }
}

// `count` decimal digits at `text`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) noexcept {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (digit > 9) return -1;
        value = value * 10 + static_cast<int>(digit);
    }
    return value;
}

// Seconds since 1970-01-01 00:00 of a valid date and time of day, or kNoTime.
std::int64_t secondsOf(int year, int month, int day, int hour, int minute, int second) noexcept {
    using namespace std::chrono;
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return kNoTime;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (day > 28 && !date.ok()) return kNoTime;
    return (std::int64_t{sys_days{date}.time_since_epoch().count()} * 24 + hour) * 3600 + minute * 60 +
           second;
}

// "Jan".."Dec" as 1..12, or 0.
int monthNumber(const char* name) noexcept {
    const auto byte = [name](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i]));
    };
    switch (byte(0) << 16 | byte(1) << 8 | byte(2)) {
        case 'J' << 16 | 'a' << 8 | 'n':
            return 1;
        case 'F' << 16 | 'e' << 8 | 'b':
            return 2;
        case 'M' << 16 | 'a' << 8 | 'r':
            return 3;
        case 'A' << 16 | 'p' << 8 | 'r':
            return 4;
        case 'M' << 16 | 'a' << 8 | 'y':
            return 5;
        case 'J' << 16 | 'u' << 8 | 'n':
            return 6;
        case 'J' << 16 | 'u' << 8 | 'l':
            return 7;
        case 'A' << 16 | 'u' << 8 | 'g':
            return 8;
        case 'S' << 16 | 'e' << 8 | 'p':
            return 9;
        case 'O' << 16 | 'c' << 8 | 't':
            return 10;
        case 'N' << 16 | 'o' << 8 | 'v':
            return 11;
        case 'D' << 16 | 'e' << 8 | 'c':
            return 12;
        default:
            return 0;
    }
}

// "10/Oct/2000:13:55:36 -0700" in seconds since the epoch, UTC; kNoTime for anything else.
// Every field sits at a fixed place: read with no bounds checks past the one on the size.
std::int64_t ncsaTime(std::string_view stamp) noexcept {
    if (stamp.size() != 26) return kNoTime;
    const char* const p = stamp.data();
    if (p[2] != '/' || p[6] != '/' || p[11] != ':' || p[14] != ':' || p[17] != ':' || p[20] != ' ' ||
        (p[21] != '+' && p[21] != '-'))
        return kNoTime;
    bool bad = false;
    const auto number = [p, &bad](int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; ++i) {
            const auto digit = static_cast<unsigned>(p[i] - '0');
            bad |= digit > 9;
            value = value * 10 + static_cast<int>(digit);
        }
        return value;
    };
    const int day = number(0, 2), year = number(7, 4), hour = number(12, 2), minute = number(15, 2),
              second = number(18, 2);
    const int zoneHours = number(22, 2), zoneMinutes = number(24, 2);
    if (bad || zoneHours > 23 || zoneMinutes > 59) return kNoTime;
    const std::int64_t local = secondsOf(year, monthNumber(p + 3), day, hour, minute, second);
    if (local == kNoTime) return kNoTime;
    // Local time is UTC plus the zone's offset.
    return local - (p[21] == '-' ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
}

// W3C's "2000-10-10" and "13:55:36" (perhaps with a fraction), in UTC already.
std::int64_t w3cTime(std::string_view date, std::string_view time) noexcept {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() < 8 || time[2] != ':' ||
        time[5] != ':')
        return kNoTime;
    return secondsOf(digits(date, 0, 4), digits(date, 5, 2), digits(date, 8, 2), digits(time, 0, 2),
                     digits(time, 3, 2), digits(time, 6, 2));
}

// Field names are ASCII; letter case is the logging tool's.
bool sameName(std::string_view a, std::string_view b) noexcept {
    return equalsIgnoreCase(a, b, codePage936());
}

}  // namespace

LineKind cutAtZero(LogRequest& request) noexcept {
    const auto cut = [](std::string_view& text) {
        if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
            text = text.substr(0, zero);
    };
    cut(request.url);
    cut(request.referer);
    cut(request.secFetchSite);
    return request.url.empty() ? LineKind::NoRequest : LineKind::Request;
}

std::int64_t requestTime(const LogRequest& request) noexcept {
    return request.date.empty() ? ncsaTime(request.time) : w3cTime(request.date, request.time);
}

std::int64_t requestHour(const LogRequest& request) noexcept {
    const std::int64_t seconds = requestTime(request);
    if (seconds == kNoTime) return kNoHour;
    return floorDiv(seconds, 3600);
}

std::int64_t RequestHours::of(const LogRequest& request) noexcept {
    const std::string_view stamp = request.time;
    // Only a zone of whole hours leaves the minute out of the hour.
    if (!request.date.empty() || stamp.size() != 26 || stamp[24] != '0' || stamp[25] != '0')
        return requestHour(request);
    // "10/Oct/2000:13" in two words that overlap, and " -07" (the zone's minutes are "00"); the
    // minutes and seconds need only be well formed.
    const char* const p = stamp.data();
    std::uint64_t front, back;
    std::uint32_t zone;
    std::memcpy(&front, p, 8);
    std::memcpy(&back, p + 6, 8);
    std::memcpy(&zone, p + 20, 4);
    if (hour_ != kNoHour && front == front_ && back == back_ && zone == zone_ && p[14] == ':' &&
        static_cast<unsigned>(p[15] - '0') <= 5 && static_cast<unsigned>(p[16] - '0') <= 9 && p[17] == ':' &&
        static_cast<unsigned>(p[18] - '0') <= 5 && static_cast<unsigned>(p[19] - '0') <= 9)
        return hour_;
    hour_ = requestHour(request);
    front_ = front;
    back_ = back;
    zone_ = zone;
    return hour_;
}

LogFormat recogniseFormat(std::string_view firstLine) noexcept {
    if (firstLine.starts_with(kUtf8Bom)) firstLine.remove_prefix(kUtf8Bom.size());
    return firstLine.starts_with('#') ? LogFormat::W3c : LogFormat::Ncsa;
}

std::size_t undoLogEscapes(char* text, std::size_t size, bool& zeroMade) noexcept {
    char* in = static_cast<char*>(std::memchr(text, '\\', size));
    if (in == nullptr) return size;
    char* const end = text + size;
    char* out = in;
    while (in < end) {
        if (*in != '\\' || in + 1 == end) {
            *out++ = *in++;
            continue;
        }
        const char next = in[1];
        if (next == '"' || next == '\\') {
            *out++ = next;
            in += 2;
        } else if (next == 'x' && end - in >= 4 && hexValue(static_cast<unsigned char>(in[2])) >= 0 &&
                   hexValue(static_cast<unsigned char>(in[3])) >= 0) {
            *out = static_cast<char>(hexValue(static_cast<unsigned char>(in[2])) << 4 |
                                     hexValue(static_cast<unsigned char>(in[3])));
            zeroMade = zeroMade || *out == '\0';
            ++out;
            in += 4;
        } else {
            *out++ = *in++;
        }
    }
    return static_cast<std::size_t>(out - text);
}

LineKind parseNcsaLine(char* line, std::size_t size, LogRequest& request, NcsaVariant* variant) noexcept {
    char* const end = line + size;
    // The fields before the time stamp: host, ident, user, and for vhost_combined the vhost.
    auto* const open = static_cast<char*>(std::memchr(line, '[', size));
    if (open == nullptr || open == line || open[-1] != ' ') return LineKind::Unparsed;
    // "[10/Oct/2000:13:55:36 -0700]" is what servers write: its closing bracket is looked at
    // first, with a branch-free check that none comes before it.
    constexpr std::ptrdiff_t kStampSize = 27;
    char* close = nullptr;
    if (end - open > kStampSize && open[kStampSize] == ']' && !holdsByte(open + 1, kStampSize - 1, ']'))
        close = open + kStampSize;
    if (close == nullptr)
        close = static_cast<char*>(std::memchr(open, ']', static_cast<std::size_t>(end - open)));
    if (close == nullptr || end - close < 3 || close[1] != ' ' || close[2] != '"') return LineKind::Unparsed;
    request.time = {open + 1, static_cast<std::size_t>(close - open - 1)};
    request.date = {};

    // "%r": an unescaped quote inside (older servers wrote them raw) is passed over unless
    // the status follows it.
    char* const requestStart = close + 3;
    char* requestEnd = requestStart;
    for (;;) {
        requestEnd = closingQuote(requestEnd, end);
        if (requestEnd == nullptr) return LineKind::Unparsed;
        if (end - requestEnd >= 3 && requestEnd[1] == ' ' && isDigit(requestEnd[2])) break;
        ++requestEnd;
    }
    const char* p = requestEnd + 2;
    while (p < end && isDigit(*p)) ++p;
    if (p == end || *p != ' ') return LineKind::Unparsed;
    ++p;
    if (!sizeField(p, end, request.bytes)) return LineKind::Unparsed;

    request.referer = {};
    request.tail = {};
    request.userAgent = {};
    request.time = {open + 1, static_cast<std::size_t>(close - open - 1)};
    request.date = {};
    request.escapedZero = false;
    // One look for a backslash from the request to the end of the last text read instead of
    // one in each text: most lines hold none.
    const auto holdsEscape = [requestStart](const char* to) {
        return std::memchr(requestStart, '\\', static_cast<std::size_t>(to - requestStart)) != nullptr;
    };
    bool escapes = false;
    if (p == end) {
        escapes = holdsEscape(requestEnd);
        if (variant != nullptr) *variant = NcsaVariant::Common;
        request.hasReferer = false;
    } else {
        if (end - p < 2 || p[1] != '"') return LineKind::Unparsed;
        char* const refererStart = const_cast<char*>(p) + 2;
        char* const refererEnd = closingField(refererStart, end);
        if (refererEnd == nullptr) return LineKind::Unparsed;
        request.tail = {refererEnd + 1, static_cast<std::size_t>(end - refererEnd - 1)};
        escapes = holdsEscape(refererEnd);
        const auto length = static_cast<std::size_t>(refererEnd - refererStart);
        if (!(length == 1 && *refererStart == '-')) {
            request.referer = {refererStart,
                               escapes ? undoLogEscapes(refererStart, length, request.escapedZero) : length};
        }
        request.hasReferer = true;
        if (variant != nullptr) {
            const auto blanks =
                std::count(static_cast<const char*>(line), static_cast<const char*>(open), ' ');
            *variant = blanks >= 4 ? NcsaVariant::VhostCombined : NcsaVariant::Combined;
        }
    }

    const auto requestLength = static_cast<std::size_t>(requestEnd - requestStart);
    const std::size_t requestSize =
        escapes ? undoLogEscapes(requestStart, requestLength, request.escapedZero) : requestLength;
    const std::string_view target = requestTarget({requestStart, requestSize}, request.method);
    request.url = target;
    return request.url.empty() ? LineKind::NoRequest : LineKind::Request;
}

void readSecFetchSite(LogRequest& request) noexcept {
    request.secFetchSite = {};
    request.hasSecFetchSite = false;
    // The tail starts at the blank after the Referer's closing quote, or is empty.
    char* const p = const_cast<char*>(request.tail.data());
    char* const end = p + request.tail.size();
    if (end - p < 2 || p[1] != '"') return;
    char* const agentEnd = closingField(p + 2, end);
    if (agentEnd == nullptr || end - agentEnd < 3 || agentEnd[2] != '"') return;
    char* const siteStart = agentEnd + 3;
    char* const siteEnd = closingField(siteStart, end);
    if (siteEnd == nullptr) return;
    request.hasSecFetchSite = true;
    const std::string_view site(siteStart, static_cast<std::size_t>(siteEnd - siteStart));
    if (site != "-") request.secFetchSite = site;
}

void readUserAgent(LogRequest& request) noexcept {
    request.userAgent = {};
    char* const p = const_cast<char*>(request.tail.data());
    char* const end = p + request.tail.size();
    if (end - p < 2 || p[1] != '"') return;
    char* const agentEnd = closingField(p + 2, end);
    if (agentEnd == nullptr) return;
    const std::string_view agent(p + 2, static_cast<std::size_t>(agentEnd - p - 2));
    if (agent != "-") request.userAgent = agent;
}

W3cParser::W3cParser() { url_.reserve(kLongestLogLine + 1); }

LineKind W3cParser::parse(char* line, std::size_t size, LogRequest& request, std::string& error) {
    std::string_view text(line, size);
    if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
    if (text.starts_with('#')) {
        constexpr std::string_view kFields = "#Fields:";
        if (!text.starts_with(kFields)) return LineKind::Directive;
        stem_ = query_ = referer_ = bytes_ = site_ = method_ = agent_ = date_ = time_ = last_ = -1;
        int index = 0;
        std::size_t pos = kFields.size();
        while (pos < text.size()) {
            while (pos < text.size() && text[pos] == ' ') ++pos;
            if (pos == text.size()) break;
            std::size_t stop = text.find(' ', pos);
            if (stop == std::string_view::npos) stop = text.size();
            const std::string_view name = text.substr(pos, stop - pos);
            if (sameName(name, "cs-uri-stem")) stem_ = index;
            if (sameName(name, "cs-uri-query")) query_ = index;
            if (sameName(name, "cs(Referer)")) referer_ = index;
            if (sameName(name, "sc-bytes")) bytes_ = index;
            if (sameName(name, "cs(Sec-Fetch-Site)")) site_ = index;
            if (sameName(name, "cs-method")) method_ = index;
            if (sameName(name, "cs(User-Agent)")) agent_ = index;
            if (sameName(name, "date")) date_ = index;
            if (sameName(name, "time")) time_ = index;
            ++index;
            pos = stop;
        }
        if (stem_ < 0 || referer_ < 0) {
            error = stem_ < 0 ? "the #Fields directive has no cs-uri-stem: turn on the \"URI Stem\" field "
                                "(cs-uri-stem) in the site's IIS logging fields"
                              : "the #Fields directive has no cs(Referer): turn on the \"Referer\" field "
                                "(cs(Referer)) in the site's IIS logging fields";
            stem_ = -1;
            return LineKind::Directive;
        }
        last_ = std::max({stem_, query_, referer_, bytes_, site_, method_, agent_, date_, time_});
        return LineKind::Directive;
    }
    if (stem_ < 0) return LineKind::Unparsed;

    // Fields are cut at single blanks; a value with a blank in it is logged with "+".
    std::string_view
        fields[9];  // stem, query, referer, bytes, Sec-Fetch-Site, method, User-Agent, date, time
    int index = 0;
    std::size_t pos = 0;
    while (index <= last_) {
        if (pos > size) return LineKind::Unparsed;
        const void* blank = std::memchr(line + pos, ' ', size - pos);
        const std::size_t stop =
            blank != nullptr ? static_cast<std::size_t>(static_cast<const char*>(blank) - line) : size;
        const std::string_view value(line + pos, stop - pos);
        if (index == stem_) fields[0] = value;
        if (index == query_) fields[1] = value;
        if (index == referer_) fields[2] = value;
        if (index == bytes_) fields[3] = value;
        if (index == site_) fields[4] = value;
        if (index == method_) fields[5] = value;
        if (index == agent_) fields[6] = value;
        if (index == date_) fields[7] = value;
        if (index == time_) fields[8] = value;
        ++index;
        pos = stop + 1;
    }

    request.hasReferer = true;
    request.escapedZero = false;
    request.referer = {};
    request.hasSecFetchSite = site_ >= 0;
    request.secFetchSite = fields[4] == "-" ? std::string_view() : fields[4];
    request.method = fields[5];
    request.userAgent = fields[6] == "-" ? std::string_view() : fields[6];
    // Without a date field there is no time to read: a "-" stands in so the NCSA reading is not tried.
    request.date = fields[7].empty() ? std::string_view("-") : fields[7];
    request.time = fields[8];
    if (fields[2] != "-") {
        char* referer = line + (fields[2].data() - line);
        for (std::size_t i = 0; i < fields[2].size(); ++i) {
            if (referer[i] == '+') referer[i] = ' ';
        }
        request.referer = {referer, fields[2].size()};
    }
    request.bytes = 0;
    if (bytes_ >= 0) {
        const char* p = fields[3].data();
        if (!sizeField(p, fields[3].data() + fields[3].size(), request.bytes)) return LineKind::Unparsed;
    }
    if (fields[0].empty() || fields[0] == "-") return LineKind::NoRequest;
    if (query_ >= 0 && !fields[1].empty() && fields[1] != "-") {
        url_.assign(fields[0]);
        url_.push_back('?');
        url_.append(fields[1]);
        request.url = url_;
    } else {
        request.url = fields[0];
    }
    return request.url.empty() ? LineKind::NoRequest : LineKind::Request;
}

}  // namespace quorvane::cli
