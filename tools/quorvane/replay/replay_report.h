// tools/quorvane/replay/replay_report.h -- what a replay counts, and the report in plain text or JSON.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/replay/crawlers.h"
#include "tools/quorvane/replay/hourly_counts.h"
#include "tools/quorvane/replay/signed_requests.h"
#include "tools/quorvane/replay/top_counter.h"
#include "tools/quorvane/warning.h"

namespace quorvane::cli {

// One log as read.
struct LogSummary {
    std::string name;
    std::string format;  // "combined", "common", "vhost_combined", "W3C extended"; empty: not read
    bool gzip = false;
    std::uint64_t lines = 0;
    std::uint64_t requests = 0;
    std::uint64_t unparsed = 0;
    std::uint64_t withoutRequest = 0;          // well-formed, but no request-target ("-")
    bool secFetchSite = false;                 // it logs the Sec-Fetch-Site header (read only when weighed)
    std::vector<std::uint64_t> firstUnparsed;  // at most kUnparsedShown line numbers
    std::string error;                         // why reading stopped; empty when it did not
    std::string note;                          // what was skipped that is no error (gzip -d's way)
    bool failed = false;                       // could not be read, or is no access log
    bool notAccessLog = false;                 // mostly bytes that no text log holds

    static constexpr std::size_t kUnparsedShown = 5;
    void unparsedLine(std::uint64_t number);
};

// The counts of a replay: per outcome, the top texts of what was refused or redirected, and
// the requests whose Referer comes from an authorized entry's own host.
class ReplayTally {
public:
    ReplayTally(const FilterSettings& settings, std::size_t top);

    // One request and the outcome the decision gave it. Allocation-free once the top
    // tables' slots are filled.
    void count(std::string_view referer, std::string_view url, std::uint64_t bytes, RequestOutcome outcome);

    // A request without a Referer, counted in its client group with its outcome.
    void countWithoutReferer(std::size_t group, RequestOutcome outcome) noexcept {
        ++withoutRefererGroups_[group][static_cast<std::size_t>(outcome)];
    }

    // The hour the request was logged in (requestHour; kNoHour when unknown), for the chart.
    void countHour(std::int64_t hour, RequestOutcome outcome) {
        hours_.add(hour, static_cast<std::size_t>(outcome));
    }

    // A request that passed but that 严格匹配=1 would redirect or refuse.
    void countStrictOnly(std::string_view url);

    // Adds the counts of another tally of the same settings and size.
    void merge(const ReplayTally& other);

    // Plain text for a reader, or one JSON object; both open with `check`'s warnings on the
    // settings file.
    void printPlain(const std::string& settingsPath, const FilterSettings& settings,
                    const std::vector<Warning>& warnings, const std::vector<LogSummary>& logs) const;
    void printJson(const std::string& settingsPath, const FilterSettings& settings,
                   const std::vector<Warning>& warnings, const std::vector<LogSummary>& logs) const;

    std::uint64_t requests() const noexcept { return requests_; }

    // The signed requests, counted by judgeLoggedSignature.
    SignatureCounts& signatures() noexcept { return signatures_; }

private:
    // The page draws the same counts.
    friend bool writeHtmlReport(const std::string& file, const ReplayTally& tally,
                                const std::string& settingsPath, const FilterSettings& settings,
                                const std::vector<Warning>& warnings, const std::vector<LogSummary>& logs,
                                std::string& error);

    bool ownHost(std::string_view host) const noexcept;

    std::size_t top_;
    std::uint64_t requests_ = 0;
    std::array<std::uint64_t, 3> outcomes_{};  // by RequestOutcome
    std::array<std::uint64_t, 3> bytes_{};
    std::uint64_t withoutReferer_ = 0;  // refused or redirected without a Referer
    std::uint64_t ownTraffic_ = 0;      // refused or redirected with a Referer from an own host
    std::array<std::array<std::uint64_t, 3>, kClientGroupCount> withoutRefererGroups_{};  // by outcome
    std::uint64_t strictOnly_ = 0;  // passed, but strict matching would not pass them
    TopCounter strictUrls_;
    TopCounter origins_, urls_, own_;
    std::vector<std::string> ownHosts_;  // authorized entries' hosts, normalised, sorted
    std::string origin_;                 // scratch, reserved once
    SignatureCounts signatures_;
    HourlyCounts hours_;
};

// The report's wording, one place for each phrase: the text report and the HTML page.

// JSON's names of the outcomes, and the report's: "REDIRECT", or "WOULD REDIRECT" in report-only mode.
extern const char* const kOutcomeNames[3];
const char* outcomeLabel(std::size_t outcome, bool reportOnly) noexcept;
// "12.5%" of `whole`; 0.0% of none.
std::string percent(std::uint64_t part, std::uint64_t whole);
// A top table's text as check shows it, "..." after a cut one; the entry it suggests for own traffic.
std::string shown(const TopCounter::Entry& entry);
std::string suggestion(const TopCounter::Entry& entry);
// check's filter state, and in report-only mode that the counts are what it would do.
std::string settingsStateLine(const Printer& out, const FilterSettings& settings);
// "log NAME: " its format and lines, or why it was not read.
std::string logLine(const Printer& out, const LogSummary& log);
// The logs where Sec-Fetch-Site is weighed but was not logged; empty when there are none.
std::string secFetchSiteLine(const FilterSettings& settings, const std::vector<LogSummary>& logs);
inline constexpr const char* kByOriginTitle = "refused or redirected, by Referer origin";
inline constexpr const char* kByUrlTitle = "refused or redirected, by URL";
inline constexpr const char* kOwnTrafficTitle = "likely own traffic, refused or redirected";
inline constexpr const char* kOwnTrafficMeaning =
    "the Referer's host is an authorized entry's, up to letter case, \"www.\", scheme or port";
inline constexpr const char* kEstimatesNote =
    "~ marks an estimate: more distinct texts came than a table holds, so the count may be too "
    "high, down to the number in parentheses";
inline constexpr const char* kCrawlerNote =
    "a search engine's crawler: what it cannot fetch drops out of its results";
// What a list holds under --top 0.
std::string listNoneShown(std::uint64_t requests);
// How many of the `blocked` requests had no Referer, and the key that decides them.
std::string withoutRefererLine(const FilterSettings& settings, std::uint64_t withoutReferer,
                               std::uint64_t blocked);
std::string clientGroupsHeading(bool reportOnly);
// What 严格匹配=1 would add, where it is off.
std::string strictMatchingLine(std::uint64_t strictOnly);
std::uint64_t linesWithoutRequest(const std::vector<LogSummary>& logs);
// The lines that were not replayed: empty when there are none.
std::string withoutRequestLine(const std::vector<LogSummary>& logs);
std::uint64_t unparsedLineCount(const std::vector<LogSummary>& logs);
std::string unparsedLinesLine(const std::vector<LogSummary>& logs);

// The origin (scheme "://" host [":" port], scheme and host in lower case) of a Referer into
// `origin`; returns its host, a view into `origin` with a leading "www." dropped. The scheme
// and host are the filter's own reading (readRefererHost); a Referer that is no http or
// https address is its own origin and has no host (an empty view).
std::string_view refererOrigin(std::string_view referer, std::string& origin);

// A byte count for a reader: "(12.9 GB)" in units of 1024, empty below 1 KB.
std::string bytesInUnits(std::uint64_t bytes);

}  // namespace quorvane::cli
