// tests/cli_replay_test.cpp -- `quorvane replay`: log lines of every format decided as the
// filter decides them, the reports, and the logs' containers (gzip, standard input).
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "policy/settings.h"
#include "policy/signed_link.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// The first "key": N of a JSON report (the top-level counts come before the lists).
std::uint64_t jsonCount(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << json;
        return UINT64_MAX;
    }
    return std::stoull(json.substr(at + key.size() + 4));
}

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_REPLAY_LOGS) + "/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

struct Counts {
    std::uint64_t pass, redirect, refuse, unparsed, withoutRequest;
    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "{pass " << c.pass << ", redirect " << c.redirect << ", refuse " << c.refuse
               << ", unparsed " << c.unparsed << ", without request " << c.withoutRequest << "}";
}

Counts countsOf(const std::string& json) {
    return {jsonCount(json, "pass"), jsonCount(json, "redirect"), jsonCount(json, "refuse"),
            jsonCount(json, "unparsed"), jsonCount(json, "without_request")};
}

const Counts kPass{1, 0, 0, 0, 0}, kRefuse{0, 0, 1, 0, 0}, kUnparsed{0, 0, 0, 1, 0},
    kNoRequest{0, 0, 0, 0, 1};

// Settings of the line tables: one authorized site, two protected suffixes, refusal.
constexpr const char* kReferers = "http://ours.example/";
constexpr const char* kSuffixes = ".jpg|.zip";

std::string combined(const std::string& request, const std::string& referer) {
    return "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"" + request + "\" 200 512 \"" + referer +
           "\" \"Mozilla/5.0\"";
}

struct LineCase {
    const char* name;
    std::string log;  // the whole file
    Counts counts;
    std::string url;  // when set: the URL as the report lists it
};

std::vector<LineCase> ncsaCases() {
    const std::string far = "https://far.example/page";
    const std::string longUrl = "/" + std::string(64 * 1024, 'a') + ".jpg";
    return {
        {"combined, foreign Referer, protected URL", combined("GET /a.jpg HTTP/1.1", far) + "\n", kRefuse,
         "/a.jpg"},
        {"combined, authorized Referer in another case",
         combined("GET /a.jpg HTTP/1.1", "HTTP://OURS.example/x") + "\n", kPass, ""},
        {"combined, no Referer", combined("GET /a.jpg HTTP/1.1", "-") + "\n", kRefuse, "/a.jpg"},
        {"a Referer that is a lone blank is not none", combined("GET /a.txt HTTP/1.1", " ") + "\n", kPass,
         ""},
        {"query string stays part of the URL", combined("GET /a.jpg?x=1 HTTP/1.1", far) + "\n", kPass, ""},
        {"unprotected URL", combined("GET /index.html HTTP/1.1", far) + "\n", kPass, ""},
        {"common format has no Referer",
         "192.0.2.1 - frank [01/Dec/2026:10:00:00 +0000] \"GET /a.zip HTTP/1.0\" 200 2326\n", kRefuse,
         "/a.zip"},
        {"vhost_combined",
         "ours.example:443 192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 5 "
         "\"http://ours.example/\" \"ua\"\n",
         kPass, ""},
        {"fields after the user agent are ignored",
         combined("GET /a.jpg HTTP/1.1", far) + " 1234 ours.example\n", kRefuse, "/a.jpg"},
        {"HTTP/0.9 request line without protocol", combined("GET /a.jpg", far) + "\n", kRefuse, "/a.jpg"},
        {"absolute-form target as logged", combined("GET http://ours.example/a.jpg HTTP/1.1", far) + "\n",
         kRefuse, "http://ours.example/a.jpg"},
        {"\\xNN escapes undone before deciding", combined("GET /a.jp\\x67 HTTP/1.1", far) + "\n", kRefuse,
         "/a.jpg"},
        {"escaped quote and backslash in the URL", combined("GET /a\\\"b\\\\c.jpg HTTP/1.1", far) + "\n",
         kRefuse, "/a\\\"b\\\\\\\\c.jpg"},
        {"escaped Referer that is authorized",
         combined("GET /a.jpg HTTP/1.1", "http://ours.example\\x2Fx") + "\n", kPass, ""},
        {"escape that ends the Referer field",
         combined("GET /a.jpg HTTP/1.1", "http://ours.example\\x2F") + "\n", kPass, ""},
        {"escaped backslash before the closing quote",
         combined("GET /a.jpg HTTP/1.1", "https://far.example/x\\\\") + "\n", kRefuse, "/a.jpg"},
        {"escaped backslash ends the request", combined("GET /a.jpg\\\\", far) + "\n", kPass, ""},
        {"request target that holds a blank", combined("GET /my photo.jpg HTTP/1.1", far) + "\n", kRefuse,
         "/my photo.jpg"},
        {"nginx \\x22 inside the Referer",
         combined("GET /a.jpg HTTP/1.1", "https://far.example/?q=\\x22a\\x22") + "\n", kRefuse, "/a.jpg"},
        {"raw quote inside the request line of an old server", combined("GET /a\"b.jpg HTTP/1.1", far) + "\n",
         kRefuse, "/a\\\"b.jpg"},
        {"bytes 80..FF as they stand",
         combined("GET /\x80\xFF\xA1.jpg HTTP/1.1", "http://\xFE\xFE.example/") + "\n", kRefuse,
         "/€\\\\xFF\\\\xA1.jpg"},
        {"a zero byte ends the URL as the filter reads it",
         combined("GET /a.jpg\\x00.txt HTTP/1.1", far) + "\n", kRefuse, "/a.jpg"},
        {"a raw zero byte ends the URL too",
         combined(std::string("GET /a.jpg\0.txt HTTP/1.1", 24), far) + "\n", kRefuse, "/a.jpg"},
        {"CRLF line end", combined("GET /a.jpg HTTP/1.1", far) + "\r\n", kRefuse, "/a.jpg"},
        {"last line without a line end", combined("GET /a.jpg HTTP/1.1", far), kRefuse, "/a.jpg"},
        {"64 KB URL", combined("GET " + longUrl + " HTTP/1.1", far) + "\n", kRefuse, ""},
        {"a line longer than the longest read",
         combined("GET /" + std::string(600 * 1024, 'b') + ".jpg HTTP/1.1", far) + "\n", kUnparsed, ""},
        {"the line after a line longer than the longest read",
         combined("GET /" + std::string(600 * 1024, 'b') + ".jpg HTTP/1.1", far) + "\n" +
             combined("GET /c.zip HTTP/1.1", far) + "\n",
         {0, 0, 1, 1, 0},
         "/c.zip"},
        {"the line after a line longer than a whole block",
         combined("GET /" + std::string(1536 * 1024, 'b') + ".jpg HTTP/1.1", far) + "\n" +
             combined("GET /c.zip HTTP/1.1", far) + "\n",
         {0, 0, 1, 1, 0},
         "/c.zip"},
        {"truncated last line", combined("GET /a.jpg HTTP/1.1", far).substr(0, 60), kUnparsed, ""},
        {"unbalanced quote in the request",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1 200 5 \"-\" \"ua\n", kUnparsed,
         ""},
        {"unbalanced quote in the Referer",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 5 \"http://x\n", kUnparsed,
         ""},
        {"no time stamp", "192.0.2.1 - - \"GET /a.jpg HTTP/1.1\" 200 5 \"-\" \"ua\"\n", kUnparsed, ""},
        {"size of 19 digits",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 9999999999999999999 \"-\" "
         "\"ua\"\n",
         kRefuse, "/a.jpg"},
        {"size of 20 digits",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 10000000000000000000 \"-\" "
         "\"ua\"\n",
         kUnparsed, ""},
        {"size that is no number",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 12x \"-\" \"ua\"\n",
         kUnparsed, ""},
        {"empty line", "\n", kUnparsed, ""},
        {"request \"-\" of a closed connection", combined("-", "-") + "\n", kNoRequest, ""},
        {"TLS bytes on a plain port", combined("\\x16\\x03\\x01\\x02\\x00", "-") + "\n", kNoRequest, ""},
    };
}

