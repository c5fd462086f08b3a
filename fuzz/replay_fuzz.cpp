// fuzz/replay_fuzz.cpp -- replay's reading of a whole log, through the same pieces as the tool:
// the container (plain or gzip, told by content), the cut into blocks of whole lines, the
// format told by the first line, each format's line parser and the cut at a zero byte.
//
// Input: the log file's bytes. Checks: a plain log loses and adds no line; a request parsed
// has a URL, and once cut holds no zero byte; log escapes are undone as the rules say; the
// hour remembered from the last stamp is the stamp's own; the counts by hour add up to the requests counted,
// and two counters of halves merged draw the chart one counter of all draws.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "tools/quorvane/replay/hourly_counts.h"
#include "tools/quorvane/replay/log_formats.h"
#include "tools/quorvane/replay/log_source.h"

namespace quorvane::cli {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The NCSA escapes as the log writers define them: \" and \\ stand for the byte after the
// backslash, \xNN for the byte of two hex digits; any other backslash is itself.
std::string referenceUndoEscapes(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
            out += text[++i];
        } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
                   hexDigit(text[i + 2]) >= 0 && hexDigit(text[i + 3]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

void checkEscapes(std::string_view text) {
    std::string copy(text);
    bool zeroMade = false;
    const std::size_t size = undoLogEscapes(copy.data(), copy.size(), zeroMade);
    const std::string expected = referenceUndoEscapes(text);
    FUZZ_CHECK(std::string_view(copy.data(), size) == expected);
    if (zeroMade) FUZZ_CHECK(expected.find('\0') != std::string::npos);
}

void checkRequest(LogRequest& request, LineKind& kind) {
    if (kind != LineKind::Request) return;
    FUZZ_CHECK(!request.url.empty());
    kind = cutAtZero(request);
    if (kind != LineKind::Request) return;
    FUZZ_CHECK(!request.url.empty());
    FUZZ_CHECK(request.url.find('\0') == std::string_view::npos);
    FUZZ_CHECK(request.referer.find('\0') == std::string_view::npos);
    if (!request.hasReferer) FUZZ_CHECK(request.referer.empty());
}

// The chart's bars must hold every dated request once, in adjoining buckets, and be the
// same when the counts were gathered in two parts.
void checkHours(const HourlyCounts& all, const HourlyCounts& merged, const std::uint64_t (&counted)[3]) {
    const std::vector<HourlyCounts::Bucket> bars = all.buckets(), mergedBars = merged.buckets();
    FUZZ_CHECK(bars.size() == mergedBars.size());
    FUZZ_CHECK(bars.size() <= static_cast<std::size_t>(HourlyCounts::kMostBuckets));
    std::uint64_t drawn[3] = {all.undated()[0], all.undated()[1], all.undated()[2]};
    for (std::size_t b = 0; b < bars.size(); ++b) {
        FUZZ_CHECK(bars[b].start == mergedBars[b].start && bars[b].counts == mergedBars[b].counts);
        if (b > 0) FUZZ_CHECK(bars[b].start == bars[b - 1].start + bars[b - 1].hours);
        for (std::size_t i = 0; i < 3; ++i) drawn[i] += bars[b].counts[i];
    }
    FUZZ_CHECK(all.undated() == merged.undated());
    for (std::size_t i = 0; i < 3; ++i) FUZZ_CHECK(drawn[i] == counted[i]);
}

// The lines of a plain log: every line end ends one, and bytes after the last end make one more.
std::uint64_t linesOf(std::string_view bytes) {
    std::uint64_t lines = 0;
    for (const char byte : bytes) lines += byte == '\n';
    return lines + (!bytes.empty() && bytes.back() != '\n');
}

// The log in a file of its own, read by path as the tool reads one.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("log", MFD_CLOEXEC)) {
        FUZZ_CHECK(fd_ >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(fd_, data + done, size - done);
            FUZZ_CHECK(wrote > 0);
            done += static_cast<std::size_t>(wrote);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace
}  // namespace quorvane::cli

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvane::cli;
    checkEscapes({reinterpret_cast<const char*>(data), size});

    const MemoryFile file(data, size);
    LogSource source;
    std::string error;
    if (!source.open(file.path(), error)) return 0;
    LogChunks chunks(source);
    static LogChunk chunk;  // 1 MiB: allocated once, not for every input
    W3cParser w3c;
    bool first = true;
    LogFormat format = LogFormat::Ncsa;
    std::uint64_t lines = 0;
    HourlyCounts hours, even, odd;
    RequestHours remembered;
    std::uint64_t counted[3] = {};
    while (chunks.next(chunk)) {
        if (chunk.tooLong) {
            if (first) format = recogniseFormat({});
            first = false;
            ++lines;
            continue;
        }
        char* const end = chunk.data.get() + chunk.size;
        for (char* line = chunk.data.get(); line < end;) {
            const char* next = nullptr;
            const std::size_t length = lineEnd(line, end, next);
            ++lines;
            checkEscapes({line, length});  // each line's end is a text's end, where escapes are cut
            if (first) {
                format = recogniseFormat({line, length});
                first = false;
            }
            LogRequest request;
            LineKind kind;
            if (format == LogFormat::W3c) {
                std::string directiveError;
                kind = w3c.parse(line, length, request, directiveError);
            } else {
                NcsaVariant variant = NcsaVariant::Combined;
                kind = parseNcsaLine(line, length, request, &variant);
                if (kind == LineKind::Request) {
                    readUserAgent(request);
                    readSecFetchSite(request);
                }
            }
            // What the replay reads besides the URL and the Referer stays within the line.
            const auto within = [&](std::string_view text) {
                return text.empty() || (text.data() >= line && text.data() + text.size() <= line + length);
            };
            FUZZ_CHECK(within(request.method) && within(request.userAgent) && within(request.secFetchSite));
            if (kind == LineKind::Request) {
                FUZZ_CHECK(within(request.time));
                // Outcomes the decision would give are not the point here: one by line number.
                const std::size_t outcome = lines % 3;
                const std::int64_t hour = requestHour(request);
                FUZZ_CHECK(remembered.of(request) == hour);
                hours.add(hour, outcome);
                (lines % 2 == 0 ? even : odd).add(hour, outcome);
                ++counted[outcome];
            }
            checkRequest(request, kind);
            line = const_cast<char*>(next);
        }
    }
    odd.merge(even);
    checkHours(hours, odd, counted);
    if (!source.gzip()) {
        FUZZ_CHECK(chunks.error().empty());
        FUZZ_CHECK(lines == linesOf({reinterpret_cast<const char*>(data), size}));
    }
    return 0;
}
