// tools/quorvane/replay/html_report.cpp -- writeHtmlReport: the page, its tables and its chart.
#include "tools/quorvane/replay/html_report.h"

#include <algorithm>
#include <cstdio>

#include "tools/quorvane/check_command.h"
#include "tools/quorvane/replay/hourly_counts.h"
#include "tools/quorvane/system.h"

namespace quorvane::cli {
namespace {

// Text for an element's content or a quoted attribute.
std::string escaped(std::string_view text) {
    // Replaces all five characters, so text from settings or logs can neither open a tag nor end a
    // quoted attribute.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// The page loads nothing: styles are inline, the chart is SVG in the page, and there is no script.
constexpr const char* kHead =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
    "'unsafe-inline'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n";

// Class n right-aligns numbers and t breaks long monospace text anywhere. The outcome rows use
// kOutcomeNames as their class, and the three rules after .bad colour those names.
constexpr const char* kStyle =
    "<style>\n"
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em auto;max-width:70em;padding:0 1em;color:#222}\n"
    "h1{font-size:1.4em}h2{font-size:1.1em;margin-top:1.6em}\n"
    "table{border-collapse:collapse;margin:.4em 0}td,th{padding:.15em "
    ".7em;text-align:left;vertical-align:top}\n"
    "th{border-bottom:1px solid #999}td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "td.t{word-break:break-all;font-family:monospace}\n"
    ".warning{color:#8a5a00}.bad{color:#b00020}.pass{color:#2e7d32}.redirect{color:#a86b00}"
    ".refuse{color:#b00020}\n"
    "svg{max-width:100%;height:auto;font-size:11px}\n"
    "</style>\n";

// Fill colours of pass, redirect and refuse, in the chart and its legend.
constexpr const char* kFills[3] = {"#66bb6a", "#ffb300", "#e53935"};

// Empty text adds nothing, so callers pass lines that may be empty without checking them. The text
// is escaped here, so callers pass it raw.
void paragraph(std::string& page, const std::string& text, const char* cssClass = nullptr) {
    if (text.empty()) return;
    page += cssClass == nullptr ? "<p>" : "<p class=\"" + std::string(cssClass) + "\">";
    page += escaped(text) + "</p>\n";
}

// One bar for each bucket, refusals at the bottom where the eye starts, passes on top.
void chart(std::string& page, const HourlyCounts& hours) {
    const std::vector<HourlyCounts::Bucket> buckets = hours.buckets();
    const HourlyCounts::Counts& undated = hours.undated();
    // The undated counts per outcome are written as attributes on the section, so they stay in the
    // page even though no bar shows them.
    page += "<section id=\"chart\"";
    for (std::size_t i = 0; i < 3; ++i)
        page += " data-undated-" + std::string(kOutcomeNames[i]) + "=\"" + number(undated[i]) + "\"";
    page += ">\n";
    const bool byHour = !buckets.empty() && buckets.front().hours == 1;
    const std::int64_t width = buckets.empty() ? 0 : buckets.front().hours;
    // Bucket sizes above one hour are whole days, so width / 24 is exact: 384 hours gives "period
    // of 16 days".
    page += "<h2>Requests by " +
            std::string(byHour        ? "hour"
                        : width == 24 ? "day"
                                      : "period of " + number(width / 24) + " days") +
            " (UTC)</h2>\n";
    if (buckets.empty()) {
        page += "<p>No request had a time that could be read: nothing to draw.</p>\n";
    } else {
        // Starts at 1 so the height division below never divides by zero.
        std::uint64_t most = 1;
        for (const auto& bucket : buckets)
            most = std::max(most, bucket.counts[0] + bucket.counts[1] + bucket.counts[2]);
        // The plot is 880 by 200 units, with 60 units on the left for the axis labels. The viewBox
        // is 60 + 880 + 10 = 950 wide and 10 + 200 + 40 = 250 high.
        constexpr int kLeft = 60, kTop = 10, kPlotWidth = 880, kPlotHeight = 200;
        // With 168 buckets each bar gets about 5.24 units.
        const double barWidth = double(kPlotWidth) / double(buckets.size());
        char attributes[160];
        std::snprintf(attributes, sizeof attributes,
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %d %d\" width=\"%d\" "
                      "height=\"%d\" role=\"img\">\n",
                      kLeft + kPlotWidth + 10, kTop + kPlotHeight + 40, kLeft + kPlotWidth + 10,
                      kTop + kPlotHeight + 40);
        page += attributes;
        page += "<title>requests by outcome over time</title>\n";
        // The y axis is labelled only at its ends: the largest bucket total at the top and 0 at
        // the baseline.
        std::snprintf(attributes, sizeof attributes,
                      "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>"
                      "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">0</text>\n",
                      kLeft - 6, kTop + 10, number(most).c_str(), kLeft - 6, kTop + kPlotHeight);
        page += attributes;
        std::snprintf(attributes, sizeof attributes,
                      "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#999\"/>\n", kLeft,
                      kTop + kPlotHeight, kLeft + kPlotWidth, kTop + kPlotHeight);
        page += attributes;
        for (std::size_t b = 0; b < buckets.size(); ++b) {
            const HourlyCounts::Bucket& bucket = buckets[b];
            const std::string name = hourName(bucket.start, byHour);
            // Each bar carries its start and its three counts as data attributes, beside the
            // tooltip text.
            page += "<g class=\"bar\" data-start=\"" + name + "\"";
            for (std::size_t i = 0; i < 3; ++i)
                page += " data-" + std::string(kOutcomeNames[i]) + "=\"" + number(bucket.counts[i]) + "\"";
            // The tooltip names the bucket. For buckets of several days it adds " + N days", then
            // lists the three counts in outcome order.
            page += "><title>" + name +
                    (byHour        ? ""
                     : width == 24 ? ""
                                   : " + " + number(width / 24) + " days");
            for (std::size_t i = 0; i < 3; ++i)
                page += (i == 0 ? ": " : ", ") + number(bucket.counts[i]) + " " + kOutcomeNames[i];
            page += "</title>";
            double y = kTop + kPlotHeight;
            // Segments stack upward from the baseline in the order refuse, redirect, pass; in SVG
            // a smaller y is higher. Empty outcomes get no rectangle, and each bar is 1 unit
            // narrower than its slot to leave a gap, but never under 0.5.
            for (const std::size_t i : {2, 1, 0}) {
                if (bucket.counts[i] == 0) continue;
                const double height = double(kPlotHeight) * double(bucket.counts[i]) / double(most);
                y -= height;
                std::snprintf(attributes, sizeof attributes,
                              "<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\"/>",
                              kLeft + barWidth * double(b), y, std::max(barWidth - 1, 0.5), height,
                              kFills[i]);
                page += attributes;
            }
            page += "</g>\n";
        }
        // The first and the last bucket's names under the axis.
        std::snprintf(attributes, sizeof attributes, "<text x=\"%d\" y=\"%d\">%s</text>", kLeft,
                      kTop + kPlotHeight + 16, hourName(buckets.front().start, byHour).c_str());
        page += attributes;
        std::snprintf(attributes, sizeof attributes,
                      "<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", kLeft + kPlotWidth,
                      kTop + kPlotHeight + 16, hourName(buckets.back().start, byHour).c_str());
        page += attributes;
        // The legend's three swatches sit 140 units apart below the axis labels, in the same fill
        // colours as the bars.
        for (std::size_t i = 0; i < 3; ++i) {
            std::snprintf(attributes, sizeof attributes,
                          "<rect x=\"%d\" y=\"%d\" width=\"10\" height=\"10\" fill=\"%s\"/>"
                          "<text x=\"%d\" y=\"%d\">%s</text>\n",
                          kLeft + 140 * int(i), kTop + kPlotHeight + 26, kFills[i], kLeft + 140 * int(i) + 14,
                          kTop + kPlotHeight + 35, kOutcomeNames[i]);
            page += attributes;
        }
        page += "</svg>\n";
    }
    // Requests without a readable time are mentioned in a sentence only when there are any.
    const std::uint64_t withoutTime = undated[0] + undated[1] + undated[2];
    if (withoutTime > 0)
        paragraph(page,
                  number(withoutTime) + " requests logged without a time that could be read are not drawn.");
    page += "</section>\n";
}

}  // namespace

bool writeHtmlReport(const std::string& file, const ReplayTally& tally, const std::string& settingsPath,
                     const FilterSettings& settings, const std::vector<Warning>& warnings,
                     const std::vector<LogSummary>& logs, std::string& error) {
    // A printer with colour off, so the line helpers shared with the terminal output put no escape
    // codes into the page.
    const Printer plain(stdout, false);
    const bool reportOnly = settings.switches.reportOnly;
    std::string page = kHead;
    page += "<title>quorvane replay: " + escaped(settingsPath) + "</title>\n";
    page += kStyle;
    page += "</head><body>\n<h1>quorvane replay</h1>\n";

    page += "<section id=\"diagnosis\">\n";
    paragraph(page, "settings file: " + settingsPath);
    // An inactive policy is marked with the bad class, and so is a log that failed to read.
    paragraph(page, settingsStateLine(plain, settings), isPolicyActive(settings) ? nullptr : "bad");
    for (const Warning& warning : warnings) paragraph(page, warningLine(plain, warning), "warning");
    for (const LogSummary& log : logs) paragraph(page, logLine(plain, log), log.failed ? "bad" : nullptr);
    // secFetchSiteLine may return an empty line, which paragraph then drops.
    paragraph(page, secFetchSiteLine(settings, logs), "warning");
    page += "</section>\n";

    page +=
        "<section id=\"outcomes\">\n<h2>Outcomes</h2>\n<table>\n"
        "<tr><th>requests</th><td class=\"n\" data-json=\"requests\">" +
        number(tally.requests_) + "</td><td></td><td></td></tr>\n";
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = kOutcomeNames[i];
        // Each outcome row shows its count, its share of all requests and the bytes sent. The size
        // in units is added only from 1024 bytes up.
        page += "<tr><th class=\"" + name + "\">" + outcomeLabel(i, reportOnly) +
                "</th><td class=\"n\" data-json=\"" + name + "\">" + number(tally.outcomes_[i]) +
                "</td><td class=\"n\">" + percent(tally.outcomes_[i], tally.requests_) +
                "</td><td class=\"n\"><span data-json=\"bytes." + name + "\">" + number(tally.bytes_[i]) +
                "</span> bytes sent" + (tally.bytes_[i] < 1024 ? "" : " " + bytesInUnits(tally.bytes_[i])) +
                "</td></tr>\n";
    }
    page += "</table>\n";
    paragraph(page, signaturesLine(settings, tally.signatures_));
    page += "</section>\n";

