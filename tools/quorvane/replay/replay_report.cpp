// tools/quorvane/replay/replay_report.cpp -- ReplayTally: counting, and the plain and JSON reports.
#include "tools/quorvane/replay/replay_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "policy/code_page.h"
#include "policy/referer_host.h"
#include "tools/quorvane/check_command.h"
#include "tools/quorvane/display.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/settings_file.h"

namespace quorvane::cli {
namespace {

// Distinct texts each top table follows: enough that the top N are exact on ordinary logs.
// Memory stays bounded by kTableSlotsMost * (TopCounter::kKeptBytes + a slot) per table:
// four tables for each worker and one tally more, under 70 MB at the worst.
constexpr std::size_t kTableSlotsLeast = 4096, kTableSlotsMost = 8192;
// Sizes every top table from the requested top count: top times 100, kept between 4096 and 8192
// slots. For example, --top 10 gives 1000, raised to 4096; --top 50 gives 5000; --top 100 gives
// 10000, lowered to 8192.
std::size_t tableCapacity(std::size_t top) {
    return std::clamp<std::size_t>(top * 100, kTableSlotsLeast, kTableSlotsMost);
}

// Copies `size` bytes with A..Z in lower case, eight at a time while they are ASCII (the
// last eight overlapping those before): a host is a few words, and a byte loop's end is a
// branch that mispredicts.
char* copyLower(char* out, const char* in, std::size_t size) noexcept {
    // Lowers bytes [from, to) one at a time through asciiLower. This is the path for short inputs
    // and for words that hold a non-ASCII byte.
    const auto byteByByte = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            out[i] = static_cast<char>(asciiLower(static_cast<unsigned char>(in[i])));
    };
    // Under eight bytes there is no whole word to load, so every byte goes through the loop.
    if (size < 8) {
        byteByByte(0, size);
        return out + size;
    }
    for (std::size_t next = 0; next < size; next += 8) {
        // The last word is moved back to end exactly at `size`. For size 13: the first word covers
        // bytes 0..7, then `at` becomes 5 and covers 5..12. Bytes 5..7 are written twice with the
        // same lowered values.
        const std::size_t at = next + 8 <= size ? next : size - 8;
        std::uint64_t word;
        // memcpy loads the eight bytes whatever the alignment of `in`.
        std::memcpy(&word, in + at, 8);
        // A set top bit in any byte means that byte is not ASCII, so the whole word is lowered
        // byte by byte instead of by foldAsciiWord.
        if ((word & 0x8080808080808080u) != 0) {
            byteByByte(at, at + 8);
        } else {
            word = foldAsciiWord(word);
            std::memcpy(out + at, &word, 8);
        }
    }
    // Returns the end of what was written, so a caller can write the next part straight after it,
    // as refererOrigin does with scheme, "://" and host.
    return out + size;
}

// Letters, digits, '+', '-' and '.', the bytes counted as a leading scheme when readRefererHost
// finds no host.
bool isSchemeByte(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// Right-aligns `text` in `width` columns. Text that is already wider is returned whole, not cut.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string json(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(c));
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// The unparsed lines of all logs: how many, and the first of each log.
struct UnparsedLines {
    // Unparsed lines summed over all logs, including those beyond the listed numbers.
    std::uint64_t count = 0;
    std::string where;  // "access.log: lines 2, 14; other.log: line 3, ..."
};

// Only logs with unparsed lines appear in `where`. Each log adds its kept line numbers and ", ..."
// when it had more than it kept.
UnparsedLines unparsedLines(const std::vector<LogSummary>& logs) {
    UnparsedLines unparsed;
    for (const LogSummary& log : logs) {
        if (log.unparsed == 0) continue;
        // `count` is still zero only before the first listed log, so "; " separates logs but never
        // opens the text. "lines" is plural only when more than one number follows.
        unparsed.where += (unparsed.count == 0 ? "" : "; ") + log.name + ": line" +
                          (log.firstUnparsed.size() > 1 ? "s " : " ");
        for (std::size_t i = 0; i < log.firstUnparsed.size(); ++i) {
            unparsed.where += (i == 0 ? "" : ", ") + std::to_string(log.firstUnparsed[i]);
        }
        if (log.unparsed > log.firstUnparsed.size()) unparsed.where += ", ...";
        unparsed.count += log.unparsed;
    }
    return unparsed;
}

}  // namespace

// Indexed like outcomes_ and bytes_, by the RequestOutcome value cast to size_t: 0 pass, 1
// redirect, 2 refuse.
const char* const kOutcomeNames[3] = {"pass", "redirect", "refuse"};

// `outcome` must be below 3; the arrays are indexed without a check.
const char* outcomeLabel(std::size_t outcome, bool reportOnly) noexcept {
    static const char* const kEnforced[3] = {"PASS", "REDIRECT", "REFUSE"};
    static const char* const kReported[3] = {"PASS", "WOULD REDIRECT", "WOULD REFUSE"};
    return (reportOnly ? kReported : kEnforced)[outcome];
}

std::string percent(std::uint64_t part, std::uint64_t whole) {
    char text[16];
    // One decimal place. 1 of 8 gives "12.5%", and a zero `whole` gives "0.0%" rather than
    // dividing by zero.
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * double(part) / double(whole));
    return text;
}