std::vector<LineCase> w3cCases() {
    const std::string fields =
        "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
        "#Fields: date time cs-method cs-uri-stem cs-uri-query sc-status sc-bytes cs(Referer) "
        "cs(User-Agent)\n";
    return {
        {"foreign Referer",
         fields + "2026-12-01 00:00:01 GET /a.jpg - 200 5 https://far.example/ Mozilla/5.0\n", kRefuse,
         "/a.jpg"},
        {"authorized Referer",
         fields + "2026-12-01 00:00:01 GET /a.jpg - 200 5 http://ours.example/x Mozilla/5.0\n", kPass, ""},
        {"no Referer", fields + "2026-12-01 00:00:01 GET /a.jpg - 200 5 - Mozilla/5.0\n", kRefuse, "/a.jpg"},
        {"query joined with ?", fields + "2026-12-01 00:00:01 GET /get.aspx f=a.zip 200 5 - -\n", kRefuse,
         "/get.aspx?f=a.zip"},
        {"+ in the Referer is a blank",
         fields + "2026-12-01 00:00:01 GET /a.jpg - 200 5 http://ours.example/my+page -\n", kPass, ""},
        {"\\xNN is no escape in W3C logs", fields + "2026-12-01 00:00:01 GET /a.jp\\x67 - 200 5 - -\n", kPass,
         ""},
        {"#Fields changes mid-file",
         fields + "#Fields: cs(Referer) cs-uri-stem\nhttps://far.example/ /a.zip\n", kRefuse, "/a.zip"},
        {"CRLF line ends", "#Fields: cs-uri-stem cs(Referer)\r\n/a.jpg https://far.example/\r\n", kRefuse,
         "/a.jpg"},
        {"UTF-8 byte-order mark before the first directive",
         "\xEF\xBB\xBF#Fields: cs-uri-stem cs(Referer)\n/a.jpg https://far.example/\n", kRefuse, "/a.jpg"},
        {"line before any #Fields", "#Software: IIS\n/a.jpg https://far.example/\n", kUnparsed, ""},
        {"fewer fields than named", fields + "2026-12-01 00:00:01 GET /a.jpg\n", kUnparsed, ""},
        {"stem \"-\"", fields + "2026-12-01 00:00:01 GET - - 400 5 - -\n", kNoRequest, ""},
    };
}

void replayLines(const std::vector<LineCase>& cases) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("access.log", c.log);
        const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        EXPECT_EQ(countsOf(run.out), c.counts) << run.out;
        EXPECT_EQ(run.status, c.counts.pass + c.counts.redirect + c.counts.refuse == 0 ? 1 : 0);
        if (!c.url.empty()) {
            EXPECT_NE(run.out.find("{\"url\": \"" + c.url + "\""), std::string::npos) << run.out;
        }
    }
}

TEST(QuorvaneReplay, NcsaLinesGiveTheFilterOutcome) { replayLines(ncsaCases()); }

TEST(QuorvaneReplay, W3cLinesGiveTheFilterOutcome) { replayLines(w3cCases()); }

TEST(QuorvaneReplay, RedirectTargetCountsRedirects) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, "/nolink.html"));
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "https://far.example/") + "\n");
    const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
    EXPECT_EQ(countsOf(run.out), (Counts{0, 1, 0, 0, 0})) << run.out;
}

// The settings' switches take part exactly as in the filter's decision; report-only mode
// counts what the filter would report.
TEST(QuorvaneReplay, SwitchesOfTheSettingsApply) {
    struct SwitchCase {
        const char* name;
        const char* key;  // code page 936, set to 1
        Counts counts;
    };
    const std::vector<SwitchCase> cases = {
        {"none", nullptr, {2, 0, 2, 0, 0}},
        {"allow empty Referer", kAllowEmptyRefererKey, {3, 0, 1, 0, 0}},
        {"strict matching", kStrictMatchingKey, {1, 0, 3, 0, 0}},
        {"report only", kReportOnlyKey, {2, 0, 2, 0, 0}},
    };
    const TempDir dir;
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "-") + "\n" +
                                combined("GET /a.jpg HTTP/1.1", "https://far.example/") + "\n" +
                                combined("GET /a.jp%67 HTTP/1.1", "https://far.example/") + "\n" +
                                combined("GET /a.jpg HTTP/1.1", "http://ours.example/") + "\n");
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string settings = settingsFileBytes(kReferers, kSuffixes, "");
        if (c.key != nullptr) settings += std::string(c.key) + "=1\r\n";
        dir.write("Quorvane.ini", settings);
        const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        EXPECT_EQ(countsOf(run.out), c.counts) << run.out;
        EXPECT_NE(
            run.out.find(std::string("\"report_only\": ") + (c.key == kReportOnlyKey ? "true" : "false")),
            std::string::npos);
    }
}

// 浏览器来源=1 (with 允许空来路=1 and a domain, as the owners who need it set them): each
// request decided with the Sec-Fetch-Site its log holds, and without it where none is held.
TEST(QuorvaneReplay, WeighsSecFetchSiteWhereTheLogHoldsIt) {
    const auto site = [](const std::string& line, const std::string& value) {
        return line + " \"" + value + "\"\n";
    };
    const std::string w3c = "#Fields: date cs-uri-stem cs(Referer) cs(Sec-Fetch-Site)\n";
    struct SiteCase {
        const char* name;
        std::string log;
        bool weighed;  // 浏览器来源=1; else only 允许空来路=1 and the domain
        Counts counts;
        bool held;  // the log's "sec_fetch_site"
    };
    const SiteCase cases[] = {
        {"cross-site without a Referer", site(combined("GET /a.jpg HTTP/1.1", "-"), "cross-site"), true,
         kRefuse, true},
        {"cross-site with the domain's Referer",
         site(combined("GET /a.jpg HTTP/1.1", "https://www.example.com/"), "cross-site"), true, kPass, true},
        {"same-site with a foreign Referer",
         site(combined("GET /a.jpg HTTP/1.1", "https://far.example/"), "same-site"), true, kPass, true},
        {"none sets a foreign Referer aside",
         site(combined("GET /a.jpg HTTP/1.1", "https://far.example/"), "none"), true, kPass, true},
        {"\"-\" is no header", site(combined("GET /a.jpg HTTP/1.1", "-"), "-"), true, kPass, true},
        {"a user agent with an escaped quote",
         "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 512 \"-\" \"a \\\" b\" "
         "\"cross-site\"\n",
         true, kRefuse, true},
        {"combined without the field", combined("GET /a.jpg HTTP/1.1", "-") + "\n", true, kPass, false},
        {"IIS field cs(Sec-Fetch-Site)", w3c + "2026-12-01 /a.jpg - cross-site\n", true, kRefuse, true},
        {"IIS field, \"-\"", w3c + "2026-12-01 /a.jpg - -\n", true, kPass, true},
        {"switch off: the field is not read", site(combined("GET /a.jpg HTTP/1.1", "-"), "cross-site"), false,
         kPass, false},
    };
    const TempDir dir;
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", settingsFileBytes("", kSuffixes, "") + kAuthorizedDomainsKey +
                                      "=example.com\r\n" + kAllowEmptyRefererKey + "=1\r\n" +
                                      (c.weighed ? std::string(kFetchMetadataKey) + "=1\r\n" : ""));
        dir.write("access.log", c.log);
        const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        EXPECT_EQ(countsOf(run.out), c.counts) << run.out;
        EXPECT_NE(run.out.find(std::string("\"sec_fetch_site\": ") + (c.held ? "true" : "false")),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(std::string("\"fetch_metadata\": ") + (c.weighed ? "true" : "false")),
                  std::string::npos)
            << run.out;
    }
}