    chart(page, tally.hours_);

    // Blocked means redirected plus refused, outcomes 1 and 2.
    const std::uint64_t blocked = tally.outcomes_[1] + tally.outcomes_[2];
    bool estimates = false;
    const auto list = [&](const char* key, const std::string& title, const char* meaning,
                          const TopCounter& table, bool suggest, std::uint64_t requests) {
        page += "<section data-list=\"" + std::string(key) + "\">\n<h2>" + escaped(title) + "</h2>\n";
        if (meaning != nullptr) paragraph(page, std::string(meaning) + ".");
        // A top of 0 shows no entries; listNoneShown then describes the list with only its request
        // total.
        const std::vector<TopCounter::Entry> entries = table.top(tally.top_);
        if (tally.top_ == 0) {
            paragraph(page, listNoneShown(requests));
        } else if (entries.empty()) {
            paragraph(page, "none");
        } else {
            page += "<table>\n<tr><th>requests</th><th>at least</th><th>text</th>" +
                    std::string(suggest ? "<th>suggested</th>" : "") + "</tr>\n";
            for (const TopCounter::Entry& entry : entries) {
                // An entry with an overcount is marked "~". Its "at least" column is count minus
                // overcount, and any such entry turns on the note printed after the lists.
                estimates = estimates || entry.overcount > 0;
                page += "<tr><td class=\"n\" data-count=\"" + number(entry.count) + "\">" +
                        (entry.overcount > 0 ? "~" : "") + number(entry.count) + "</td><td class=\"n\">" +
                        number(entry.count - entry.overcount) + "</td><td class=\"t\">" +
                        escaped(shown(entry)) + "</td>" +
                        (suggest ? "<td class=\"t\">" + escaped(suggestion(entry)) + "</td>" : "") +
                        "</tr>\n";
            }
            page += "</table>\n";
        }
        // Only the own-traffic list adds the total of likely own traffic after its table.
        if (key == std::string_view("own_traffic")) {
            page += "<p>likely own traffic: <span data-json=\"own_traffic_requests\">" +
                    number(tally.ownTraffic_) + "</span> requests</p>\n";
        }
        page += "</section>\n";
    };
    const std::string top = tally.top_ == 0 ? "" : " (top " + number(tally.top_) + ")";
    // The origins list counts only blocked requests that had a Referer, which is blocked minus
    // those without one.
    list("referer_origins", kByOriginTitle + top, nullptr, tally.origins_, false,
         blocked - tally.withoutReferer_);
    list("urls", kByUrlTitle + top, nullptr, tally.urls_, false, blocked);
    list("own_traffic", kOwnTrafficTitle + top, kOwnTrafficMeaning, tally.own_, true, tally.ownTraffic_);
    if (estimates) paragraph(page, kEstimatesNote);