std::string shown(const TopCounter::Entry& entry) { return showCp936(entry.text) + (entry.cut ? "..." : ""); }

// The line telling the reader to add the shown origin, followed by "/", under the referers key.
std::string suggestion(const TopCounter::Entry& entry) {
    return "add to " + showCp936(kReferersKey.name) + ": " + shown(entry) + "/";
}

std::string settingsStateLine(const Printer& out, const FilterSettings& settings) {
    std::string state = filterStateLine(out, settings);
    // The report-only note is added only when the policy is active; an inactive filter already
    // says so in check's state line.
    if (settings.switches.reportOnly && isPolicyActive(settings)) {
        state += ", " + out.paint("report only", Colour::Yellow) + " (" + showCp936(kReportOnlyKey) +
                 "=1): it redirects and refuses nothing; the counts say what it would redirect or refuse";
    }
    return state;
}

std::string logLine(const Printer& out, const LogSummary& log) {
    // An empty format means the log was never read, so only the reason is shown. "cannot read: "
    // is left off when the file was judged no access log.
    if (log.format.empty())
        return "log " + log.name + ": " +
               out.paint((log.notAccessLog ? "" : "cannot read: ") + log.error, Colour::Red);
    std::string text = "log " + log.name + ": " + log.format + (log.gzip ? ", gzip" : "") + ", " +
                       std::to_string(log.lines) + (log.lines == 1 ? " line" : " lines");
    // The common format has no Referer field, so every request from it counts as sent without one.
    if (log.format == "common") text += "; no Referer logged, so every request is replayed without one";
    if (!log.error.empty()) text += "; stopped: " + log.error;
    if (!log.note.empty()) text += "; " + log.note;
    return text;
}

// Returns empty when fetch metadata is off, or when every log that was read recorded
// Sec-Fetch-Site. Unread logs are skipped, since nothing was replayed from them.
std::string secFetchSiteLine(const FilterSettings& settings, const std::vector<LogSummary>& logs) {
    std::string names;
    if (!settings.switches.fetchMetadata) return names;
    for (const LogSummary& log : logs) {
        if (log.format.empty() || log.secFetchSite) continue;
        names += (names.empty() ? "" : ", ") + log.name;
    }
    if (names.empty()) return names;
    return showCp936(kFetchSiteKey.name) + " (" + kFetchSiteKey.meaning + ") is on, but " + names +
           " logged no Sec-Fetch-Site, so it could not be replayed there: those requests were decided "
           "as if their browsers sent none (quorvane replay --help tells how to log it)";
}

std::string listNoneShown(std::uint64_t requests) {
    return std::to_string(requests) + " requests, none listed (--top 0)";
}