TEST(QuorvaneReplay, NamesOnceTheLogsWhereTheSwitchCouldNotBeReplayed) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, "") + kFetchMetadataKey + "=1\r\n");
    const std::string line = combined("GET /a.jpg HTTP/1.1", "https://far.example/");
    dir.write("with.log", line + " \"cross-site\"\n");
    dir.write("a.log", line + "\n" + line + "\n");
    dir.write("b.log", "#Fields: cs-uri-stem cs(Referer)\n/a.jpg -\n");
    const ProgramRun run = runQuorvane({"replay", "with.log", "a.log", "b.log"}, dir.path());
    EXPECT_EQ(run.status, 0);
    const std::size_t said = run.out.find("could not be replayed");
    EXPECT_EQ(run.out.find("could not be replayed", said + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("浏览器来源 (browser's Sec-Fetch-Site) is on, but a.log, b.log logged no "
                           "Sec-Fetch-Site, so it could not be replayed there"),
              std::string::npos)
        << run.out;

    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    EXPECT_EQ(runQuorvane({"replay", "a.log"}, dir.path()).out.find("could not be replayed"),
              std::string::npos);
}

TEST(QuorvaneReplay, W3cLogWithoutRefererFieldNamesTheFieldToTurnOn) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("u_ex261201.log",
              "#Version: 1.0\n#Fields: date time cs-uri-stem sc-status\n2026-12-01 00:00:01 /a.jpg 200\n");
    const ProgramRun run = runProgram({QUORVANE_CLI, "replay", "--json", "u_ex261201.log"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quorvane: u_ex261201.log: line 2: the #Fields directive has no cs(Referer): turn on the "
              "\"Referer\" field (cs(Referer)) in the site's IIS logging fields\n");
    EXPECT_EQ(jsonCount(run.out, "requests"), 0u);
}

// IIS logs a blank inside a value as "+": an authorized prefix with a blank matches only
// when the "+" is read back as one.
TEST(QuorvaneReplay, W3cPlusInTheRefererIsABlank) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://ours.example/my page/", kSuffixes, ""));
    dir.write("u_ex.log",
              "#Fields: cs-uri-stem cs(Referer)\n/a.jpg http://ours.example/my+page/x\n"
              "/b.jpg http://ours.example/my%20page/x\n");
    const ProgramRun run = runQuorvane({"replay", "--json", "u_ex.log"}, dir.path());
    EXPECT_EQ(countsOf(run.out), (Counts{1, 0, 1, 0, 0})) << run.out;
    EXPECT_NE(run.out.find("{\"url\": \"/b.jpg\""), std::string::npos) << run.out;
}

// Where a log is long or starts badly: the first line that parses names the format, and an
// unparsed line is numbered in the whole file, not in the block it was read in.
TEST(QuorvaneReplay, FormatAndLineNumbersHoldPastTheFirstLineAndBlock) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    const std::string common = "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.zip HTTP/1.0\" 200 5\n";
    dir.write("garbage-first.log", "\x01 not a log line\n" + common + common);
    const ProgramRun first = runQuorvane({"replay", "--json", "garbage-first.log"}, dir.path());
    EXPECT_NE(first.out.find("\"format\": \"common\""), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("\"first_unparsed_lines\": [1]"), std::string::npos) << first.out;

    std::string log;
    const std::size_t lines = 3 * (1u << 20) / common.size();  // three blocks' worth
    for (std::size_t i = 0; i < lines; ++i) log += common;
    dir.write("long.log", log + "unparsed\n" + common + "unparsed too\n");
    const ProgramRun run = runQuorvane({"replay", "--json", "long.log"}, dir.path());
    EXPECT_NE(run.out.find("\"first_unparsed_lines\": [" + std::to_string(lines + 1) + ", " +
                           std::to_string(lines + 3) + "]"),
              std::string::npos)
        << run.out.substr(0, 800);
}

// Workers take a log's blocks in whatever order they finish them: the report, line numbers
// included, is the same with one worker as with several. The texts are few enough that
// every table stays exact.
TEST(QuorvaneReplay, ReportDoesNotDependOnTheNumberOfWorkers) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/", ".jpg|.png", ""));
    const char* const agents[] = {"Mozilla/5.0 (compatible; Googlebot-Image/1.0)",
                                  "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Firefox/120.0", "curl/8.5.0"};
    std::string log;
    std::vector<std::uint64_t> unparsed;
    for (std::uint64_t i = 0; log.size() < 4 * (1u << 20); ++i) {
        if (i >= 6000 && i % 3001 == 0) {  // none in the first block
            log += "not a log line\n";
            unparsed.push_back(i + 1);
            continue;
        }
        const std::string referer = i % 3 == 0   ? "-"
                                    : i % 3 == 1 ? "http://site" + std::to_string(i % 50) + ".example/page"
                                                 : "http://www.example.com/";
        const std::string url = "/img/" + std::to_string(i % 300) + (i % 7 == 0 ? ".jpg?w=300" : ".jpg");
        log += "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"" + std::string(i % 11 == 0 ? "HEAD" : "GET") +
               " " + url + " HTTP/1.1\" 200 " + std::to_string(i % 1000) + " \"" + referer + "\" \"" +
               agents[i % 5 % 3] + "\"\n";
    }
    dir.write("access.log", log);
    ASSERT_GT(unparsed.size(), 5u);

    const ProgramRun several = runQuorvane({"replay", "--json", "access.log"}, dir.path());
    EXPECT_EQ(several.status, 0);
    EXPECT_NE(several.out.find("\"estimates\": false"), std::string::npos) << several.out;
    std::string first = "\"first_unparsed_lines\": [";
    for (std::size_t i = 0; i < 5; ++i) first += (i == 0 ? "" : ", ") + std::to_string(unparsed[i]);
    EXPECT_NE(several.out.find(first + "]"), std::string::npos) << several.out;
    EXPECT_EQ(jsonCount(several.out, "unparsed"), unparsed.size());

    const ProgramRun one = runProgram(
        {"/usr/bin/taskset", "-c", "0", QUORVANE_CLI, "replay", "--json", "access.log"}, dir.path());
    if (one.status != 0 && one.out.empty()) GTEST_SKIP() << "cannot run on one processor: " << one.err;
    EXPECT_EQ(one.out, several.out);
}

