// tests/cli_try_test.cpp -- `quorvane try`: the outcome the filter would give, and why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/request_cases.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

struct TryCase {
    const char* name;
    const char* suffixes;
    const char* target;
    std::vector<std::string> args;
    const char* out;
};

std::vector<TryCase> tryCases() {
    return {
        {"authorized referer passes",
         ".jpg|.gif",
         "",
         {"--referer", "HTTPS://ours.example/gallery/", "--url", "/a.jpg"},
         "PASS\n"
         "  Referer [HTTPS://ours.example/gallery/]: authorized prefix 2 [https://ours.example/] begins "
         "it\n"},
        {"unprotected url passes",
         ".jpg|.gif",
         "",
         {"--referer", "https://other.example/", "--url", "/index.html"},
         "PASS\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/index.html]: no protected suffix ends it\n"},
        {"query after the suffix passes",
         ".jpg",
         "",
         {"--referer", "https://other.example/", "--url", "/a.jpg?x=1"},
         "PASS\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/a.jpg?x=1]: no protected suffix ends it\n"},
        {"inactive filter passes",
         "",
         "",
         {"--referer", "https://other.example/", "--url", "/a.jpg"},
         "PASS\n"
         "  the filter is inactive: 文件类型 (protected suffixes) has no entries\n"},
        {"empty url passes",
         ".jpg",
         "",
         {"--referer", "https://other.example/", "--url", ""},
         "PASS\n"
         "  the URL is empty\n"},
        {"redirect target set",
         ".jpg|.gif",
         "/nolink.htm",
         {"--referer", "https://other.example/", "--url", "/a.GIF"},
         "REDIRECT to [/nolink.htm]\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/a.GIF]: protected suffix 2 [.gif] ends it\n"},
        {"refused with the address in the page",
         ".jpg|.gif",
         "",
         {"--referer", "https://other.example/page.html", "--url", "/photos/cat.jpg", "--address",
          "192.0.2.7"},
         "REFUSE with the refusal page, 88 bytes\n"
         "  Referer [https://other.example/page.html]: no authorized prefix begins it\n"
         "  URL [/photos/cat.jpg]: protected suffix 1 [.jpg] ends it\n"
         "  page: 对不起 :<b>192.0.2.7</b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane "
         "v1.0\n"},
        {"refused without a referer or an address",
         ".jpg",
         "",
         {"--url=/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer []: no authorized prefix begins it\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n"
         "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n"},
        {"typed fullwidth letter folds under code page 936",
         "\xA3\xE1",
         "",
         {"--referer", "https://other.example/", "--url", "/Ａ"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/Ａ]: protected suffix 1 [ａ] ends it\n"
         "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n"},
        {"escaped byte in a typed value",
         ".jpg",
         "/nolink.htm",
         {"--referer", "https://other.example/", "--url", "/cat\\x2Ejpg"},
         "REDIRECT to [/nolink.htm]\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/cat.jpg]: protected suffix 1 [.jpg] ends it\n"},
    };
}

TEST(QuorvaneTry, PrintsTheOutcomeAndTheEntriesThatDecidedIt) {
    for (const TryCase& c : tryCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, c.suffixes, c.target));
        std::vector<std::string> args{"try"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

// The requests the filter's own tests carry out, decided again through the tool.
TEST(QuorvaneTry, AgreesWithTheFilterOnTheSharedRequestCases) {
    for (const RequestCase& c : kRequestCases) {
        if (c.notification != kPreproc || c.misbehaviour != Misbehaviour::None) continue;
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("rules.ini", settingsFileBytes(c.referers, c.suffixes, c.redirect));
        std::vector<std::string> args{"try", "rules.ini", "--url", typedForm(c.url != nullptr ? c.url : "")};
        if (c.referer != nullptr) args.insert(args.end(), {"--referer", typedForm(c.referer)});
        if (c.address != nullptr) args.insert(args.end(), {"--address", typedForm(c.address)});
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        const std::string want = c.pageAddress != nullptr ? "REFUSE"
                                 : c.setUrl != nullptr    ? "REDIRECT"
                                                          : "PASS";
        EXPECT_EQ(run.out.substr(0, run.out.find_first_of(" \n")), want) << run.out;
        if (c.pageAddress != nullptr) {
            EXPECT_NE(run.out.find("<b>" + std::string(c.pageAddress) + "</b>"), std::string::npos)
                << run.out;
        }
    }
}

// The switch cases of the filter's own tests, decided again through the tool: report-only mode
// says what would have happened and what Quorvane-Outcome is set to.
TEST(QuorvaneTry, AgreesWithTheFilterOnTheSwitchCases) {
    for (const SwitchCase& c : kSwitchCases) {
        if (c.notification != kPreproc) continue;
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("rules.ini", switchSettingsBytes(c));
        std::vector<std::string> args{"try", "rules.ini", "--url", typedForm(c.url)};
        if (c.referer != nullptr) args.insert(args.end(), {"--referer", typedForm(c.referer)});
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        const std::string first = run.out.substr(0, run.out.find('\n'));
        if (c.outcome != nullptr) {
            const std::string outcome = c.outcome;
            EXPECT_EQ(first.substr(0, 4), "PASS") << run.out;
            EXPECT_EQ(first.find("REFUSE") != std::string::npos, outcome == "refuse") << run.out;
            EXPECT_EQ(first.find("REDIRECT") != std::string::npos, outcome == "redirect") << run.out;
            const std::string said = outcome.empty() ? "a Quorvane-Outcome header it carries is removed"
                                                     : "with the request header Quorvane-Outcome: " + outcome;
            EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("page:"), std::string::npos) << run.out;
        } else {
            const bool redirects = std::string(c.calls).find("SetHeader Url") != std::string::npos;
            const std::string want = c.refused ? "REFUSE" : redirects ? "REDIRECT" : "PASS";
            EXPECT_EQ(first.substr(0, first.find(' ')), want) << run.out;
        }
    }
}

// A request tried against settings that protect .jpg, with `lines` added to the file.
struct ExplainCase {
    const char* name;
    std::string lines;
    std::vector<std::string> args;
    std::string out;
};

void expectExplained(const std::vector<ExplainCase>& cases) {
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", "") + c.lines);
        std::vector<std::string> args{"try"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(QuorvaneTry, ExplainsTheSwitches) {
    const std::string strict = std::string(kStrictMatchingKey) + "=1\r\n";
    const std::string empty = std::string(kAllowEmptyRefererKey) + "=1\r\n";
    const std::string report = std::string(kReportOnlyKey) + "=1\r\n";
    const std::vector<ExplainCase> cases = {
        {"strict matching finds the decoded path",
         strict,
         {"--referer", "https://other.example/", "--url", "/a.jp%67?x=1"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/a.jp%67?x=1]: no protected suffix ends it; its decoded path [/a.jpg]: protected suffix 1 "
         "[.jpg] ends it (严格匹配, strict matching)\n"
         "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n"},
        {"strict matching, nothing at the end of the path either",
         strict,
         {"--referer", "https://other.example/", "--url", "/a.png?x.jpg=1"},
         "PASS\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/a.png?x.jpg=1]: no protected suffix ends it; its decoded path [/a.png]: no protected "
         "suffix "
         "ends it either\n"},
        {"empty referer allowed",
         empty,
         {"--url", "/a.jpg"},
         "PASS\n"
         "  Referer []: empty, and 允许空来路 (allow empty Referer) is on\n"},
        {"report only, refusal",
         report,
         {"--referer", "https://other.example/", "--url", "/a.jpg"},
         "PASS (report only), where it would have been REFUSE with the refusal page, 79 bytes\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n"
         "  仅记录 (report only): the request is served with the request header Quorvane-Outcome: refuse\n"},
        {"report only, pass",
         report,
         {"--referer", "https://ours.example/", "--url", "/a.jpg"},
         "PASS\n"
         "  Referer [https://ours.example/]: authorized prefix 2 [https://ours.example/] begins it\n"
         "  仅记录 (report only): the request is served and a Quorvane-Outcome header it carries is "
         "removed\n"},
    };
    expectExplained(cases);
}

// 授权域名 and 浏览器来源, with 允许空来路=1 as the owners who need the switch set it.
TEST(QuorvaneTry, ExplainsTheDomainsAndTheBrowsersWord) {
    const std::string domains = std::string(kAuthorizedDomainsKey) + "=example.com\r\n";
    const std::string both = domains + kAllowEmptyRefererKey + "=1\r\n" + kFetchMetadataKey + "=1\r\n";
    const char* const kHidden =
        "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n";
    const std::vector<ExplainCase> cases = {
        {"a subdomain of an authorized domain",
         domains,
         {"--referer", "https://Blog.Example.com:8443/p", "--url", "/a.jpg"},
         "PASS\n"
         "  Referer [https://Blog.Example.com:8443/p]: authorized domain 1 [example.com] takes its host "
         "[Blog.Example.com]\n"},
        {"a host that only ends like the domain",
         domains,
         {"--referer", "https://notexample.com/", "--url", "/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer [https://notexample.com/]: no authorized prefix begins it, and no authorized domain "
         "takes "
         "its host\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n" +
             std::string(kHidden)},
        {"the switch off: the header is not weighed",
         domains,
         {"--sec-fetch-site", "same-site", "--referer", "https://other.example/", "--url", "/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Sec-Fetch-Site [same-site]: not weighed, 浏览器来源 (browser's Sec-Fetch-Site) is off\n"
         "  Referer [https://other.example/]: no authorized prefix begins it, and no authorized domain takes "
         "its host\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n" +
             std::string(kHidden)},
        {"same-site passes whatever the Referer",
         both,
         {"--sec-fetch-site", "same-site", "--referer", "https://other.example/", "--url", "/a.jpg"},
         "PASS\n"
         "  Sec-Fetch-Site [same-site]: the browser says the page is the site's own, and 浏览器来源 is on\n"},
        {"cross-site without a Referer is a hiding page",
         both,
         {"--sec-fetch-site", "cross-site", "--url", "/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Sec-Fetch-Site [cross-site]: another site's page that sends no Referer hides where it is: "
         "foreign, "
         "whatever 允许空来路 says\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n" +
             std::string(kHidden)},
        {"cross-site with an authorized Referer",
         both,
         {"--sec-fetch-site", "cross-site", "--referer", "http://www.example.com/", "--url", "/a.jpg"},
         "PASS\n"
         "  Sec-Fetch-Site [cross-site]: another site's page: the Referer decides\n"
         "  Referer [http://www.example.com/]: authorized domain 1 [example.com] takes its host "
         "[www.example.com]\n"},
        {"none sets the Referer aside",
         both,
         {"--sec-fetch-site", "none", "--referer", "https://other.example/", "--url", "/a.jpg"},
         "PASS\n"
         "  Sec-Fetch-Site [none]: typed, bookmarked or started by the user: judged as a request without a "
         "Referer\n"
         "  Referer []: empty, and 允许空来路 (allow empty Referer) is on\n"},
        {"a value browsers do not send",
         both,
         {"--sec-fetch-site", "Cross-Site", "--url", "/a.jpg"},
         "PASS\n"
         "  Sec-Fetch-Site [Cross-Site]: no value browsers send, so judged as a request without the header\n"
         "  Referer []: empty, and 允许空来路 (allow empty Referer) is on\n"},
        {"an unprotected URL passes cross-site",
         both,
         {"--sec-fetch-site", "cross-site", "--url", "/index.html"},
         "PASS\n"
         "  Sec-Fetch-Site [cross-site]: another site's page that sends no Referer hides where it is: "
         "foreign, "
         "whatever 允许空来路 says\n"
         "  URL [/index.html]: no protected suffix ends it\n"},
    };
    expectExplained(cases);
}

struct TryErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
};

std::vector<TryErrorCase> tryErrorCases() {
    return {
        {"character code page 936 lacks",
         {"try", "--url", "/a.jpg", "--referer", "http://한.example/"},
         "quorvane: --referer: \"한\" (U+D55C) has no code page 936 form\n"},
        {"unknown escape",
         {"try", "--url", "/a\\q.jpg"},
         "quorvane: --url: unknown escape at \"\\q.j\": write \\xNN for a byte and \\\\ for a backslash\n"},
        {"escape cut short",
         {"try", "--url", "/a\\x4"},
         "quorvane: --url: unknown escape at \"\\x4\": write \\xNN for a byte and \\\\ for a backslash\n"},
        {"malformed UTF-8",
         {"try", "--url", "/a\xC3"},
         "quorvane: --url: not UTF-8 text: byte 3 cannot start a character\n"},
        {"missing settings file",
         {"try", "none.ini", "--url", "/a.jpg"},
         "quorvane: cannot read none.ini: No such file or directory\n"},
    };
}

TEST(QuorvaneTry, RefusesValuesItCannotHandTheFilter) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", ""));
    for (const TryErrorCase& c : tryErrorCases()) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runQuorvane(c.args, dir.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace quorvane::test