std::string withoutRefererLine(const FilterSettings& settings, std::uint64_t withoutReferer,
                               std::uint64_t blocked) {
    std::string text = "without a Referer: " + std::to_string(withoutReferer) + " of " +
                       std::to_string(blocked) + " refused or redirected (" +
                       percent(withoutReferer, blocked) + ")";
    // With empty Referers allowed, Referer-less requests that were still blocked can only have
    // been stopped by Sec-Fetch-Site. Otherwise the line points at the key that would let them
    // pass.
    if (withoutReferer > 0 && settings.switches.allowEmptyReferer) {
        // Only the browser's word refuses them: pages that hide where they are.
        text += "; " + showCp936(kAllowEmptyRefererKey) + " is on, so their browsers said cross-site (" +
                showCp936(kFetchSiteKey.name) + ")";
    } else if (withoutReferer > 0) {
        text += "; " + showCp936(kAllowEmptyRefererKey) + "=1 in [" + showCp936(kSettingsSection) +
                "] lets requests without a Referer pass";
    }
    return text;
}

// The heading's three columns follow counts[0..2], pass, redirect and refuse, in both modes.
std::string clientGroupsHeading(bool reportOnly) {
    return std::string("requests without a Referer, by client (") +
           (reportOnly ? "would pass / redirect / refuse" : "passed / redirected / refused") + ")";
}

// "request" is singular only for exactly one.
std::string strictMatchingLine(std::uint64_t strictOnly) {
    return showCp936(kStrictMatchingKey) + " (strict matching) is off: with " +
           showCp936(kStrictMatchingKey) + "=1, " + std::to_string(strictOnly) +
           (strictOnly == 1 ? " request" : " requests") + " that passed would be redirected or refused";
}

std::uint64_t linesWithoutRequest(const std::vector<LogSummary>& logs) {
    std::uint64_t lines = 0;
    for (const LogSummary& log : logs) lines += log.withoutRequest;
    return lines;
}

std::string withoutRequestLine(const std::vector<LogSummary>& logs) {
    const std::uint64_t lines = linesWithoutRequest(logs);
    return lines == 0 ? "" : "lines without a request: " + std::to_string(lines) + ", not replayed";
}

// Builds the full `where` text only to return its count.
std::uint64_t unparsedLineCount(const std::vector<LogSummary>& logs) { return unparsedLines(logs).count; }

std::string unparsedLinesLine(const std::vector<LogSummary>& logs) {
    const UnparsedLines unparsed = unparsedLines(logs);
    return unparsed.count == 0
               ? ""
               : "unparsed lines: " + std::to_string(unparsed.count) + " (" + unparsed.where + ")";
}

// Every call raises the count, but only the first kUnparsedShown numbers, five, are kept, so the
// earliest lines given are the ones shown.
void LogSummary::unparsedLine(std::uint64_t number) {
    ++unparsed;
    if (firstUnparsed.size() < kUnparsedShown) firstUnparsed.push_back(number);
}

// Empty below 1024. Otherwise the value is divided by 1024 until it is under 1024 or reaches PB.
// 13,851,000,000 bytes gives about 13,526,367 KB, then 13,209.3 MB, then "(12.9 GB)". Beyond that,
// PB values can exceed 1024.
std::string bytesInUnits(std::uint64_t bytes) {
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) return {};
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "(%.1f %s)", value, kUnits[unit]);
    return text;
}

