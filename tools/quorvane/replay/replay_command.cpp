// tools/quorvane/replay/replay_command.cpp -- each log chunk by chunk through the filter's decision:
// the main thread reads (and inflates), workers parse, decide and count.
#include "tools/quorvane/replay/replay_command.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "policy/policy.h"
#include "tools/quorvane/check_command.h"
#include "tools/quorvane/replay/crawlers.h"
#include "tools/quorvane/replay/html_report.h"
#include "tools/quorvane/replay/log_formats.h"
#include "tools/quorvane/replay/log_source.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/replay/replay_report.h"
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
};

// Whether strict matching could decide `url` otherwise: only where its decoded path differs
// from the URL itself, through an escape, a query or fragment, or a trailing dot or blank.
// Elsewhere the second decision is skipped: the path is every byte of the URL, so it is
// the same comparison. (Strict matching only protects more, so only a pass can change.)
bool strictMayDiffer(std::string_view url) noexcept {
    if (url.empty()) return false;
    return url.back() == '.' || url.back() == ' ' || url.find('%') != std::string_view::npos ||
           url.find('?') != std::string_view::npos || url.find('#') != std::string_view::npos;
}

// Parses, decides and counts every line of a chunk. `w3c` is null for the NCSA formats.
void replayChunk(LogChunk& chunk, W3cParser* w3c, const ReplaySettings& replayed, ReplayTally& tally,
                 ChunkResult& result) {
    const FilterSettings& settings = replayed.settings;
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
    ClientGroups groups;
    RequestHours hours;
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
            const RequestOutcome outcome =
                decideRequest(settings, request.referer, request.url, codePage, site);
            tally.count(request.referer, request.url, request.bytes, outcome);
            tally.countHour(hours.of(request), outcome);
            if (replayed.strict != nullptr && outcome == RequestOutcome::Pass &&
                strictMayDiffer(request.url) &&
                decideRequest(*replayed.strict, request.referer, request.url, codePage, site) !=
                    RequestOutcome::Pass) {
                tally.countStrictOnly(request.url);
            }
            if (request.referer.empty()) {
                if (w3c == nullptr) readUserAgent(request);
                tally.countWithoutReferer(groups.of(request.method, request.userAgent), outcome);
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

// Chunks of NCSA logs are independent of each other, so workers take them in any order,
// each counting into its own tally; results are added to the log's summary in file order.
class Workers {
public:
    struct Job {
        LogChunk chunk;
        ChunkResult result;
        bool done = false;
    };

    Workers(std::size_t count, const ReplaySettings& settings, std::size_t top) : settings_(settings) {
        for (std::size_t i = 0; i < count; ++i)
            tallies_.push_back(std::make_unique<ReplayTally>(settings.settings, top));
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(*tallies_[i]); });
    }
    ~Workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void submit(Job& job) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            job.done = false;
            queue_.push_back(&job);
        }
        wake_.notify_one();
    }

    void wait(Job& job) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [&] { return job.done; });
        if (failure_) std::rethrow_exception(failure_);
    }

    void mergeInto(ReplayTally& tally) const {
        for (const auto& own : tallies_) tally.merge(*own);
    }

private:
    void work(ReplayTally& tally) {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                job = queue_.front();
                queue_.pop_front();
            }
            try {
                replayChunk(job->chunk, nullptr, settings_, tally, job->result);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                job->done = true;
            }
            finished_.notify_all();
        }
    }

    const ReplaySettings& settings_;
    std::vector<std::unique_ptr<ReplayTally>> tallies_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<Job*> queue_;
    bool stopping_ = false;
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

// Reads one log. Returns false, with the summary's error set, when it could not be opened.
bool replayLog(const std::string& path, const ReplaySettings& settings, ReplayTally& tally, Workers& workers,
               std::vector<Workers::Job>& jobs, LogSummary& log) {
    log.name = path == "-" ? "standard input" : path;
    LogSource source;
    if (!source.open(path, log.error)) return false;
    log.gzip = source.gzip();
    LogChunks chunks(source);
    Progress progress(log.name);

    // The first line tells the format. W3C logs carry their #Fields from line to line, so
    // their chunks are read here, in order.
    if (!chunks.next(jobs[0].chunk)) {
        log.error = chunks.error();
        log.format = "empty";
        return true;
    }
    const char* ignored = nullptr;
    const LogChunk& first = jobs[0].chunk;
    if (looksBinary(first)) {
        log.notAccessLog = true;
        log.error = "not an access log: its first bytes are mostly binary, not text";
        return true;
    }
    const std::size_t firstLine =
        first.tooLong ? 0 : lineEnd(first.data.get(), first.data.get() + first.size, ignored);
    if (recogniseFormat({first.data.get(), firstLine}) == LogFormat::W3c) {
        log.format = "W3C extended";
        W3cParser parser;
        bool more = true;
        while (more && log.error.empty()) {
            replayChunk(jobs[0].chunk, &parser, settings, tally, jobs[0].result);
            addChunk(jobs[0].result, log);
            progress.update(source);
            more = chunks.next(jobs[0].chunk);
        }
    } else {
        std::deque<Workers::Job*> running;  // in file order
        std::vector<Workers::Job*> idle;
        for (std::size_t i = 1; i < jobs.size(); ++i) idle.push_back(&jobs[i]);
        Workers::Job* job = &jobs[0];
        for (;;) {
            workers.submit(*job);
            running.push_back(job);
            progress.update(source);
            if (idle.empty()) {
                workers.wait(*running.front());
                addChunk(running.front()->result, log);
                idle.push_back(running.front());
                running.pop_front();
            }
            job = idle.back();
            if (!chunks.next(job->chunk)) break;
            idle.pop_back();
        }
        for (Workers::Job* done : running) {
            workers.wait(*done);
            addChunk(done->result, log);
        }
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
    const ReplaySettings replayed{settings, settings.switches.strictMatching ? nullptr : &strict};

    ReplayTally tally(settings, options.top);
    // Two workers keep up with reading and inflating; more would each bring their own top
    // tables, and the memory bound is for all of them together.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 2);
    std::vector<Workers::Job> jobs(2 * threads + 2);
    std::vector<LogSummary> logs(options.logs.size());
    bool failed = false;
    {
        Workers workers(threads, replayed, options.top);
        for (std::size_t i = 0; i < options.logs.size(); ++i) {
            LogSummary& log = logs[i];
            const bool opened = replayLog(options.logs[i], replayed, tally, workers, jobs, log);
            log.failed = !opened || log.notAccessLog;
            failed = failed || log.failed;
            if (!log.error.empty()) printError((opened ? "" : "cannot read ") + log.name + ": " + log.error);
        }
        workers.mergeInto(tally);
    }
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