struct FixtureCase {
    const char* file;
    const char* format;
    std::uint64_t lines, requests;
    Counts counts;
    std::uint64_t refusedBytes, withoutReferer;
};

// Small logs as servers write them; the settings authorize the site over http and https.
TEST(QuorvaneReplay, FixtureOfEachFormatGivesItsTotals) {
    const std::vector<FixtureCase> cases = {
        {"apache-combined.log", "combined", 12, 10, {5, 0, 5, 0, 2}, 321813, 1},
        {"nginx-combined.log", "combined", 6, 6, {3, 0, 3, 0, 0}, 125721, 0},
        {"apache-vhost.log", "vhost_combined", 4, 4, {2, 0, 2, 0, 0}, 106560, 0},
        {"apache-common.log", "common", 4, 4, {1, 0, 3, 0, 0}, 93735, 3},
        {"iis-w3c.log", "W3C extended", 14, 6, {3, 0, 3, 0, 0}, 154773, 1},
    };
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/|https://www.example.com/",
                                                ".jpg|.png|.gif|.zip", ""));
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run =
            runQuorvane({"replay", "--json", std::string(QUORVANE_REPLAY_LOGS) + "/" + c.file}, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(countsOf(run.out), c.counts) << run.out;
        EXPECT_EQ(jsonCount(run.out, "requests"), c.requests);
        EXPECT_EQ(jsonCount(run.out, "lines"), c.lines);
        EXPECT_EQ(jsonCount(run.out, "refuse"), c.counts.refuse);
        EXPECT_NE(run.out.find("\"refuse\": " + std::to_string(c.refusedBytes) + "}"), std::string::npos)
            << run.out;
        EXPECT_EQ(jsonCount(run.out, "without_referer"), c.withoutReferer);
        EXPECT_NE(run.out.find(std::string("\"format\": \"") + c.format + "\""), std::string::npos)
            << run.out;
    }
}

TEST(QuorvaneReplay, PlainReportNamesOwnTrafficTheEmptyRefererKeyAndUnparsedLines) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/|https://www.example.com/",
                                                ".jpg|.png|.gif|.zip", ""));
    std::string log = readFixture("apache-combined.log");
    log.insert(log.find('\n') + 1, "not a log line\n");
    dir.write("access.log", log + "\x01\x02 garbage\n");
    const ProgramRun run = runQuorvane({"replay", "--top", "2", "access.log"}, dir.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.out,
        "settings file: Quorvane.ini\n"
        "filter: active\n"
        "log access.log: combined, 14 lines\n"
        "requests: 10\n"
        "  PASS     5   50.0%  121338 bytes sent (118.5 KB)\n"
        "  REDIRECT 0    0.0%  0 bytes sent\n"
        "  REFUSE   5   50.0%  321813 bytes sent (314.3 KB)\n"
        "refused or redirected, by Referer origin (top 2):\n"
        "   2  http://forum.hotlinker.example\n"
        "   1  https://example.com\n"
        "refused or redirected, by URL (top 2):\n"
        "   4  /img/photo.jpg\n"
        "   1  /img/garden.jpg\n"
        "likely own traffic, refused or redirected (top 2): the Referer's host is an authorized "
        "entry's, up to "
        "letter case, \"www.\", scheme or port:\n"
        "   1  https://example.com  add to 授权来路: https://example.com/\n"
        "without a Referer: 1 of 5 refused or redirected (20.0%); 允许空来路=1 in [设置] lets requests "
        "without a Referer pass\n"
        "requests without a Referer, by client (passed / redirected / refused):\n"
        "  others         2: 1 / 0 / 1\n"
        "严格匹配 (strict matching) is off: with 严格匹配=1, 1 request that passed would be redirected or "
        "refused (top 2 URLs):\n"
        "   1  /files/sample.zip?dl=1\n"
        "lines without a request: 2, not replayed\n"
        "unparsed lines: 2 (access.log: lines 2, 14)\n");
}

TEST(QuorvaneReplay, JsonIsOneObjectOfTheDocumentedShape) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "https://far.example/p") + "\n" +
                                combined("GET /b.jpg HTTP/1.1", "https://OURS.example:8443/") + "\nx\n");
    const ProgramRun run = runQuorvane({"replay", "--json", "--top", "1", "access.log"}, dir.path());
    EXPECT_EQ(
        run.out,
        "{\"requests\": 2, \"pass\": 0, \"redirect\": 0, \"refuse\": 2, \"unparsed\": 1, "
        "\"without_request\": 0, "
        "\"bytes\": {\"pass\": 0, \"redirect\": 0, \"refuse\": 1024}, \"without_referer\": 0, "
        "\"settings\": \"Quorvane.ini\", \"active\": true, \"report_only\": false, \"fetch_metadata\": "
        "false, \"settings_warnings\": [{\"text\": \"授权来路 entry 1 [http://ours.example/] lists "
        "ours.example "
        "for http:// but not for https://: its pages served over https:// match no entry\", \"tag\": "
        "\"scheme-pair\"}], "
        "\"logs\": [{\"name\": \"access.log\", \"format\": \"combined\", \"gzip\": false, \"lines\": 3, "
        "\"requests\": 2, \"unparsed\": 1, \"sec_fetch_site\": false, \"first_unparsed_lines\": [3], "
        "\"error\": null, \"note\": null, \"failed\": false}], "
        "\"referer_origins\": [{\"origin\": \"https://far.example\", \"count\": 1, \"exact\": true, "
        "\"at_least\": 1}], "
        "\"urls\": [{\"url\": \"/a.jpg\", \"count\": 1, \"exact\": true, \"at_least\": 1}], "
        "\"own_traffic\": [{\"origin\": \"https://ours.example:8443\", \"count\": 1, \"exact\": true, "
        "\"at_least\": 1, \"suggested_entry\": \"https://ours.example:8443/\"}], \"own_traffic_requests\": "
        "1, \"without_referer_groups\": [{\"group\": \"Google\", \"requests\": 0, \"pass\": 0, \"redirect\": "
        "0, \"refuse\": 0}, {\"group\": \"Bing\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": "
        "0}, {\"group\": \"Baidu\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, "
        "{\"group\": \"Sogou\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": "
        "\"360\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": "
        "\"Shenma/Yisou\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": "
        "\"Bytedance\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": "
        "\"Yandex\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": \"HEAD "
        "requests\", \"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}, {\"group\": \"others\", "
        "\"requests\": 0, \"pass\": 0, \"redirect\": 0, \"refuse\": 0}], "
        "\"strict_matching_adds\": 0, \"strict_matching_urls\": [], \"estimates\": false}\n");
}

TEST(QuorvaneReplay, RefererOriginsAreSchemeHostAndPortWithLettersInLowerCase) {
    struct OriginCase {
        const char* referer;
        const char* origin;
    };
    const OriginCase cases[] = {
        {"HTTPS://WWW.FAR.EXAMPLE/Path", "https://www.far.example"},
        {"http://User:Secret@Img.Far.Example:8080/a?b", "http://img.far.example:8080"},
        {"http://ABCDEFGH/", "http://abcdefgh"},
        {"http://ABCDEFGHIJKLMNOP?q", "http://abcdefghijklmnop"},
        {"http://\xC9\xE8XYZ.Example.CN#top", "http://设xyz.example.cn"},  // the report is UTF-8
        {"Android-App://Com.Example.App/x", "android-app://com.example.app"},
        {"Not-A-URL", "Not-A-URL"},
    };
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.referer);
        dir.write("access.log", combined("GET /a.jpg HTTP/1.1", c.referer) + "\n");
        const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        EXPECT_NE(run.out.find(std::string("\"referer_origins\": [{\"origin\": \"") + c.origin + "\", "),
                  std::string::npos)
            << run.out;
    }
}