    page += "<section id=\"without-referer\">\n<h2>Without a Referer</h2>\n";
    page += "<p>refused or redirected without a Referer: <span data-json=\"without_referer\">" +
            number(tally.withoutReferer_) + "</span></p>\n";
    if (blocked > 0) paragraph(page, withoutRefererLine(settings, tally.withoutReferer_, blocked));
    page += "<table>\n<caption>" + escaped(clientGroupsHeading(reportOnly)) +
            "</caption>\n<tr><th>client</th><th>requests</th>";
    for (std::size_t i = 0; i < 3; ++i) page += "<th>" + escaped(outcomeLabel(i, reportOnly)) + "</th>";
    page += "<th></th></tr>\n";
    // One row per group, empty groups included. The crawler note appears only for a crawler with
    // refused or redirected requests.
    for (std::size_t g = 0; g < kClientGroupCount; ++g) {
        const auto& counts = tally.withoutRefererGroups_[g];
        page += "<tr data-group=\"" + escaped(clientGroupName(g)) + "\"><td>" + escaped(clientGroupName(g)) +
                "</td><td class=\"n\" data-outcome=\"requests\">" +
                number(counts[0] + counts[1] + counts[2]) + "</td>";
        for (std::size_t i = 0; i < 3; ++i)
            page += "<td class=\"n\" data-outcome=\"" + std::string(kOutcomeNames[i]) + "\">" +
                    number(counts[i]) + "</td>";
        page += "<td>" + std::string(g < kCrawlerCount && counts[1] + counts[2] > 0 ? kCrawlerNote : "") +
                "</td></tr>\n";
    }
    page += "</table>\n</section>\n";

    // Shown only when strict matching is off and the filter is active; otherwise there is nothing
    // it would add.
    if (!settings.switches.strictMatching && isPolicyActive(settings)) {
        page += "<section id=\"strict-matching\">\n<h2>Strict matching</h2>\n";
        paragraph(page, strictMatchingLine(tally.strictOnly_));
        page += "<p>requests strict matching would add: <span data-json=\"strict_matching_adds\">" +
                number(tally.strictOnly_) + "</span></p>\n</section>\n";
        list("strict_matching_urls", "URLs strict matching would add" + top, nullptr, tally.strictUrls_,
             false, tally.strictOnly_);
    }

    page += "<section id=\"not-replayed\">\n<h2>Lines not replayed</h2>\n";
    page += "<p>without a request: <span data-json=\"without_request\">" + number(linesWithoutRequest(logs)) +
            "</span>; unparsed: <span data-json=\"unparsed\">" + number(unparsedLineCount(logs)) +
            "</span></p>\n";
    paragraph(page, unparsedLinesLine(logs));
    page += "</section>\n</body></html>\n";
    // The whole page is built in memory and then handed to replaceFile. Its error message is what
    // the caller receives.
    return replaceFile(file, page, error);
}

}  // namespace quorvane::cli
