// tests/cli_replay_html_test.cpp -- `quorvane replay --html`: the page is well formed, loads
// nothing, escapes what the logs hold, equals the JSON report and charts every request once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "policy/settings.h"
#include "support/replay_page.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

constexpr const char* kReferers = "http://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Why `page` is not well formed, or empty: every element closed in order (but the void ones
// and those closed by "/>"), and no '<', '>' or '&' in text or attribute values but as markup
// or one of the escapes the page writes.
std::string malformation(const std::string& page) {
    static const std::vector<std::string> kVoid = {"meta", "br"};
    std::vector<std::string> open;
    std::size_t i = 0;
    while (i < page.size()) {
        const char c = page[i];
        if (c == '&') {
            static const std::regex entity("&(amp|lt|gt|quot|#39);");
            const std::string rest = page.substr(i, 6);
            std::smatch match;
            if (!std::regex_search(rest, match, entity) || match.position(0) != 0)
                return "a bare & at " + std::to_string(i) + ": " + page.substr(i, 40);
            i += static_cast<std::size_t>(match.length(0));
            continue;
        }
        if (c == '>') return "a bare > at " + std::to_string(i) + ": " + page.substr(i > 40 ? i - 40 : 0, 80);
        if (c != '<') {
            ++i;
            continue;
        }
        const std::size_t close = page.find('>', i);
        if (close == std::string::npos) return "an unclosed tag at " + std::to_string(i);
        const std::string tag = page.substr(i + 1, close - i - 1);
        if (tag.find('<') != std::string::npos) return "a < inside the tag " + tag;
        i = close + 1;
        if (tag.starts_with("!")) continue;
        if (tag.starts_with("/")) {
            if (open.empty() || open.back() != tag.substr(1))
                return "</" + tag.substr(1) + "> closes nothing open";
            open.pop_back();
            continue;
        }
        const std::string name = tag.substr(0, tag.find_first_of(" /"));
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char n) { return std::isalnum(n); }))
            return "a tag without a name: <" + tag + ">";
        if (tag.ends_with("/") || std::find(kVoid.begin(), kVoid.end(), name) != kVoid.end()) continue;
        open.push_back(name);
    }
    return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

// That the page loads nothing and runs nothing: no element that fetches or runs, no
// attribute holding an address, no style that imports (texts from the logs may say anything:
// only the markup is looked at).
void expectSelfContained(const std::string& page) {
    for (std::size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        const std::string markup = page.substr(at, page.find('>', at) + 1 - at);
        for (const char* needle : {"<script", "<link", "<img", "<iframe", "<object", "<embed", "<image",
                                   "<use", "src=", "href=", "url(", " on"})
            EXPECT_EQ(markup.find(needle), std::string::npos) << markup;
    }
    const std::string style = between(page, "<style>", "</style>");
    EXPECT_EQ(style.find("url("), std::string::npos);
    EXPECT_EQ(style.find("@import"), std::string::npos);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                        "style-src 'unsafe-inline'\">"),
              std::string::npos);
}

struct PageRun {
    ProgramRun run;
    std::string page;
};

PageRun replayToPage(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"replay", "--html", "page.html"});
    PageRun result{runQuorvane(args, dir.path()), readFile(dir.file("page.html"))};
    EXPECT_EQ(malformation(result.page), "");
    expectSelfContained(result.page);
    return result;
}

std::string ncsaLine(const std::string& stamp, const std::string& url, const std::string& referer,
                     const std::string& agent = "Mozilla/5.0") {
    return "192.0.2.1 - - [" + stamp + "] \"GET " + url + " HTTP/1.1\" 200 100 \"" + referer + "\" \"" +
           agent + "\"\n";
}

// Each fixture log with settings of each kind: the page beside the JSON report (both are
// written) equals it, and beside the text report leaves that as it is without the page.
TEST(QuorvaneReplayHtml, PageEqualsTheJsonReportItIsWrittenBeside) {
    const std::string reportOnly = std::string(kReportOnlyKey) + "=1\r\n";
    const std::string lenient = std::string(kAllowEmptyRefererKey) + "=1\r\n" + kFetchMetadataKey + "=1\r\n";
    const struct {
        const char* name;
        std::string settings;
        const char* label;  // an outcome as the page names it
    } settingsCases[] = {
        {"refusing", settingsFileBytes("http://www.example.com/", ".jpg|.png|.zip", ""), "REFUSE"},
        {"redirecting, report only",
         settingsFileBytes("http://www.example.com/", ".jpg", "/x.html") + reportOnly, "WOULD REDIRECT"},
        {"lenient, strict",
         settingsFileBytes("http://www.example.com/", ".jpg", "") + lenient + kStrictMatchingKey + "=1\r\n",
         "REFUSE"},
        {"inactive", settingsFileBytes("", ".jpg", ""), "PASS"},
    };
    for (const auto& settings : settingsCases) {
        for (const char* log : {"apache-combined.log", "apache-common.log", "apache-vhost.log",
                                "crawlers-and-escapes.log", "iis-w3c.log", "nginx-combined.log"}) {
            SCOPED_TRACE(std::string(settings.name) + ", " + log);
            const TempDir dir;
            dir.write("Quorvane.ini", settings.settings);
            const std::string path = std::string(QUORVANE_REPLAY_LOGS) + "/" + log;
            const PageRun json = replayToPage(dir, {"--json", "--top", "3", path});
            EXPECT_EQ(json.run.out, runQuorvane({"replay", "--json", "--top", "3", path}, dir.path()).out);
            expectPageEqualsJson(json.page, json.run.out);
            EXPECT_NE(json.page.find(">" + std::string(settings.label) + "<"), std::string::npos);

            const PageRun text = replayToPage(dir, {path});
            EXPECT_EQ(text.run.out, runQuorvane({"replay", path}, dir.path()).out);
            const std::size_t state = text.run.out.find("filter: ");
            EXPECT_NE(text.page.find(
                          ">" + text.run.out.substr(state, text.run.out.find('\n', state) - state) + "</p>"),
                      std::string::npos)
                << "the page's state line is the report's";
        }
    }
}