std::string_view refererOrigin(std::string_view referer, std::string& origin) {
    const RefererHost parts = readRefererHost(referer);
    if (!parts.found) {
        // Apps name themselves with schemes of their own (android-app://com.example.app/):
        // grouped by what stands before the path, though the filter reads no host there.
        std::size_t scheme = 0;
        while (scheme < referer.size() && isSchemeByte(referer[scheme])) ++scheme;
        // Without a leading scheme run followed by "://", the Referer itself is the origin. At
        // most kKeptBytes + 1 bytes are copied, so a long one does not grow the scratch string.
        if (scheme == 0 || referer.substr(scheme, 3) != "://") {
            origin.assign(referer.substr(0, TopCounter::kKeptBytes + 1));
            return {};
        }
        // The origin runs up to the first '/', '?' or '#' after "://", or to the end when there is
        // none. All of it is lowered, scheme and name.
        const std::string_view named = referer.substr(0, referer.find_first_of("/?#", scheme + 3));
        origin.resize(named.size());
        copyLower(origin.data(), named.data(), named.size());
        return {};
    }
    // The host without user info, with what follows it in the authority (a port, a dot the
    // reading left out); written in place, so the string keeps the room it was given.
    const std::size_t hostStart = static_cast<std::size_t>(parts.host.data() - referer.data());
    // The bytes between the host and the origin's end, such as ":8080".
    const std::size_t rest = parts.originEnd - hostStart - parts.host.size();
    const std::size_t start = parts.scheme.size() + 3;
    origin.resize(start + parts.originEnd - hostStart);
    char* out = copyLower(origin.data(), parts.scheme.data(), parts.scheme.size());
    *out++ = ':';
    *out++ = '/';
    *out++ = '/';
    out = copyLower(out, parts.host.data(), parts.host.size());
    // The port part is copied as it stands, not lowered.
    if (rest > 0) std::memcpy(out, parts.host.data() + parts.host.size(), rest);
    std::string_view host(origin.data() + start, parts.host.size());
    if (host.starts_with("www.") && host.size() > 4) host.remove_prefix(4);
    // The view points into `origin`. It stays valid only until `origin` is next changed, which is
    // why callers copy it or use it before the next call.
    return host;
}

// All four top tables get the same capacity. merge relies on this when it adds tables slot for
// slot.
ReplayTally::ReplayTally(const FilterSettings& settings, std::size_t top)
    : top_(top),
      strictUrls_(tableCapacity(top)),
      origins_(tableCapacity(top)),
      urls_(tableCapacity(top)),
      own_(tableCapacity(top)) {
    // Room is reserved once, so refererOrigin's resize in count normally reuses this buffer
    // instead of allocating.
    origin_.reserve(2 * TopCounter::kKeptBytes + 8);
    for (const Text& entry : settings.authorizedReferers) {
        const std::string_view host = refererOrigin(entry.view(), origin_);
        // The host is copied into its own string here, because the view points into origin_, which
        // the next entry overwrites.
        if (!host.empty()) ownHosts_.emplace_back(host);
    }
    // Sorted and deduplicated so that ownHost can binary-search it.
    std::sort(ownHosts_.begin(), ownHosts_.end());
    ownHosts_.erase(std::unique(ownHosts_.begin(), ownHosts_.end()), ownHosts_.end());
}

// An empty host, a Referer with no http or https host, is never own traffic.
bool ReplayTally::ownHost(std::string_view host) const noexcept {
    return !host.empty() && std::binary_search(ownHosts_.begin(), ownHosts_.end(), host,
                                               [](std::string_view a, std::string_view b) { return a < b; });
}

void ReplayTally::count(std::string_view referer, std::string_view url, std::uint64_t bytes,
                        RequestOutcome outcome) {
    const auto index = static_cast<std::size_t>(outcome);
    ++requests_;
    ++outcomes_[index];
    bytes_[index] += bytes;
    // Passed requests count only in the totals. The top tables and the Referer counts hold refused
    // and redirected ones alone.
    if (outcome == RequestOutcome::Pass) return;
    urls_.add(url);
    // Requests without a Referer are listed by URL but not by origin. This is why the origin
    // list's total in printPlain subtracts withoutReferer_.
    if (referer.empty()) {
        ++withoutReferer_;
        return;
    }
    const std::string_view host = refererOrigin(referer, origin_);
    // The hash is computed once and given to both tables that take this origin.
    const std::uint64_t hash = TopCounter::hashOf(origin_);
    origins_.add(origin_, hash);
    if (ownHost(host)) {
        ++ownTraffic_;
        own_.add(origin_, hash);
    }
}

void ReplayTally::countStrictOnly(std::string_view url) {
    ++strictOnly_;
    strictUrls_.add(url);
}