// More distinct URLs than a table holds: the frequent one stays exact, the rest are estimates.
TEST(QuorvaneReplay, FullTopTablesMarkTheirEstimates) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    std::string log;
    for (int i = 0; i < 30000; ++i) {
        log += combined("GET /" + std::to_string(i) + ".jpg HTTP/1.1", "https://far.example/") + "\n";
        if (i % 3 == 0) log += combined("GET /hot.jpg HTTP/1.1", "https://far.example/") + "\n";
    }
    dir.write("access.log", log);
    const ProgramRun run = runQuorvane({"replay", "--json", "--top", "2", "access.log"}, dir.path());
    EXPECT_EQ(jsonCount(run.out, "refuse"), 40000u);
    EXPECT_NE(run.out.find("\"urls\": [{\"url\": \"/hot.jpg\", \"count\": 10000, \"exact\": true"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"exact\": false"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"estimates\": true"), std::string::npos);
    EXPECT_NE(run.out.find("\"origin\": \"https://far.example\", \"count\": 40000, \"exact\": true"),
              std::string::npos);
}

// Through /bin/sh, for gzip and a pipe into standard input.
ProgramRun shell(const std::string& command, const std::string& directory) {
    return runProgram({"/bin/sh", "-c", command}, directory);
}

TEST(QuorvaneReplay, ReadsGzipByContentAndStandardInput) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/|https://www.example.com/",
                                                ".jpg|.png|.gif|.zip", ""));
    const std::string fixture = std::string(QUORVANE_REPLAY_LOGS) + "/apache-combined.log";
    const std::string cli = QUORVANE_CLI;
    // Two gzip members, as logrotate's appends make them; the name says nothing.
    ASSERT_EQ(shell("gzip -c " + fixture + " > rotated.1 && gzip -c " + fixture + " >> rotated.1", dir.path())
                  .status,
              0);
    struct StreamCase {
        const char* name;
        std::string command;
        std::uint64_t requests;
        const char* gzip;
    };
    const std::vector<StreamCase> cases = {
        {"gzip file", cli + " replay --json rotated.1", 20, "true"},
        {"plain standard input", "cat " + fixture + " | " + cli + " replay --json -", 10, "false"},
        {"gzip standard input", "gzip -c " + fixture + " | " + cli + " replay --json -", 10, "true"},
        {"gzip standard input whose first byte comes alone",
         "(printf '\\037'; sleep 0.3; gzip -c " + fixture + " | tail -c +2) | " + cli + " replay --json -",
         10, "true"},
        {"standard input among files",
         "cat " + fixture + " | " + cli + " replay --json rotated.1 - " + fixture, 40, "true"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = shell(c.command, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(jsonCount(run.out, "requests"), c.requests) << run.out;
        EXPECT_NE(run.out.find(std::string("\"gzip\": ") + c.gzip), std::string::npos) << run.out;
    }
    const ProgramRun stdinName = shell("cat " + fixture + " | " + cli + " replay -", dir.path());
    EXPECT_NE(stdinName.out.find("log standard input: combined, 12 lines\n"), std::string::npos)
        << stdinName.out;
}

// A damaged gzip log keeps every line inflated before the damage: gzip -dc | wc -l, an
// independent inflater, says how many there are. The log spans several 1 MiB chunks, so a
// cut lands in the middle of one.
TEST(QuorvaneReplay, DamagedGzipLosesNoLineInflatedBeforeTheDamage) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    std::string log;
    for (int i = 0; i < 40000; ++i) {
        log += combined("GET /photos/" + std::to_string(i * 7919 % 100003) + ".jpg HTTP/1.1",
                        "https://site" + std::to_string(i % 977) + ".example/page") +
               "\n";
    }
    dir.write("access.log", log);
    ASSERT_EQ(shell("gzip -c access.log > whole.gz", dir.path()).status, 0);
    const std::uint64_t size = std::filesystem::file_size(dir.file("whole.gz"));
    const std::string cli = QUORVANE_CLI;
    const auto gzipLines = [&](const std::string& file) {
        return std::stoull(shell("gzip -dc " + file + " 2>/dev/null | wc -l", dir.path()).out);
    };
    for (const std::uint64_t cut : {size / 7, size / 3, size / 2, size * 5 / 6, size - 9, size - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(size));
        const std::string name = "cut" + std::to_string(cut) + ".gz";
        ASSERT_EQ(shell("head -c " + std::to_string(cut) + " whole.gz > " + name, dir.path()).status, 0);
        const ProgramRun run = runProgram({cli, "replay", "--json", name}, dir.path());
        EXPECT_EQ(jsonCount(run.out, "lines"), gzipLines(name)) << run.err;
        EXPECT_NE(run.err.find("the gzip data ends early, at byte " + std::to_string(cut)), std::string::npos)
            << run.err;
    }

    // After a whole member: another member is read on, anything else is skipped with a note,
    // as gzip -d does ("trailing garbage ignored"), even when it begins like a member.
    struct TrailCase {
        const char* name;
        const char* append;  // printf(1) format
    };
    const std::vector<TrailCase> trails = {
        {"zero bytes", "'\\000\\000\\000\\000'"},
        {"a member's first byte", "'\\037\\000garbage'"},
        {"a lone first byte", "'\\037'"},
    };
    for (const TrailCase& t : trails) {
        SCOPED_TRACE(t.name);
        ASSERT_EQ(
            shell("cp whole.gz trail.gz && printf " + std::string(t.append) + " >> trail.gz", dir.path())
                .status,
            0);
        const ProgramRun run = runProgram({cli, "replay", "--json", "trail.gz"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(jsonCount(run.out, "lines"), 40000u);
        EXPECT_EQ(gzipLines("trail.gz"), 40000u);
        EXPECT_NE(run.out.find("\"note\": \"ignored what follows the gzip data from byte " +
                               std::to_string(size) + " on: not a gzip member\""),
                  std::string::npos)
            << run.out.substr(0, 600);
    }
}

// A terminal (a pseudo-terminal from script(1)) gets the progress line, erased at the end;
// NO_COLOR turns it off. Pipes never get it (runQuorvane checks stderr is empty).
TEST(QuorvaneReplay, ProgressLineOnlyOnATerminal) {
    if (shell("command -v script", ".").status != 0) GTEST_SKIP() << "no script(1)";
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "-") + "\n");
    const std::string replay = std::string(QUORVANE_CLI) + " replay access.log";
    const ProgramRun terminal = shell("script -qec '" + replay + "' /dev/null", dir.path());
    EXPECT_TRUE(terminal.out.starts_with("\rreplay: access.log: 0 MB of 0 MB\r")) << terminal.out;
    EXPECT_NE(terminal.out.find("\rsettings file: Quorvane.ini"), std::string::npos) << terminal.out;
    const ProgramRun noColour = shell("NO_COLOR=1 script -qec '" + replay + "' /dev/null", dir.path());
    EXPECT_TRUE(noColour.out.starts_with("settings file: Quorvane.ini")) << noColour.out;
}