// Texts from the logs (URL, Referer, agent, the log's own name) and from the settings file's
// name reach the page only as text.
TEST(QuorvaneReplayHtml, EscapesEveryTextFromTheLogs) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    const std::string hostileUrl = "/<script>alert(1)</script>&x=\"'.jpg";
    // No address, so the report shows all of it as its origin.
    const std::string hostileReferer = "\"><img src=x onerror=alert(2)>";
    const std::string hostileOwn = "https://OURS.example/<b>&amp;";
    const std::string stamp = "01/Dec/2026:08:15:03 +0000";
    dir.write("a<i>&\".log", ncsaLine(stamp, hostileUrl, hostileReferer, "<svg onload=alert(3)>") +
                                 ncsaLine(stamp, hostileUrl, hostileOwn) +
                                 ncsaLine(stamp, "/z.jpg", "-", "\"><script>alert(4)</script>"));
    const PageRun result = replayToPage(dir, {"--json", "a<i>&\".log"});
    ASSERT_EQ(result.run.status, 0) << result.run.err;
    expectPageEqualsJson(result.page, result.run.out);
    for (const char* raw : {"<script", "<img", "<svg onload", "<i>", "<b>"})
        EXPECT_EQ(result.page.find(raw), std::string::npos) << raw;
    for (const char* shown : {"/&lt;script&gt;alert(1)&lt;/script&gt;&amp;x=&quot;&#39;.jpg",
                              "&quot;&gt;&lt;img src=x onerror=alert(2)&gt;", "add to ",
                              "https://ours.example", "log a&lt;i&gt;&amp;&quot;.log: combined, 3 lines"})
        EXPECT_NE(result.page.find(shown), std::string::npos) << shown;
}