// top_ and ownHosts_ are not merged: both come from the constructor, which is why the other tally
// must be built from the same settings and top.
void ReplayTally::merge(const ReplayTally& other) {
    requests_ += other.requests_;
    for (std::size_t i = 0; i < 3; ++i) {
        outcomes_[i] += other.outcomes_[i];
        bytes_[i] += other.bytes_[i];
    }
    withoutReferer_ += other.withoutReferer_;
    ownTraffic_ += other.ownTraffic_;
    for (std::size_t g = 0; g < kClientGroupCount; ++g) {
        for (std::size_t i = 0; i < 3; ++i) withoutRefererGroups_[g][i] += other.withoutRefererGroups_[g][i];
    }
    strictOnly_ += other.strictOnly_;
    signatures_.merge(other.signatures_);
    strictUrls_.merge(other.strictUrls_);
    origins_.merge(other.origins_);
    urls_.merge(other.urls_);
    own_.merge(other.own_);
    hours_.merge(other.hours_);
}

void ReplayTally::printPlain(const std::string& settingsPath, const FilterSettings& settings,
                             const std::vector<Warning>& warnings,
                             const std::vector<LogSummary>& logs) const {
    const Printer out(stdout);
    const bool reportOnly = settings.switches.reportOnly;
    out.line("settings file: " + settingsPath);
    out.line(settingsStateLine(out, settings));
    for (const Warning& warning : warnings) out.line(warningLine(out, warning));
    for (const LogSummary& log : logs) out.line(logLine(out, log));
    const std::string unweighed = secFetchSiteLine(settings, logs);
    if (!unweighed.empty()) out.line(unweighed);

    out.line("requests: " + std::to_string(requests_));
    // Colours follow the outcome index: pass green, redirect yellow, refuse red.
    const Colour colours[3] = {Colour::Green, Colour::Yellow, Colour::Red};
    std::size_t width = 1, labelWidth = 0;
    // Count column width is the widest of the three counts, at least one digit.
    for (const std::uint64_t n : outcomes_) width = std::max(width, std::to_string(n).size());
    // Labels are padded to the longest one, for example 14 for "WOULD REDIRECT" in report-only
    // mode, so the columns line up.
    for (std::size_t i = 0; i < 3; ++i)
        labelWidth = std::max(labelWidth, std::strlen(outcomeLabel(i, reportOnly)));
    for (std::size_t i = 0; i < 3; ++i) {
        std::string label = outcomeLabel(i, reportOnly);
        label.resize(labelWidth, ' ');
        const std::string units = bytesInUnits(bytes_[i]);
        out.line("  " + out.paint(label, colours[i]) + " " + padLeft(std::to_string(outcomes_[i]), width) +
                 "  " + padLeft(percent(outcomes_[i], requests_), 6) + "  " + std::to_string(bytes_[i]) +
                 " bytes sent" + (units.empty() ? "" : " " + units));
    }
    if (const std::string line = signaturesLine(settings, signatures_); !line.empty()) out.line(line);

    bool estimates = false;
    // `requests` is used only under --top 0, where a list prints just its total. `estimates`
    // collects whether any listed entry is an estimate, for the note after the three lists.
    const auto list = [&](const std::string& heading, const TopCounter& table, bool suggest,
                          std::uint64_t requests) {
        if (top_ == 0) {
            // Nothing is listed, but what the list would hold is still counted.
            if (requests > 0) out.line(heading + " " + listNoneShown(requests));
            return;
        }
        const std::vector<TopCounter::Entry> entries = table.top(top_);
        if (entries.empty()) return;
        out.line(heading);
        std::size_t countWidth = 1;
        for (const auto& entry : entries)
            countWidth = std::max(countWidth, std::to_string(entry.count).size());
        for (const auto& entry : entries) {
            estimates = estimates || entry.overcount > 0;
            std::string text = "  " + std::string(entry.overcount > 0 ? "~" : " ") +
                               padLeft(std::to_string(entry.count), countWidth) + "  " + shown(entry);
            if (entry.overcount > 0)
                text += "  (at least " + std::to_string(entry.count - entry.overcount) + ")";
            if (suggest) text += "  " + suggestion(entry);
            out.line(text);
        }
    };
    const std::string top = top_ == 0 ? "" : " (top " + std::to_string(top_) + ")";
    // Blocked means redirected plus refused, indices 1 and 2.
    const std::uint64_t blocked = outcomes_[1] + outcomes_[2];
    // Only blocked requests with a Referer reach origins_, hence the subtraction.
    list(std::string(kByOriginTitle) + top + ":", origins_, false, blocked - withoutReferer_);
    list(std::string(kByUrlTitle) + top + ":", urls_, false, blocked);
    list(std::string(kOwnTrafficTitle) + top + ": " + kOwnTrafficMeaning + ":", own_, true, ownTraffic_);
    if (estimates) out.line(kEstimatesNote);

    if (blocked > 0) out.line(withoutRefererLine(settings, withoutReferer_, blocked));
    // The client table is printed only when some group counted a request.
    if (std::any_of(withoutRefererGroups_.begin(), withoutRefererGroups_.end(),
                    [](const auto& counts) { return counts[0] + counts[1] + counts[2] > 0; })) {
        out.line(clientGroupsHeading(reportOnly) + ":");
        std::size_t nameWidth = 0;
        for (std::size_t g = 0; g < kClientGroupCount; ++g)
            nameWidth = std::max(nameWidth, std::string_view(clientGroupName(g)).size());
        for (std::size_t g = 0; g < kClientGroupCount; ++g) {
            const auto& counts = withoutRefererGroups_[g];
            const std::uint64_t all = counts[0] + counts[1] + counts[2];
            if (all == 0) continue;
            std::string name = clientGroupName(g);
            name.resize(nameWidth, ' ');
            out.line("  " + name + "  " + std::to_string(all) + ": " + std::to_string(counts[0]) + " / " +
                     std::to_string(counts[1]) + " / " + std::to_string(counts[2]) +
                     (g < kCrawlerCount && counts[1] + counts[2] > 0 ? "  (" + std::string(kCrawlerNote) + ")"
                                                                     : ""));
        }
    }
    // What strict matching would add is reported only when it is off and the policy is active.
    if (!settings.switches.strictMatching && isPolicyActive(settings)) {
        std::string text = strictMatchingLine(strictOnly_);
        if (strictOnly_ > 0 && top_ > 0) text += " (top " + std::to_string(top_) + " URLs):";
        out.line(text);
        if (top_ > 0) {
            // Unlike the three lists above, these rows are not width-aligned and do not set
            // `estimates`, so an estimate here brings no note.
            for (const TopCounter::Entry& entry : strictUrls_.top(top_)) {
                out.line("  " + std::string(entry.overcount > 0 ? "~" : " ") + std::to_string(entry.count) +
                         "  " + shown(entry));
            }
        }
    }
    // Both summary lines are printed last and only when non-empty.
    for (const std::string& line : {withoutRequestLine(logs), unparsedLinesLine(logs)}) {
        if (!line.empty()) out.line(line);
    }
}

