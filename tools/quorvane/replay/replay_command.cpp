// tools/quorvane/replay/replay_command.cpp -- the order of a replay: the settings, then each log
// chunk by chunk through the filter's decision, then the report.
#include "tools/quorvane/replay/replay_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "policy/policy.h"
#include "policy/url_path.h"
#include "tools/quorvane/check_command.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/replay/crawlers.h"
#include "tools/quorvane/replay/html_report.h"
#include "tools/quorvane/replay/log_formats.h"
#include "tools/quorvane/replay/log_source.h"
#include "tools/quorvane/replay/replay_report.h"
#include "tools/quorvane/replay/signed_requests.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/system.h"

namespace quorvane::cli {
namespace {

// One line on a terminal's stderr, rewritten in place while a log is read.
class Progress {
public:
    explicit Progress(const std::string& name) : name_(name), shown_(showsColour(stderr)) {}
    ~Progress() {
        if (width_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(const LogSource& source) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double megabytes = double(source.fileBytesRead()) / 1e6;
        const int width = source.fileSize() > 0
                              ? std::fprintf(stderr, "\rreplay: %s: %.0f MB of %.0f MB", name_.c_str(),
                                             megabytes, double(source.fileSize()) / 1e6)
                              : std::fprintf(stderr, "\rreplay: %s: %.0f MB", name_.c_str(), megabytes);
        width_ = std::max(width_, static_cast<std::size_t>(std::max(width, 0)));
        std::fflush(stderr);
    }

private:
    std::string name_;
    bool shown_;
    std::size_t width_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

const char* variantName(NcsaVariant variant) {
    switch (variant) {
        case NcsaVariant::Common:
            return "common";
        case NcsaVariant::Combined:
            return "combined";
        case NcsaVariant::VhostCombined:
            return "vhost_combined";
    }
    return "";
}

// What one chunk held; line numbers count from the chunk's first line.
struct ChunkResult {
    std::uint64_t lines = 0, requests = 0, unparsed = 0, withoutRequest = 0;
    std::uint64_t firstUnparsed[LogSummary::kUnparsedShown] = {};
    std::size_t firstUnparsedCount = 0;
    const char* variant = nullptr;  // of the first NCSA line read
    bool secFetchSite = false;      // a line logged the Sec-Fetch-Site header
    std::string error;              // a W3C directive that stops the file
    std::uint64_t errorLine = 0;

    void unparsedLine() {
        ++unparsed;
        if (firstUnparsedCount < LogSummary::kUnparsedShown) firstUnparsed[firstUnparsedCount++] = lines;
    }
};

// The settings replayed, and where 严格匹配 is off the same file with it on, to tell what
// strict matching would add.
struct ReplaySettings {
    const FilterSettings& settings;
    const FilterSettings* strict;  // null when strict matching is on already
    bool countHours;               // for the page's chart: only --html reads the time stamps
};

// Whether strict matching would redirect or refuse a request that the settings passed. It
// can only where the URL's decoded path is not the whole URL: through an escape, a query or
// fragment, or a trailing dot or blank. Where that path holds no escape it is bytes of the URL
// as they stand, so the settings' own decision on it is strict matching's (the whole URL was
// weighed already); only an escaped path needs the strict record's decoding, and an empty one
// too, since the decision passes an empty URL unread where strict matching still weighs it.
bool strictWouldStop(const ReplaySettings& replayed, const LogRequest& request, FetchSite site,
                     const CodePage& codePage, SignatureState signature) noexcept {
    const std::string_view url = request.url;
    if (url.empty()) return false;
    if (url.back() != '.' && url.back() != ' ' && url.find('%') == std::string_view::npos &&
        url.find('?') == std::string_view::npos && url.find('#') == std::string_view::npos)
        return false;
    const UrlPath path = urlPathOf(url);
    const std::string_view decoded = path.raw.substr(0, path.end);
    if (!decoded.empty() && decoded.find('%') == std::string_view::npos)
        return decideRequest(replayed.settings, request.referer, decoded, codePage, site, signature) !=
               RequestOutcome::Pass;
    return decideRequest(*replayed.strict, request.referer, url, codePage, site, signature) !=
           RequestOutcome::Pass;
}

// What one worker keeps from chunk to chunk: its own counts, and the agents it has grouped.
struct Worker {
    Worker(const FilterSettings& settings, std::size_t top) : tally(settings, top) {}
    ReplayTally tally;
    ClientGroups groups;
    RequestHours hours;
    LogChunk chunk;
    ChunkResult result;
};

// Parses, decides and counts every line of the worker's chunk. `w3c` is null for the NCSA
// formats.
void replayChunk(W3cParser* w3c, const ReplaySettings& replayed, Worker& worker) {
    const FilterSettings& settings = replayed.settings;
    const LogChunk& chunk = worker.chunk;
    ChunkResult& result = worker.result;
    ReplayTally& tally = worker.tally;
    result = ChunkResult{};
    if (chunk.tooLong) {
        result.lines = 1;
        result.unparsedLine();
        return;
    }
    const CodePage& codePage = codePage936();
    // The header is looked for only where the decision weighs it.
    const bool fetchMetadata = settings.switches.fetchMetadata;
    LogRequest request;
    const char* const end = chunk.data.get() + chunk.size;
    const char* next = chunk.data.get();
    // One scan of the block instead of one of each text on every line.
    const bool zeros = chunk.size > 0 && std::memchr(chunk.data.get(), '\0', chunk.size) != nullptr;
    while (next < end) {
        char* const line = const_cast<char*>(next);
        const std::size_t size = lineEnd(line, end, next);
        ++result.lines;
        if (size > kLongestLogLine) {
            result.unparsedLine();
            continue;
        }
        LineKind kind = LineKind::Unparsed;
        if (w3c != nullptr) {
            kind = w3c->parse(line, size, request, result.error);
            if (!result.error.empty()) {
                result.errorLine = result.lines;
                return;
            }
        } else {
            NcsaVariant variant = NcsaVariant::Combined;
            // Only the first line's variant names the format: the others skip telling it.
            kind = parseNcsaLine(line, size, request, result.variant == nullptr ? &variant : nullptr);
            if (fetchMetadata && kind == LineKind::Request) readSecFetchSite(request);
            if (kind != LineKind::Unparsed && result.variant == nullptr)
                result.variant = variantName(variant);
        }
        if (kind == LineKind::Request && (zeros || request.escapedZero)) kind = cutAtZero(request);
        if (kind == LineKind::Unparsed) {
            result.unparsedLine();
        } else if (kind == LineKind::NoRequest) {
            ++result.withoutRequest;
        } else if (kind == LineKind::Request) {
            ++result.requests;
            FetchSite site = FetchSite::Unknown;
            if (fetchMetadata) {
                result.secFetchSite = result.secFetchSite || request.hasSecFetchSite;
                site = fetchSiteOf(request.secFetchSite);
            }
            const SignatureState signature = judgeLoggedSignature(settings, request, tally.signatures());
            const RequestOutcome outcome =
                decideRequest(settings, request.referer, request.url, codePage, site, signature);
            tally.count(request.referer, request.url, request.bytes, outcome);
            if (replayed.countHours) tally.countHour(worker.hours.of(request), outcome);
            if (replayed.strict != nullptr && outcome == RequestOutcome::Pass &&
                strictWouldStop(replayed, request, site, codePage, signature))
                tally.countStrictOnly(request.url);
            if (request.referer.empty()) {
                if (w3c == nullptr) readUserAgent(request);
                tally.countWithoutReferer(worker.groups.of(request.method, request.userAgent), outcome);
            }
        }
    }
}

// Adds a chunk's result to its log's summary, line numbers made the log's own.
void addChunk(const ChunkResult& result, LogSummary& log) {
    for (std::size_t i = 0; i < result.firstUnparsedCount; ++i)
        log.unparsedLine(log.lines + result.firstUnparsed[i]);
    if (!result.error.empty() && log.error.empty()) {
        log.error = "line " + std::to_string(log.lines + result.errorLine) + ": " + result.error;
    }
    log.lines += result.lines;
    log.requests += result.requests;
    log.unparsed += result.unparsed - result.firstUnparsedCount;
    log.withoutRequest += result.withoutRequest;
    log.secFetchSite = log.secFetchSite || result.secFetchSite;
    if (log.format.empty() && result.variant != nullptr) log.format = result.variant;
}

// The chunks of one NCSA log, which are independent of each other, shared by the workers:
// each takes the next chunk, replays it into its own tally and hands back what it found,
// which joins the log's summary in file order, whichever worker finishes first.
class SharedChunks {
public:
    SharedChunks(LogChunks& chunks, LogSource& source, Progress& progress, LogSummary& log)
        : chunks_(chunks), source_(source), progress_(progress), log_(log) {}

    // Replays chunks until there are none left; on the worker's own thread.
    void work(const ReplaySettings& replayed, Worker& worker) noexcept {
        try {
            std::uint64_t number = 0;
            while (take(worker.chunk, number)) {
                replayChunk(nullptr, replayed, worker);
                add(number, worker.result);
            }
        } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
    }

    // Once every worker is done: what stopped one of them, if anything did.
    void rethrow() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    bool take(LogChunk& chunk, std::uint64_t& number) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failure_ || !chunks_.next(chunk)) return false;
        number = taken_++;
        progress_.update(source_);
        return true;
    }