// The report opens with check's verdict on the settings: its "filter:" line and every
// warning, word for word, before any count; report-only settings give what would happen.
TEST(QuorvaneReplay, OpensWithTheVerdictOfCheckOnTheSettings) {
    const TempDir dir;
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "https://far.example/") + "\n" +
                                combined("GET /b.jpg HTTP/1.1", "http://ours.example/") + "\n");
    struct VerdictCase {
        const char* name;
        std::string settings;
        const char* rows;  // the outcome rows of the text report
    };
    const std::string enforced = settingsFileBytes(kReferers, kSuffixes, "");
    const std::vector<VerdictCase> cases = {
        {"enforcing", enforced,
         "  PASS     1   50.0%  512 bytes sent\n  REDIRECT 0    0.0%  0 bytes sent\n"
         "  REFUSE   1   50.0%  512 bytes sent\n"},
        {"stored in UTF-8", "[设置]\n授权来路=http://ours.example/\n文件类型=.jpg\n",
         "  PASS     2  100.0%  1024 bytes sent (1.0 KB)\n  REDIRECT 0    0.0%  0 bytes sent\n"
         "  REFUSE   0    0.0%  0 bytes sent\n"},
        {"report only", enforced + std::string(kReportOnlyKey) + "=1\r\n",
         "  PASS           1   50.0%  512 bytes sent\n  WOULD REDIRECT 0    0.0%  0 bytes sent\n"
         "  WOULD REFUSE   1   50.0%  512 bytes sent\n"},
        {"a protected redirect target", settingsFileBytes(kReferers, kSuffixes, "/hotlink.jpg"),
         "  PASS     1   50.0%  512 bytes sent\n  REDIRECT 1   50.0%  512 bytes sent\n"
         "  REFUSE   0    0.0%  0 bytes sent\n"},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Quorvane.ini", c.settings);
        const ProgramRun check = runQuorvane({"check"}, dir.path());
        std::string verdict;  // check's "filter:" line and its warnings
        std::istringstream lines(check.out);
        std::size_t warnings = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("filter: ")) verdict += line + "\n";
            if (line.starts_with("warning: ")) {
                verdict += line + "\n";
                ++warnings;
            }
        }
        const ProgramRun run = runQuorvane({"replay", "access.log"}, dir.path());
        EXPECT_EQ(run.status, 0);
        const bool reportOnly = std::string(c.name) == "report only";
        std::string expected = verdict;
        if (reportOnly) {
            expected.insert(expected.find('\n'),
                            ", report only (仅记录=1): it redirects and refuses nothing; the "
                            "counts say what it would redirect or refuse");
        }
        EXPECT_TRUE(run.out.starts_with("settings file: Quorvane.ini\n" + expected + "log access.log"))
            << run.out;
        EXPECT_NE(run.out.find(c.rows), std::string::npos) << run.out;
        const ProgramRun json = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        std::size_t tags = 0;
        for (std::size_t at = json.out.find("\"tag\": "); at != std::string::npos;
             at = json.out.find("\"tag\": ", at + 1))
            ++tags;
        EXPECT_EQ(tags, warnings) << json.out;
        EXPECT_NE(json.out.find(std::string("\"report_only\": ") + (reportOnly ? "true" : "false")),
                  std::string::npos);
    }
}

// --top 0 lists nothing, yet says how many requests each list would have held; byte totals
// stand in units of 1024 beside the exact figure.
TEST(QuorvaneReplay, TopZeroKeepsTheCountsAndBytesComeInUnits) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "https://far.example/") + "\n" +
                                combined("GET /b.jpg HTTP/1.1", "https://ours.example/") + "\n" +
                                combined("GET /c.jpg HTTP/1.1", "-") + "\n");
    const ProgramRun run = runQuorvane({"replay", "--top", "0", "access.log"}, dir.path());
    EXPECT_NE(
        run.out.find(
            "  REFUSE   3  100.0%  1536 bytes sent (1.5 KB)\n"
            "refused or redirected, by Referer origin: 2 requests, none listed (--top 0)\n"
            "refused or redirected, by URL: 3 requests, none listed (--top 0)\n"
            "likely own traffic, refused or redirected: the Referer's host is an authorized "
            "entry's, up to letter case, \"www.\", scheme or port: 1 requests, none listed (--top 0)\n"),
        std::string::npos)
        << run.out;
    struct UnitCase {
        std::uint64_t bytes;
        const char* shown;
    };
    for (const UnitCase& c : std::vector<UnitCase>{{0, ""},
                                                   {1023, ""},
                                                   {1024, "(1.0 KB)"},
                                                   {1048575, "(1024.0 KB)"},
                                                   {1048576, "(1.0 MB)"},
                                                   {13822389250u, "(12.9 GB)"},
                                                   {5629499534213120u, "(5.0 PB)"}}) {
        dir.write("big.log", "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 " +
                                 std::to_string(c.bytes) + " \"-\" \"Mozilla/5.0\"\n");
        const ProgramRun big = runQuorvane({"replay", "big.log"}, dir.path());
        const std::string row =
            std::to_string(c.bytes) + " bytes sent" + (*c.shown ? " " : "") + c.shown + "\n";
        EXPECT_NE(big.out.find("REFUSE   1  100.0%  " + row), std::string::npos) << big.out;
    }
}

// The expected report of the crawler fixture, counted here by the test's own reading of the
// lines and of the rules (one authorized prefix, .jpg and .png refused), not by the tool's.
struct FixtureExpectation {
    std::map<std::string, std::array<std::uint64_t, 3>> groups;  // pass, redirect, refuse
    std::map<std::string, std::uint64_t> strictUrls;
    std::uint64_t strictAdds = 0;
};

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

FixtureExpectation expectFixture(const std::string& log) {
    const auto endsWithSuffix = [](const std::string& text) {
        const std::string l = lowered(text);
        return l.ends_with(".jpg") || l.ends_with(".png");
    };
    const auto decodedPath = [](const std::string& url) {
        std::string path = url.substr(0, url.find_first_of("?#"));
        std::string decoded;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '%' && i + 2 < path.size() + 0 &&
                std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
                decoded += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        while (!decoded.empty() && (decoded.back() == '.' || decoded.back() == ' ')) decoded.pop_back();
        return decoded;
    };
    const std::vector<std::pair<std::string, std::string>> crawlers = {
        {"googlebot", "Google"},     {"bingbot", "Bing"},  {"baiduspider", "Baidu"},
        {"sogou", "Sogou"},          {"360spider", "360"}, {"yisouspider", "Shenma/Yisou"},
        {"bytespider", "Bytedance"}, {"yandex", "Yandex"}};
    FixtureExpectation expected;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t request = line.find("] \"") + 3;
        const std::size_t target = line.find(' ', request) + 1;
        const std::string method = line.substr(request, target - 1 - request);
        const std::string url = line.substr(target, line.find(" HTTP/1.1\"", target) - target);
        const std::size_t refererStart = line.find('"', line.find(" HTTP/1.1\" ") + 11) + 1;
        const std::string referer = line.substr(refererStart, line.find('"', refererStart) - refererStart);
        const std::string agent = lowered(line.substr(line.find("\" \"", refererStart) + 3));
        const bool authorized = lowered(referer).starts_with("http://www.example.com/");
        const int outcome = !authorized && endsWithSuffix(url) ? 2 : 0;
        if (outcome == 0 && !authorized && endsWithSuffix(decodedPath(url))) {
            ++expected.strictAdds;
            ++expected.strictUrls[url];
        }
        if (referer != "-") continue;
        std::string group = method == "HEAD" ? "HEAD requests" : "others";
        for (const auto& [word, name] : crawlers) {
            if (agent.find(word) != std::string::npos) {
                group = name;
                break;
            }
        }
        ++expected.groups[group][static_cast<std::size_t>(outcome)];
    }
    return expected;
}