// The whole object is built in one string and printed as a single line.
void ReplayTally::printJson(const std::string& settingsPath, const FilterSettings& settings,
                            const std::vector<Warning>& warnings, const std::vector<LogSummary>& logs) const {
    const std::uint64_t unparsed = unparsedLines(logs).count;
    const std::uint64_t withoutRequest = linesWithoutRequest(logs);
    std::string text = "{\"requests\": " + std::to_string(requests_);
    for (std::size_t i = 0; i < 3; ++i)
        text += ", \"" + std::string(kOutcomeNames[i]) + "\": " + std::to_string(outcomes_[i]);
    text += ", \"unparsed\": " + std::to_string(unparsed);
    text += ", \"without_request\": " + std::to_string(withoutRequest);
    text += ", \"bytes\": {";
    for (std::size_t i = 0; i < 3; ++i) {
        text += (i == 0 ? "\"" : ", \"") + std::string(kOutcomeNames[i]) + "\": " + std::to_string(bytes_[i]);
    }
    text += "}, \"without_referer\": " + std::to_string(withoutReferer_);
    text += ", \"settings\": " + json(settingsPath);
    text += ", \"active\": " + std::string(isPolicyActive(settings) ? "true" : "false");
    text += ", \"report_only\": " + std::string(settings.switches.reportOnly ? "true" : "false");
    text += ", \"fetch_metadata\": " + std::string(settings.switches.fetchMetadata ? "true" : "false");
    text += ", \"settings_warnings\": [";
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        text += (i == 0 ? "{\"text\": " : ", {\"text\": ") + json(warnings[i].text) +
                ", \"tag\": " + json(warnings[i].tag) + "}";
    }
    text += "]";
    text += ", \"logs\": [";
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const LogSummary& log = logs[i];
        // A log that was never read has a null format.
        text += (i == 0 ? "{" : ", {") + std::string("\"name\": ") + json(log.name) +
                ", \"format\": " + (log.format.empty() ? "null" : json(log.format)) +
                ", \"gzip\": " + (log.gzip ? "true" : "false") + ", \"lines\": " + std::to_string(log.lines) +
                ", \"requests\": " + std::to_string(log.requests) +
                ", \"unparsed\": " + std::to_string(log.unparsed) +
                ", \"sec_fetch_site\": " + (log.secFetchSite ? "true" : "false") +
                ", \"first_unparsed_lines\": [";
        for (std::size_t j = 0; j < log.firstUnparsed.size(); ++j) {
            text += (j == 0 ? "" : ", ") + std::to_string(log.firstUnparsed[j]);
        }
        text += "], \"error\": " + (log.error.empty() ? std::string("null") : json(log.error)) +
                ", \"note\": " + (log.note.empty() ? std::string("null") : json(log.note)) +
                ", \"failed\": " + (log.failed ? "true" : "false") + "}";
    }
    text += "]";
    bool estimates = false;
    const auto list = [&](const char* name, const char* key, const TopCounter& table, bool suggest) {
        text += ", \"" + std::string(name) + "\": [";
        const std::vector<TopCounter::Entry> entries = table.top(top_);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TopCounter::Entry& entry = entries[i];
            estimates = estimates || entry.overcount > 0;
            // "exact" is true when the table reports no overcount. "at_least" equals "count" in
            // that case.
            text += (i == 0 ? "{\"" : ", {\"") + std::string(key) + "\": " + json(shown(entry)) +
                    ", \"count\": " + std::to_string(entry.count) +
                    ", \"exact\": " + (entry.overcount == 0 ? "true" : "false") +
                    ", \"at_least\": " + std::to_string(entry.count - entry.overcount);
            // The suggested entry is the shown origin with "/" added, as in suggestion().
            if (suggest) text += ", \"suggested_entry\": " + json(shown(entry) + "/");
            text += "}";
        }
        text += "]";
    };
    list("referer_origins", "origin", origins_, false);
    list("urls", "url", urls_, false);
    list("own_traffic", "origin", own_, true);
    text += ", \"own_traffic_requests\": " + std::to_string(ownTraffic_);
    text += ", \"without_referer_groups\": [";
    for (std::size_t g = 0; g < kClientGroupCount; ++g) {
        const auto& counts = withoutRefererGroups_[g];
        text += (g == 0 ? "{\"group\": " : ", {\"group\": ") + json(clientGroupName(g)) +
                ", \"requests\": " + std::to_string(counts[0] + counts[1] + counts[2]);
        for (std::size_t i = 0; i < 3; ++i)
            text += ", \"" + std::string(kOutcomeNames[i]) + "\": " + std::to_string(counts[i]);
        text += "}";
    }
    text += "]";
    // Null rather than a number when strict matching is on or the policy is inactive, the cases
    // where the plain report prints no line.
    const bool strictAdds = !settings.switches.strictMatching && isPolicyActive(settings);
    text += ", \"strict_matching_adds\": " + (strictAdds ? std::to_string(strictOnly_) : std::string("null"));
    // The list is written even when strict_matching_adds is null. Unlike in the plain report, its
    // estimates also set the final "estimates" flag.
    list("strict_matching_urls", "url", strictUrls_, false);
    text += signaturesJson(settings, signatures_);
    text += ", \"estimates\": " + std::string(estimates ? "true" : "false") + "}";
    Printer(stdout).line(text);
}

}  // namespace quorvane::cli