    void add(std::uint64_t number, const ChunkResult& result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (number != added_) {
            waiting_.emplace(number, result);
            return;
        }
        addChunk(result, log_);
        for (++added_; !waiting_.empty() && waiting_.begin()->first == added_; ++added_) {
            addChunk(waiting_.begin()->second, log_);
            waiting_.erase(waiting_.begin());
        }
    }

    LogChunks& chunks_;
    LogSource& source_;
    Progress& progress_;
    LogSummary& log_;
    std::mutex mutex_;
    std::uint64_t taken_ = 0, added_ = 0;
    std::map<std::uint64_t, ChunkResult> waiting_;  // finished before an earlier chunk
    std::exception_ptr failure_;
};

// Whether a block, from a file's start, is mostly what no text log holds: bytes below the
// blank other than tab, line and form breaks, and DEL. Random or compressed bytes hold about
// 12 % of them; a log, however damaged, only a few.
bool looksBinary(const LogChunk& chunk) {
    const std::size_t size = std::min<std::size_t>(chunk.size, 64 * 1024);
    std::size_t binary = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(chunk.data[i]);
        binary += (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7f;
    }
    return binary * 20 > size;  // over 5 %
}

// Reads one log with `workers` (at least one). Returns false, with the summary's error set,
// when it could not be opened.
bool replayLog(const std::string& path, const ReplaySettings& settings, std::deque<Worker>& workers,
               LogSummary& log) {
    log.name = path == "-" ? "standard input" : path;
    LogSource source;
    if (!source.open(path, log.error)) return false;
    log.gzip = source.gzip();
    LogChunks chunks(source);
    Progress progress(log.name);

    // The first line tells the format. W3C logs carry their #Fields from line to line, so
    // their chunks are read in order, by one worker.
    Worker& first = workers.front();
    if (!chunks.next(first.chunk)) {
        log.error = chunks.error();
        log.format = "empty";
        return true;
    }
    if (looksBinary(first.chunk)) {
        log.notAccessLog = true;
        log.error = "not an access log: its first bytes are mostly binary, not text";
        return true;
    }
    const char* ignored = nullptr;
    const std::size_t firstLine =
        first.chunk.tooLong
            ? 0
            : lineEnd(first.chunk.data.get(), first.chunk.data.get() + first.chunk.size, ignored);
    const bool w3c = recogniseFormat({first.chunk.data.get(), firstLine}) == LogFormat::W3c;
    W3cParser parser;
    replayChunk(w3c ? &parser : nullptr, settings, first);
    addChunk(first.result, log);
    progress.update(source);
    if (w3c) {
        log.format = "W3C extended";
        while (log.error.empty() && chunks.next(first.chunk)) {
            replayChunk(&parser, settings, first);
            addChunk(first.result, log);
            progress.update(source);
        }
    } else {
        SharedChunks shared(chunks, source, progress, log);
        {
            std::vector<std::jthread> others;
            for (std::size_t i = 1; i < workers.size(); ++i)
                others.emplace_back(
                    [&shared, &settings, &worker = workers[i]] { shared.work(settings, worker); });
            shared.work(settings, first);
        }
        shared.rethrow();
        if (log.format.empty()) log.format = "combined";
    }
    if (log.error.empty()) log.error = chunks.error();
    log.note = source.note();
    return true;
}

}  // namespace

int runReplay(const ReplayOptions& options) {
    std::string bytes;
    FilterSettings settings;
    if (!readSettingsFile(options.settingsPath, bytes, settings)) return 2;
    const std::vector<Warning> warnings = settingsFileWarnings(options.settingsPath, bytes, settings);
    // A second record of the same file, decided with strict matching on.
    FilterSettings strict;
    if (!settings.switches.strictMatching) {
        std::string again;
        if (!readSettingsFile(options.settingsPath, again, strict)) return 2;
        strict.switches.strictMatching = true;
    }
    const ReplaySettings replayed{settings, settings.switches.strictMatching ? nullptr : &strict,
                                  !options.html.empty()};

    // Two workers keep up with reading and inflating; more would each bring their own top
    // tables, and the memory bound is for all of them together.
    const std::size_t count = std::clamp<std::size_t>(usableCores(), 1, 2);
    std::deque<Worker> workers;  // in place: a tally is not moved
    for (std::size_t i = 0; i < count; ++i) workers.emplace_back(settings, options.top);
    std::vector<LogSummary> logs(options.logs.size());
    bool failed = false;
    for (std::size_t i = 0; i < options.logs.size(); ++i) {
        LogSummary& log = logs[i];
        const bool opened = replayLog(options.logs[i], replayed, workers, log);
        log.failed = !opened || log.notAccessLog;
        failed = failed || log.failed;
        if (!log.error.empty()) printError((opened ? "" : "cannot read ") + log.name + ": " + log.error);
    }
    ReplayTally& tally = workers.front().tally;
    for (std::size_t i = 1; i < workers.size(); ++i) tally.merge(workers[i].tally);
    // The page first: a page that cannot be written is the one error line, with no report.
    if (!options.html.empty()) {
        std::string error;
        if (!writeHtmlReport(options.html, tally, options.settingsPath, settings, warnings, logs, error)) {
            printError("cannot write " + options.html + ": " + error);
            return 2;
        }
    }
    // The report names the logs that could not be read beside those that were.
    if (options.json) {
        tally.printJson(options.settingsPath, settings, warnings, logs);
    } else {
        tally.printPlain(options.settingsPath, settings, warnings, logs);
    }
    if (failed) return 2;
    return tally.requests() > 0 ? 0 : 1;
}

}  // namespace quorvane::cli
