// tools/quorvane/replay_command.cpp -- each log line by line through the filter's decision.
#include "tools/quorvane/replay_command.h"

#include <chrono>
#include <cstdio>

#include "policy/policy.h"
#include "tools/quorvane/log_formats.h"
#include "tools/quorvane/log_source.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/replay_report.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/system.h"

namespace quorvane::cli {
namespace {

// One line on a terminal's stderr, rewritten in place while a log is read.
class Progress {
public:
    // The line is drawn only where showsColour holds for stderr.
    explicit Progress(const std::string& name) : name_(name), shown_(showsColour(stderr)) {}
    ~Progress() {
        // Blanks the widest line drawn and leaves the cursor at its start.
        if (width_ > 0) std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(const LogSource& source) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // Redraws at most every 200 ms, although replayLog calls this every 65536 lines.
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        const double megabytes = double(source.fileBytesRead()) / 1e6;
        int width = 0;
        // Without a known file size, only the bytes read are shown.
        if (source.fileSize() > 0) {
            width = std::fprintf(stderr, "\rreplay: %s: %.0f MB of %.0f MB", name_.c_str(), megabytes,
                                 double(source.fileSize()) / 1e6);
        } else {
            width = std::fprintf(stderr, "\rreplay: %s: %.0f MB", name_.c_str(), megabytes);
        }
        // A failed fprintf returns a negative width, which is taken as 0; the widest line is kept
        // for the destructor.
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
    // Reached only for a value outside the enumerators.
    return "";
}

// Reads one log into the tally. Returns false, with the summary's error set, when it could
// not be opened.
bool replayLog(const std::string& path, const FilterSettings& settings, ReplayTally& tally, LogSummary& log) {
    // "-" reads standard input.
    log.name = path == "-" ? "standard input" : path;
    LogSource source;
    if (!source.open(path, log.error)) return false;
    log.gzip = source.gzip();
    LogLines lines(source);
    LogLine line;
    LogRequest request;
    W3cParser w3c;
    LogFormat format = LogFormat::Ncsa;
    bool variantSeen = false;
    const CodePage& codePage = codePage936();
    Progress progress(log.name);
    while (lines.next(line)) {
        // The format is decided from the first line alone; NCSA logs show "combined" until a
        // parsed line names its variant.
        if (line.number == 1) {
            format = recogniseFormat({line.data, line.size});
            log.format = format == LogFormat::W3c ? "W3C extended" : "combined";
        }
        log.lines = line.number;
        if ((line.number & 0xFFFF) == 0) progress.update(source);
        // An overlong line is counted as unparsed and never parsed.
        if (line.tooLong) {
            log.unparsedLine(line.number);
            continue;
        }
        LineKind kind = LineKind::Unparsed;
        if (format == LogFormat::W3c) {
            std::string error;
            kind = w3c.parse(line.data, line.size, request, error);
            // A W3C parse error stops this log, but the function still returns true since the log
            // was opened.
            if (!error.empty()) {
                log.error = "line " + std::to_string(line.number) + ": " + error;
                break;
            }
        } else {
            NcsaVariant variant = NcsaVariant::Combined;
            kind = parseNcsaLine(line.data, line.size, request, variant);
            // The variant of the first parsed line names the format for the whole log.
            if (kind != LineKind::Unparsed && !variantSeen) {
                log.format = variantName(variant);
                variantSeen = true;
            }
        }
        if (kind == LineKind::Unparsed) {
            log.unparsedLine(line.number);
        } else if (kind == LineKind::NoRequest) {
            ++log.withoutRequest;
        } else if (kind == LineKind::Request) {
            ++log.requests;
            // Only lines with a request reach the tally, each decided with code page 936.
            tally.count(request.referer, request.url, request.bytes,
                        decideRequest(settings, request.referer, request.url, codePage));
        }
    }
    // The reader's own error is kept only if no parse error came first.
    if (log.error.empty() && !lines.error().empty()) log.error = lines.error();
    return true;
}

}  // namespace

int runReplay(const ReplayOptions& options) {
    std::string bytes;
    FilterSettings settings;
    // Exit code 2 when the settings file cannot be read.
    if (!readSettingsFile(options.settingsPath, bytes, settings)) return 2;

    ReplayTally tally(settings, options.top);
    std::vector<LogSummary> logs(options.logs.size());
    bool anyRead = false;
    for (std::size_t i = 0; i < options.logs.size(); ++i) {
        // Every log feeds the same tally in order, and a log that fails does not stop the ones
        // after it.
        const bool opened = replayLog(options.logs[i], settings, tally, logs[i]);
        anyRead = anyRead || opened;
        if (!logs[i].error.empty()) {
            // "cannot read" is prefixed only for a log that could not be opened; any other error
            // was set while reading.
            printError((opened ? "" : "cannot read ") + logs[i].name + ": " + logs[i].error);
        }
    }
    // Exit 2 when no log could be opened, 1 when none held a request, and 0 otherwise.
    if (!anyRead) return 2;
    if (options.json) {
        tally.printJson(options.settingsPath, settings, logs);
    } else {
        tally.printPlain(options.settingsPath, settings, logs);
    }
    return tally.requests() > 0 ? 0 : 1;
}

}  // namespace quorvane::cli