// Requests without a Referer by client (crawlers by User-Agent, HEAD requests, others) and
// what strict matching would add, on a log of what image sites see: crawlers, a link
// checker's HEADs, and hotlinks through ?w=300, .jp%67, %2Ejpg and a trailing dot.
TEST(QuorvaneReplay, GroupsRequestsWithoutARefererAndCountsWhatStrictMatchingWouldAdd) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/", ".jpg|.png", ""));
    const std::string log = readFixture("crawlers-and-escapes.log");
    dir.write("access.log", log);
    FixtureExpectation expected = expectFixture(log);
    ASSERT_GT(expected.strictAdds, 20u);
    ASSERT_GT(expected.groups["Google"][2], 5u);
    ASSERT_GT(expected.groups["HEAD requests"][2], 5u);

    const ProgramRun json = runQuorvane({"replay", "--json", "access.log"}, dir.path());
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(jsonCount(json.out, "strict_matching_adds"), expected.strictAdds);
    std::uint64_t grouped = 0;
    for (const char* name : {"Google", "Bing", "Baidu", "Sogou", "360", "Shenma/Yisou", "Bytedance", "Yandex",
                             "HEAD requests", "others"}) {
        SCOPED_TRACE(name);
        const auto& counts = expected.groups[name];
        const std::string entry = "{\"group\": \"" + std::string(name) +
                                  "\", \"requests\": " + std::to_string(counts[0] + counts[1] + counts[2]) +
                                  ", \"pass\": " + std::to_string(counts[0]) +
                                  ", \"redirect\": 0, \"refuse\": " + std::to_string(counts[2]) + "}";
        EXPECT_NE(json.out.find(entry), std::string::npos) << json.out;
        grouped += counts[0] + counts[2];
    }
    EXPECT_GT(grouped, 100u);
    for (const auto& [url, count] : expected.strictUrls) {
        EXPECT_NE(json.out.find("{\"url\": \"" + url + "\", \"count\": " + std::to_string(count) + ","),
                  std::string::npos)
            << url << "\n"
            << json.out;
    }

    const ProgramRun text = runQuorvane({"replay", "access.log"}, dir.path());
    EXPECT_NE(text.out.find("严格匹配 (strict matching) is off: with 严格匹配=1, " +
                            std::to_string(expected.strictAdds) +
                            " requests that passed would be redirected or refused (top 10 URLs):\n"),
              std::string::npos)
        << text.out;
    const auto& google = expected.groups["Google"];
    EXPECT_NE(text.out.find("\n  Google         " + std::to_string(google[0] + google[2]) + ": " +
                            std::to_string(google[0]) + " / 0 / " + std::to_string(google[2]) +
                            "  (a search engine's crawler: what it cannot fetch drops out of its results)\n"),
              std::string::npos)
        << text.out;

    // With strict matching on there is nothing to add, and the line is gone.
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/", ".jpg|.png", "") +
                                  std::string(kStrictMatchingKey) + "=1\r\n");
    const ProgramRun strict = runQuorvane({"replay", "--json", "access.log"}, dir.path());
    EXPECT_NE(strict.out.find("\"strict_matching_adds\": null"), std::string::npos) << strict.out;
    EXPECT_EQ(jsonCount(strict.out, "refuse"), jsonCount(json.out, "refuse") + expected.strictAdds);
}

// Agents too long to be remembered are grouped all the same, each time they come.
TEST(QuorvaneReplay, LongAgentsAreGroupedToo) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/", ".jpg", ""));
    const std::string padding(600, 'x');
    std::string log;
    for (const std::string& agent : {"Googlebot-Image/1.0 " + padding, "Googlebot-Image/1.0 " + padding,
                                     "Mozilla/5.0 " + padding + " Googlebot", "Mozilla/5.0 " + padding})
        log += "192.0.2.1 - - [01/Dec/2026:10:00:00 +0000] \"GET /a.jpg HTTP/1.1\" 200 5 \"-\" \"" + agent +
               "\"\n";
    dir.write("access.log", log);
    const ProgramRun run = runQuorvane({"replay", "--json", "access.log"}, dir.path());
    EXPECT_NE(
        run.out.find("{\"group\": \"Google\", \"requests\": 3, \"pass\": 0, \"redirect\": 0, \"refuse\": 3}"),
        std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("{\"group\": \"others\", \"requests\": 1, \"pass\": 0, \"redirect\": 0, \"refuse\": 1}"),
        std::string::npos)
        << run.out;
}

// IIS logs name the method and the agent in fields of their own; "+" stands for a blank.
TEST(QuorvaneReplay, W3cMethodAndUserAgentGroupRequestsWithoutAReferer) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("u_ex.log",
              "#Fields: cs-method cs-uri-stem cs(User-Agent) cs(Referer)\n"
              "GET /a.jpg Mozilla/5.0+(compatible;+Baiduspider/2.0) -\n"
              "HEAD /a.jpg LinkChecker/10 -\n"
              "GET /a.jpg Mozilla/5.0 -\n"
              "GET /a.jpg Mozilla/5.0+(compatible;+Baiduspider/2.0) https://far.example/\n");
    const ProgramRun run = runQuorvane({"replay", "--json", "u_ex.log"}, dir.path());
    for (const char* entry :
         {"{\"group\": \"Baidu\", \"requests\": 1, \"pass\": 0, \"redirect\": 0, \"refuse\": 1}",
          "{\"group\": \"HEAD requests\", \"requests\": 1,", "{\"group\": \"others\", \"requests\": 1,"}) {
        EXPECT_NE(run.out.find(entry), std::string::npos) << entry << "\n" << run.out;
    }
}