// The chart's bars: an hour each over a short span (stamps moved to UTC by their zone, in
// any order), whole days over a long one, and never more than a week of hours' worth.
TEST(QuorvaneReplayHtml, ChartBucketsFollowTheLogsTimeSpan) {
    const std::string foreign = "http://far.example/";
    const std::string own = std::string(kReferers) + "p";
    std::string years;
    for (int year = 2020; year <= 2026; ++year)
        years += ncsaLine("15/Jun/" + std::to_string(year) + ":12:00:00 +0000", "/a.jpg", foreign);
    const struct {
        const char* name;
        std::string log;
        std::size_t bars;
        const char* first;  // the first bar's name
        const char* last;
        std::uint64_t undated;
    } cases[] = {
        {"hours, zones and order",
         ncsaLine("01/Dec/2026:23:30:00 +0800", "/a.jpg", foreign) +  // 15:30 UTC
             ncsaLine("01/Dec/2026:10:59:59 -0330", "/a.jpg", own) +  // 14:29 UTC
             ncsaLine("01/Dec/2026:17:00:00 +0000", "/a.jpg", foreign) +
             ncsaLine("02/Dec/2026:00:15:00 +0530", "/a.jpg", own),  // 18:45 on the 1st
         5, "2026-12-01 14:00", "2026-12-01 18:00", 0},
        {"W3C date and time",
         "#Fields: date time cs-uri-stem cs(Referer)\n2026-12-01 23:59:59 /a.jpg -\n"
         "2026-12-02 01:00:00 /a.jpg -\n",
         3, "2026-12-01 23:00", "2026-12-02 01:00", 0},
        {"a week of hours at most",
         ncsaLine("01/Dec/2026:00:00:00 +0000", "/a.jpg", own) +
             ncsaLine("07/Dec/2026:23:59:59 +0000", "/a.jpg", own),
         168, "2026-12-01 00:00", "2026-12-07 23:00", 0},
        {"days past a week",
         ncsaLine("10/Dec/2026:08:00:00 +0000", "/a.jpg", own) +
             ncsaLine("01/Dec/2026:00:00:00 +0000", "/a.jpg", own) +
             ncsaLine("08/Dec/2026:00:00:00 +0000", "/a.jpg", foreign),
         10, "2026-12-01", "2026-12-10", 0},
        // 2191 days: 14 in a bar, counted from the epoch's day (13 would make 169 bars).
        {"periods of days over years", years, 157, "2020-06-11", "2026-06-04", 0},
        {"stamps that cannot be read",
         ncsaLine("31/Feb/2026:10:00:00 +0000", "/a.jpg", own) +
             ncsaLine("01/Foo/2026:10:00:00 +0000", "/a.jpg", own) +
             ncsaLine("01/Dec/2026:24:00:00 +0000", "/a.jpg", own) + ncsaLine("yesterday", "/a.jpg", own) +
             ncsaLine("01/Dec/2026:10:00:00 +0000", "/a.jpg", foreign),
         1, "2026-12-01 10:00", "2026-12-01 10:00", 4},
        {"no time at all", "#Fields: cs-uri-stem cs(Referer)\n/a.jpg -\n", 0, "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
        dir.write("access.log", c.log);
        const PageRun result = replayToPage(dir, {"--json", "access.log"});
        expectPageEqualsJson(result.page, result.run.out);
        const std::vector<ChartBar> bars = chartBars(result.page);
        ASSERT_EQ(bars.size(), c.bars);
        if (!bars.empty()) {
            EXPECT_EQ(bars.front().start, c.first);
            EXPECT_EQ(bars.back().start, c.last);
            for (const ChartBar* bar : {&bars.front(), &bars.back()})
                EXPECT_GT(bar->counts[0] + bar->counts[1] + bar->counts[2], 0u) << bar->start;
        }
        std::uint64_t undated = 0;
        for (const char* outcome : {"pass", "redirect", "refuse"})
            undated +=
                std::stoull(between(result.page, "data-undated-" + std::string(outcome) + "=\"", "\""));
        EXPECT_EQ(undated, c.undated);
    }

    // The first case hour by hour: 14:00 own, 15:00 refused, 16:00 none, 17:00 refused, 18:00 own.
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", cases[0].log);
    const std::vector<ChartBar> bars = chartBars(replayToPage(dir, {"access.log"}).page);
    ASSERT_EQ(bars.size(), 5u);
    const std::uint64_t expected[5][3] = {{1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    for (std::size_t b = 0; b < 5; ++b) {
        EXPECT_EQ(std::vector<std::uint64_t>(bars[b].counts, bars[b].counts + 3),
                  std::vector<std::uint64_t>(expected[b], expected[b] + 3))
            << bars[b].start;
    }
}

// A log of several blocks, read by more than one worker, its lines shuffled over two days:
// each hour holds what the test put there.
TEST(QuorvaneReplayHtml, LogOfManyBlocksChartsEachHourOnce) {
    std::mt19937 random(24);
    std::map<int, std::array<std::uint64_t, 3>> expected;  // by hour from the start
    std::vector<std::string> lines;
    const std::string padding(200, 'x');
    for (int i = 0; i < 30000; ++i) {
        const int hour = static_cast<int>(random() % 48);
        const bool refused = random() % 3 == 0;
        char stamp[40];
        std::snprintf(stamp, sizeof stamp, "%02d/Nov/2026:%02d:%02d:00 +0000", 1 + hour / 24, hour % 24,
                      static_cast<int>(random() % 60));
        lines.push_back(ncsaLine(stamp, "/" + padding + ".jpg", refused ? "http://far.example/" : kReferers));
        ++expected[hour][refused ? 2 : 0];
    }
    std::string log;
    for (const std::string& line : lines) log += line;
    ASSERT_GT(log.size(), 4u << 20) << "several blocks of 1 MiB";
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", log);
    const PageRun result = replayToPage(dir, {"--json", "access.log"});
    expectPageEqualsJson(result.page, result.run.out);
    const std::vector<ChartBar> bars = chartBars(result.page);
    ASSERT_EQ(bars.size(), 48u);
    for (std::size_t hour = 0; hour < 48; ++hour) {
        EXPECT_EQ(bars[hour].counts[0], expected[static_cast<int>(hour)][0]) << bars[hour].start;
        EXPECT_EQ(bars[hour].counts[2], expected[static_cast<int>(hour)][2]) << bars[hour].start;
    }
}

// A page that cannot be written is the one error, with no report; nothing is left behind.
TEST(QuorvaneReplayHtml, PageThatCannotBeWrittenIsTheOneError) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", ncsaLine("01/Dec/2026:08:15:03 +0000", "/a.jpg", "-"));
    const ProgramRun run = runQuorvane({"replay", "--html", "missing/page.html", "access.log"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with("quorvane: cannot write missing/page.html: ")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

}  // namespace
}  // namespace quorvane::test