// A log that cannot be read, or is no access log, is a line of the report and an error of
// the whole replay, even beside logs that were read: a report of the others alone would
// look complete.
TEST(QuorvaneReplay, ExitsNonZeroWhenALogCannotBeReadAndSaysSoInTheReport) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, kSuffixes, ""));
    dir.write("access.log", combined("GET /a.jpg HTTP/1.1", "-") + "\n");
    dir.write("empty.log", "");
    ASSERT_EQ(shell("gzip -c access.log | head -c 40 > broken.gz", dir.path()).status, 0);
    // An executable's first bytes, and a picture's: binary, though a few newlines split them.
    ASSERT_EQ(shell("head -c 30000 " + std::string(QUORVANE_CLI) + " > program.bin", dir.path()).status, 0);
    std::string picture = "\xFF\xD8\xFF\xE0";
    for (unsigned i = 0; i < 4000; ++i) picture += static_cast<char>((i * 2654435761u) >> 24);
    dir.write("photo.log", picture);
    const std::string cli = QUORVANE_CLI;
    const std::string notALog = "not an access log: its first bytes are mostly binary, not text";
    struct ExitCase {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string reportLine;  // a line the report holds; empty: no report at all
    };
    const std::vector<ExitCase> cases = {
        {"one missing among several",
         {"missing.log", "access.log"},
         2,
         "quorvane: cannot read missing.log: No such file or directory\n",
         "log missing.log: cannot read: No such file or directory\nlog access.log: combined, 1 line\n"},
        {"every log missing",
         {"missing.log", "gone.log"},
         2,
         "quorvane: cannot read missing.log: No such file or directory\n"
         "quorvane: cannot read gone.log: No such file or directory\n",
         "log gone.log: cannot read: No such file or directory\nrequests: 0\n"},
        {"a directory",
         {"."},
         2,
         "quorvane: cannot read .: Is a directory\n",
         "log .: cannot read: Is a directory\n"},
        {"a program",
         {"program.bin", "access.log"},
         2,
         "quorvane: program.bin: " + notALog + "\n",
         "log program.bin: " + notALog + "\n"},
        {"a picture",
         {"photo.log"},
         2,
         "quorvane: photo.log: " + notALog + "\n",
         "log photo.log: " + notALog + "\n"},
        {"empty log", {"empty.log"}, 1, "", "log empty.log: empty, 0 lines\n"},
        {"truncated gzip",
         {"broken.gz"},
         1,
         "quorvane: broken.gz: the gzip data ends early, at byte 40\n",
         "; stopped: the gzip data ends early, at byte 40\n"},
        {"truncated gzip beside a good log",
         {"broken.gz", "access.log"},
         0,
         "quorvane: broken.gz: the gzip data ends early, at byte 40\n",
         "log access.log: combined, 1 line\n"},
        {"settings file missing",
         {"--settings", "none.ini", "access.log"},
         2,
         "quorvane: cannot read none.ini: No such file or directory\n",
         ""},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{cli, "replay"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runProgram(argv, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (c.reportLine.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_NE(run.out.find(c.reportLine), std::string::npos) << run.out;
        }
        argv.insert(argv.begin() + 2, "--json");
        const ProgramRun json = runProgram(argv, dir.path());
        EXPECT_EQ(json.status, c.status);
        const std::size_t failed = json.out.find("\"failed\": true");
        EXPECT_EQ(failed != std::string::npos, c.status == 2 && !c.reportLine.empty()) << json.out;
    }
}

// Signed requests judged at their own lines' times, in both log families: links issued at
// 2021-05-28 09:29:57 UTC (1622194197), valid from 09:24:57 to 09:59:57 UTC, with 必须签名=1 so
// that only a valid one passes. Counts are known by construction.
TEST(QuorvaneReplay, JudgesSignedRequestsAtTheirLinesOwnTimes) {
    constexpr std::int64_t kLinkTime = 1622194197;
    const auto link = [](const char* key) {
        return "/v/a.jpg?auth_key=" + std::string(makeAuthKey("/v/a.jpg", kLinkTime, "0", "0", key).view());
    };
    const std::string valid = link("aliyunliveexp1234");
    const std::string foreign = link("someone-elses-key");
    const auto ncsa = [](const std::string& stamp, const std::string& url) {
        return "192.0.2.1 - - [" + stamp + "] \"GET " + url + " HTTP/1.1\" 200 512 \"-\" \"Mozilla/5.0\"\n";
    };
    const std::string ncsaLog =
        ncsa("28/May/2021:17:30:57 +0800", valid) +                          // a minute in
        ncsa("28/May/2021:02:59:57 -0700", valid) +                          // the window's last second
        ncsa("28/May/2021:09:24:57 +0000", valid) +                          // its first
        ncsa("28/May/2021:09:59:58 +0000", valid) +                          // expired by a second
        ncsa("28/May/2021:09:24:56 +0000", valid) +                          // a second early
        ncsa("28/May/2021:09:30:00 +0000", foreign) +                        // wrong hash
        ncsa("28/May/2021:09:30:00 +0000", "/v/a.jpg?auth_key=1-0-0-abc") +  // malformed
        ncsa("28/May/2021:09:30:00 +0000", "/v/a.jpg?w=640") +               // unsigned
        ncsa("yesterday", valid);                                            // no readable time
    const std::string w3cLog =
        "#Fields: date time cs-uri-stem cs-uri-query cs(Referer)\n"
        "2021-05-28 09:59:57 /v/a.jpg " +
        valid.substr(9) +
        " -\n"
        "2021-05-28 09:59:58 /v/a.jpg " +
        valid.substr(9) +
        " -\n"
        "2021-05-28 09:24:56 /v/a.jpg " +
        valid.substr(9) +
        " -\n"
        "2021-13-28 09:30:00 /v/a.jpg " +
        valid.substr(9) + " -\n";
    struct SignedReplayCase {
        const char* name;
        std::string log;
        Counts counts;
        std::string signatures;  // the JSON member
        std::string line;        // the plain report's
    };
    const SignedReplayCase cases[] = {
        {"NCSA, with the stamps' offsets",
         ncsaLog,
         {3, 0, 6, 0, 0},
         "\"signatures\": {\"valid\": 3, \"expired\": 1, \"not_yet_valid\": 1, \"wrong_hash\": 1, "
         "\"malformed\": 1, \"undated\": 1}",
         "signed requests (签名密钥), judged at their lines' times: 3 valid, 1 expired, 1 not yet valid, 1 "
         "wrong "
         "hash, 1 malformed, 1 of a line without a readable time, taken as unsigned\n"},
        {"W3C, in UTC",
         w3cLog,
         {1, 0, 3, 0, 0},
         "\"signatures\": {\"valid\": 1, \"expired\": 1, \"not_yet_valid\": 1, \"wrong_hash\": 0, "
         "\"malformed\": 0, \"undated\": 1}",
         "signed requests (签名密钥), judged at their lines' times: 1 valid, 1 expired, 1 not yet valid, 0 "
         "wrong "
         "hash, 0 malformed, 1 of a line without a readable time, taken as unsigned\n"},
    };
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kReferers, ".jpg", "") + kSigningKeysKey +
                                  "=aliyunliveexp1234|abc\r\n" + kSignatureRequiredKey + "=1\r\n");
    for (const SignedReplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("access.log", c.log);
        const ProgramRun json = runQuorvane({"replay", "--json", "access.log"}, dir.path());
        EXPECT_EQ(countsOf(json.out), c.counts) << json.out;
        EXPECT_NE(json.out.find(c.signatures), std::string::npos) << json.out;
        // check's warnings come with the report: the second key is short.
        EXPECT_NE(json.out.find("\"tag\": \"short-key\""), std::string::npos) << json.out;
        const ProgramRun plain = runQuorvane({"replay", "--html", "page.html", "access.log"}, dir.path());
        EXPECT_NE(plain.out.find(c.line), std::string::npos) << plain.out;
        // The page says the same of them.
        std::ifstream page(dir.file("page.html"), std::ios::binary);
        const std::string html{std::istreambuf_iterator<char>(page), {}};
        const std::string counts =
            c.line.substr(c.line.find("times: "), c.line.size() - 1 - c.line.find("times: "));
        EXPECT_NE(html.find(counts), std::string::npos) << html;
    }
}

}  // namespace
}  // namespace quorvane::test
