// tests/cli_try_test.cpp -- `quorvane try`: the outcome the filter would give, and why.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/request_cases.h"
#include "support/signed_link_cases.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// One row of the table-driven `try` test: the settings are built from `suffixes` and `target`,
// `args` follows "try" on the command line, and `out` is the exact standard output expected.
struct TryCase {
    const char* name;
    // Protected suffixes joined by "|", as settingsFileBytes takes them; an empty string leaves
    // the filter inactive, as the "inactive filter passes" row expects.
    const char* suffixes;
    // Redirect target; when empty, a refused request is answered with the refusal page instead of
    // "REDIRECT to [...]".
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

// Each row gets a fresh directory, so one row's settings file never leaks into the next.
TEST(QuorvaneTry, PrintsTheOutcomeAndTheEntriesThatDecidedIt) {
    for (const TryCase& c : tryCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // The file is named Quorvane.ini and no settings path follows "try", so these rows depend
        // on `try` reading that name from the directory passed to runQuorvane by default.
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, c.suffixes, c.target));
        std::vector<std::string> args{"try"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The temporary directory is passed with the arguments; other tests name their file, such
        // as rules.ini, as the first argument after "try".
        const ProgramRun run = runQuorvane(args, dir.path());
        // Status 0 for PASS, REDIRECT and REFUSE alike: the outcome is reported on standard
        // output, not through the exit status.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

// The requests the filter's own tests carry out, decided again through the tool.
TEST(QuorvaneTry, AgreesWithTheFilterOnTheSharedRequestCases) {
    // The shared request table is written for the filter itself; only the rows this tool can
    // reproduce are replayed here.
    for (const RequestCase& c : kRequestCases) {
        // Rows for another notification, and rows that simulate a misbehaviour, are skipped.
        if (c.notification != kPreproc || c.misbehaviour != Misbehaviour::None) continue;
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("rules.ini", settingsFileBytes(c.referers, c.suffixes, c.redirect));
        // A null URL in the table is typed as the empty string; typedForm turns the stored bytes
        // into the form the command line accepts.
        std::vector<std::string> args{"try", "rules.ini", "--url", typedForm(c.url != nullptr ? c.url : "")};
        // Referer and address are passed only when the row has them, so an absent header stays
        // absent rather than becoming empty.
        if (c.referer != nullptr) args.insert(args.end(), {"--referer", typedForm(c.referer)});
        if (c.address != nullptr) args.insert(args.end(), {"--address", typedForm(c.address)});
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        // The expected verdict follows the filter's recorded effect: a page address means the
        // refusal page, otherwise a set URL means a redirect, otherwise the request passed.
        const std::string want = c.pageAddress != nullptr ? "REFUSE"
                                 : c.setUrl != nullptr    ? "REDIRECT"
                                                          : "PASS";
        // The first word ends at the first space or newline: "REFUSE with the refusal page, 79
        // bytes" gives "REFUSE", and "PASS\n" gives "PASS".
        EXPECT_EQ(run.out.substr(0, run.out.find_first_of(" \n")), want) << run.out;
        if (c.pageAddress != nullptr) {
            // The address must show up between <b> and </b>, where the refusal page puts it.
            EXPECT_NE(run.out.find("<b>" + std::string(c.pageAddress) + "</b>"), std::string::npos)
                << run.out;
        }
    }
}

// The switch cases of the filter's own tests, decided again through the tool: report-only mode
// says what would have happened and what Quorvane-Outcome is set to.
TEST(QuorvaneTry, AgreesWithTheFilterOnTheSwitchCases) {
    // Switch rows for other notifications are skipped; each kept row gets its own rules.ini from
    // switchSettingsBytes.
    for (const SwitchCase& c : kSwitchCases) {
        if (c.notification != kPreproc) continue;
        SCOPED_TRACE(c.name);
        const TempDir dir;
        dir.write("rules.ini", switchSettingsBytes(c));
        std::vector<std::string> args{"try", "rules.ini", "--url", typedForm(c.url)};
        if (c.referer != nullptr) args.insert(args.end(), {"--referer", typedForm(c.referer)});
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        // Only the first line is checked here, because the explanation lines differ between the
        // filter's table and the tool.
        const std::string first = run.out.substr(0, run.out.find('\n'));
        // A non-null outcome marks report-only mode. The request is always served, so the line
        // starts with PASS and names REFUSE or REDIRECT only as what would have happened. An empty
        // outcome means the header is removed; a non-empty one is the value the header is set to.
        if (c.outcome != nullptr) {
            const std::string outcome = c.outcome;
            EXPECT_EQ(first.substr(0, 4), "PASS") << run.out;
            EXPECT_EQ(first.find("REFUSE") != std::string::npos, outcome == "refuse") << run.out;
            EXPECT_EQ(first.find("REDIRECT") != std::string::npos, outcome == "redirect") << run.out;
            const std::string said = outcome.empty() ? "a Quorvane-Outcome header it carries is removed"
                                                     : "with the request header Quorvane-Outcome: " + outcome;
            EXPECT_NE(run.out.find(said), std::string::npos) << run.out;
            // No page line is expected, since in report-only mode no refusal page is sent.
            EXPECT_EQ(run.out.find("page:"), std::string::npos) << run.out;
        } else {
            // Without report-only, a redirect is recognised from the filter's recorded calls
            // containing "SetHeader Url"; refusal takes precedence over that.
            const bool redirects = std::string(c.calls).find("SetHeader Url") != std::string::npos;
            const std::string want = c.refused ? "REFUSE" : redirects ? "REDIRECT" : "PASS";
            EXPECT_EQ(first.substr(0, first.find(' ')), want) << run.out;
        }
    }
}

// A request tried against settings that protect .jpg, with `lines` added to the file.
struct ExplainCase {
    // Label shown by SCOPED_TRACE when a row fails.
    const char* name;
    // Extra INI lines appended after the base settings, each a "key=value" ending in "\r\n".
    std::string lines;
    std::vector<std::string> args;
    std::string out;
};

// Every row starts from the same base: kOurs as authorized prefixes, ".jpg" as the only protected
// suffix and no redirect target, so only `lines` and `args` differ between rows.
void expectExplained(const std::vector<ExplainCase>& cases) {
    for (const ExplainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // Appending the extra lines after the base file lets a row switch a feature on without
        // rebuilding the whole settings.
        dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", "") + c.lines);
        std::vector<std::string> args{"try"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(QuorvaneTry, ExplainsTheSwitches) {
    // Each switch is turned on by its key set to 1, with the CRLF ending the base file uses.
    const std::string strict = std::string(kStrictMatchingKey) + "=1\r\n";
    const std::string empty = std::string(kAllowEmptyRefererKey) + "=1\r\n";
    const std::string report = std::string(kReportOnlyKey) + "=1\r\n";
    // Strict matching also tests the decoded path, without the query: "/a.jp%67?x=1" decodes to
    // "/a.jpg" and is refused, while "/a.png?x.jpg=1" stays "/a.png" and passes. Report-only turns
    // a would-be refusal into a PASS line that names it.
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
    // One authorized domain, example.com, is added beside the kOurs prefixes.
    const std::string domains = std::string(kAuthorizedDomainsKey) + "=example.com\r\n";
    // The empty-Referer and browser-header switches are both set, so the Sec-Fetch-Site rows can
    // show how that header overrides or defers to the Referer.
    const std::string both = domains + kAllowEmptyRefererKey + "=1\r\n" + kFetchMetadataKey + "=1\r\n";
    const char* const kHidden =
        "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n";
    // A domain takes the host and its subdomains whatever the case and port, as in
    // "Blog.Example.com:8443", but "notexample.com" is refused. Sec-Fetch-Site is weighed only
    // with its switch on: same-site passes, cross-site without a Referer is foreign even with
    // empty Referers allowed, "none" drops the Referer, and a value in another case, such as
    // "Cross-Site", counts as no header. An unprotected URL still passes.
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

// 签名密钥 with both keys and 签名有效期 with the cases' lifetime, then `more`.
std::string signingLines(const std::string& more) {
    // The lifetime is written from kCaseLifetime so that the windows the tool prints match the
    // ones the shared signed-link cases were built for.
    return std::string(kSigningKeysKey) + "=" + signingKeysValue() + "\r\n" + kLinkLifetimeKey + "=" +
           std::to_string(kCaseLifetime) + "\r\n" + more;
}

// Pieces of try's auth_key line for a case judged at `at`: the state's words, and for a link
// whose hash a key gives, the edge of its window in Unix seconds and the key.
std::vector<std::string> signatureWords(const SignedLinkCase& c, std::int64_t at) {
    // The link's timestamp is the judging time minus the case's age.
    const std::int64_t linkTime = at - c.age;
    // keyIndex counts from 0 and the tool counts keys from 1, so index 0 prints as "key 1".
    const std::string key = ", signed with key " + std::to_string(c.keyIndex + 1) + ";";
    // The words are returned in pieces so that each can be searched on its own: the readable time
    // the tool prints between them is not built here.
    switch (c.state) {
        case S::Absent:
            return {"auth_key: none;"};
        case S::Valid:
            // A valid or expired link reports the end of its window: link time plus lifetime.
            return {"auth_key: valid until ", "(" + std::to_string(linkTime + kCaseLifetime) + ")" + key};
        case S::Expired:
            return {"auth_key: expired since ", "(" + std::to_string(linkTime + kCaseLifetime) + ")" + key};
        case S::NotYetValid:
            // A link from the future is reported as valid from 300 seconds before its timestamp: a
            // link stamped 1622194197 is valid from 1622193897.
            return {"auth_key: not yet valid, valid from ", "(" + std::to_string(linkTime - 300) + ")" + key};
        case S::WrongHash:
            return {"auth_key: wrong hash, which no signing key gives;"};
        case S::Malformed:
            // Malformed links are told apart by which part is wrong, in the second switch.
            break;
    }
    switch (c.part) {
        case P::Shape:
            return {"auth_key: malformed: not {timestamp}-{rand}-{uid}-{hash}, four parts joined by \"-\";"};
        case P::Timestamp:
            return {"auth_key: malformed: the timestamp is not 1 to 18 decimal digits;"};
        case P::Rand:
            return {"auth_key: malformed: the rand is not 1 to 32 ASCII letters and digits;"};
        case P::Uid:
            return {"auth_key: malformed: the uid is not decimal digits;"};
        case P::Hash:
            return {"auth_key: malformed: the hash is not 32 hex digits;"};
        case P::Length:
        case P::None:
            // Length, and None when the state is Malformed, both fall through to the message about
            // a path too long.
            break;
    }
    return {"auth_key: malformed: the path is too long"};
}

// The filter's own table of signed links, judged by try at a time of the test's choosing with
// signatures required: an authorized Referer does not help, and only a valid link passes.
TEST(QuorvaneTry, JudgesTheSharedSignedLinksAtTheTimeGiven) {
    // A fixed judging time keeps the expected window edges the same on every run.
    const std::int64_t now = 1700000000;
    const TempDir dir;
    // Adding "standard" to the suffixes makes a path such as "/video/standard" protected, and
    // signatures are required, so every link in the table is judged by its signature.
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg|standard", "") +
                                  signingLines(std::string(kSignatureRequiredKey) + "=1\r\n"));
    for (const SignedLinkCase& c : kSignedLinkCases) {
        SCOPED_TRACE(c.name);
        // The documented example is judged a second after its window.
        const bool example = c.literal != nullptr && c.state == S::Expired;
        // The expired documented example is judged one second after its window ends, at 1622194197
        // plus the lifetime plus 1; every other row is judged at `now`.
        const std::int64_t at = example ? 1622194197 + kCaseLifetime + 1 : now;
        const ProgramRun run = runQuorvane({"try", "--at", std::to_string(at), "--referer",
                                            "https://ours.example/", "--url", typedForm(signedUrlOf(c, at))},
                                           dir.path());
        EXPECT_EQ(run.status, 0);
        // With signatures required, only a valid link passes, even though the Referer given is
        // authorized.
        EXPECT_EQ(run.out.substr(0, run.out.find_first_of(" \n")), c.state == S::Valid ? "PASS" : "REFUSE")
            << run.out;
        // For the documented example, 1622194197 is passed instead of the judging time, so that
        // the expected window edge is computed from that value.
        for (const std::string& words : signatureWords(c, example ? 1622194197 : at)) {
            EXPECT_NE(run.out.find(words), std::string::npos) << words << "\n" << run.out;
        }
        EXPECT_NE(run.out.find("必须签名 (signature required) is on"), std::string::npos) << run.out;
        // No "Referer [" line is expected: with signatures required, the tool does not report on
        // the Referer at all.
        EXPECT_EQ(run.out.find("Referer ["), std::string::npos) << run.out;
    }
}

TEST(QuorvaneTry, ExplainsSignaturesBesideTheReferer) {
    // Strict matching, so that a URL with a query is protected by its path.
    const std::string strict = signingLines(std::string(kStrictMatchingKey) + "=1\r\n");
    // The same signing keys and lifetime, but with signatures required in place of strict
    // matching.
    const std::string required = signingLines(std::string(kSignatureRequiredKey) + "=1\r\n");
    // The example link signs "/a.jpg" at 1622194197 with rand "0", uid "0" and the first key. The
    // expected window end, 1622195997, is 1800 seconds after that.
    const std::string example =
        "/a.jpg?auth_key=" + std::string(makeAuthKey("/a.jpg", 1622194197, "0", "0", kFirstKey).view());
    const char* const kPage =
        "  page: 对不起 :<b></b> , 由于您的来路不合法 服务器拒绝响应本次请求 . <br>Quorvane v1.0\n";
    // At 1622195997 the link is still valid, so the end of the window is included, and one second
    // later it is expired. 1622193896 is one second before 1622193897, the first second it counts
    // as valid. An authorized Referer passes before the signature is looked at, so no auth_key
    // line appears. Under strict matching, a URL with no query carries no signature.
    const std::vector<ExplainCase> cases = {
        {"a valid link passes from another site",
         strict,
         {"--at", "1622195997", "--referer", "https://other.example/", "--url", example},
         "PASS\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  auth_key: valid until 2021-05-28 09:59:57 UTC (1622195997), signed with key 1: a valid signature "
         "passes\n"},
        {"an expired link is left to the Referer",
         strict,
         {"--at", "1622195998", "--referer", "https://other.example/", "--url", example},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer [https://other.example/]: no authorized prefix begins it\n"
         "  auth_key: expired since 2021-05-28 09:59:57 UTC (1622195997), signed with key 1: no valid "
         "signature to pass it\n"
         "  URL [" +
             example +
             "]: no protected suffix ends it; its decoded path [/a.jpg]: protected suffix 1 "
             "[.jpg] ends it (严格匹配, strict matching)\n" +
             kPage},
        {"not yet valid, from 300 s before its time",
         strict,
         {"--at", "1622193896", "--url", example},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer []: no authorized prefix begins it\n"
         "  auth_key: not yet valid, valid from 2021-05-28 09:24:57 UTC (1622193897), signed with key 1: no "
         "valid signature to pass it\n"
         "  URL [" +
             example +
             "]: no protected suffix ends it; its decoded path [/a.jpg]: protected suffix 1 "
             "[.jpg] ends it (严格匹配, strict matching)\n" +
             kPage},
        {"an authorized Referer passes before the signature is looked at",
         strict,
         {"--at", "1", "--referer", "https://ours.example/", "--url", example},
         "PASS\n"
         "  Referer [https://ours.example/]: authorized prefix 2 [https://ours.example/] begins it\n"},
        {"a URL without a query under strict matching: no signature",
         strict,
         {"--at", "1", "--url", "/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  Referer []: no authorized prefix begins it\n"
         "  auth_key: none: no valid signature to pass it\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n" +
             std::string(kPage)},
        {"required: an authorized Referer without a signature is refused",
         required,
         {"--at", "1", "--referer", "https://ours.example/", "--url", "/a.jpg"},
         "REFUSE with the refusal page, 79 bytes\n"
         "  auth_key: none; 必须签名 (signature required) is on, so only a valid one would pass, whatever "
         "the "
         "Referer\n"
         "  URL [/a.jpg]: protected suffix 1 [.jpg] ends it\n" +
             std::string(kPage)},
        {"required: the browser's word is not weighed either",
         required + kFetchMetadataKey + "=1\r\n",
         {"--at", "1622194197", "--sec-fetch-site", "same-origin", "--url", example},
         "PASS\n"
         "  Sec-Fetch-Site [same-origin]: not weighed, 必须签名 (signature required) is on\n"
         "  auth_key: valid until 2021-05-28 09:59:57 UTC (1622195997), signed with key 1; 必须签名 "
         "(signature "
         "required) is on, so it passes, whatever the Referer\n"},
        {"required: an unprotected URL passes unsigned",
         required,
         {"--at", "1", "--url", "/index.html"},
         "PASS\n"
         "  auth_key: none; 必须签名 (signature required) is on, so only a valid one would pass, whatever "
         "the "
         "Referer\n"
         "  URL [/index.html]: no protected suffix ends it; its decoded path [/index.html]: no protected "
         "suffix "
         "ends it either\n"},
    };
    expectExplained(cases);
}

// A `try` invocation that must fail before judging anything, and the single line expected on
// standard error.
struct TryErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
};

// Each row trips one input check. "\x4" has only one hex digit and so is an unknown escape. "-1"
// is refused for its sign, not for its size. Byte 3 is the lone 0xC3 after "/a", numbering bytes
// from 1. The settings file is looked up by the name given, "none.ini", which was never written.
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
        {"--at that is no number",
         {"try", "--url", "/a.jpg", "--at", "soon"},
         "quorvane: --at takes Unix seconds, 1 to 18 decimal digits, not \"soon\"\n"},
        {"--at before 1970",
         {"try", "--url", "/a.jpg", "--at=-1"},
         "quorvane: --at takes Unix seconds, 1 to 18 decimal digits, not \"-1\"\n"},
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
        // Exit status 2 marks a usage or input error, unlike the 0 every judged request returns.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
        // Nothing at all goes to standard output on an error.
        EXPECT_EQ(run.out, "");
    }
}

struct SignCase {
    const char* name;
    // A leading argument ending in ".ini" names the settings file; otherwise sign reads
    // Quorvane.ini.
    std::vector<std::string> args;  // after "sign"
    int status;
    // Exact standard output and standard error; the one not expected must be empty.
    std::string out, err;
};

std::vector<SignCase> signCases() {
    // The path alone is 4101 bytes: "/" plus 4096 letters plus ".jpg". The error reports 4134
    // bytes once the key and the other hashed parts are added, over the 4096 the filter hashes.
    const std::string tooLong = "/" + std::string(4096, 'a') + ".jpg";
    // Rand and uid default to "0", as the documented example shows. The auth_key parameter is
    // appended with "?" or, after an existing query, with "&", and a bare "?" takes it directly.
    // Only the path is signed: "/v.mp4?w=640" is hashed as "/v.mp4", and a fragment is moved after
    // the parameter. --at, --rand and --uid accept "--at=X" as well as "--at X". 10^18 has 19
    // digits, and the 33-character rand is 32 hex characters plus "d".
    return {
        {"the documented example",
         {"/video/standard", "--at", "1622194197"},
         0,
         "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b\n",
         ""},
        {"a query gets \"&\", rand and uid as given",
         {"Quorvane.ini", "/v.mp4?w=640", "--at=1622194197", "--rand", "472726eb4d8621ebdd95424d03d09675",
          "--uid", "1234567"},
         0,
         "/v.mp4?w=640&auth_key=" +
             std::string(
                 makeAuthKey("/v.mp4", 1622194197, "472726eb4d8621ebdd95424d03d09675", "1234567", kFirstKey)
                     .view()) +
             "\n",
         ""},
        {"an empty query takes the parameter as it stands",
         {"/video/standard?", "--at", "1622194197"},
         0,
         "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b\n",
         ""},
        {"an address: its path is signed, the fragment stays last",
         {"HTTPS://cdn.example/video/standard#t=10", "--at", "1622194197"},
         0,
         "HTTPS://cdn.example/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b#t=10\n",
         ""},
        {"no signing key",
         {"plain.ini", "/a.jpg"},
         2,
         "",
         "quorvane: plain.ini has no signing key: 签名密钥 is missing, empty or holds no key of printable "
         "ASCII\n"},
        {"--at that is no number",
         {"/a.jpg", "--at", "12x"},
         2,
         "",
         "quorvane: --at takes Unix seconds, 1 to 18 decimal digits, not \"12x\"\n"},
        {"--at of 10^18",
         {"/a.jpg", "--at", "1000000000000000000"},
         2,
         "",
         "quorvane: --at takes Unix seconds, 1 to 18 decimal digits, not \"1000000000000000000\"\n"},
        {"--rand of 33 letters",
         {"/a.jpg", "--rand", "472726eb4d8621ebdd95424d03d09675d"},
         2,
         "",
         "quorvane: --rand takes 1 to 32 ASCII letters and digits, not "
         "\"472726eb4d8621ebdd95424d03d09675d\"\n"},
        {"--rand with a hyphen",
         {"/a.jpg", "--rand", "a-b"},
         2,
         "",
         "quorvane: --rand takes 1 to 32 ASCII letters and digits, not \"a-b\"\n"},
        {"--uid with a letter",
         {"/a.jpg", "--uid", "12a"},
         2,
         "",
         "quorvane: --uid takes decimal digits, not \"12a\"\n"},
        {"a URL signed already",
         {"/a.jpg?x=1&auth_key=", "--at", "1"},
         2,
         "",
         "quorvane: URL: [/a.jpg?x=1&auth_key=] already has an auth_key parameter\n"},
        {"no path to sign",
         {"cdn.example/a.jpg"},
         2,
         "",
         "quorvane: URL: [cdn.example/a.jpg] is neither a path beginning with \"/\" nor an http:// or "
         "https:// address with one\n"},
        {"an address without a path",
         {"https://cdn.example?a=/b"},
         2,
         "",
         "quorvane: URL: [https://cdn.example?a=/b] is neither a path beginning with \"/\" nor an http:// or "
         "https:// address with one\n"},
        {"a path too long to hash",
         {tooLong, "--at", "1622194197"},
         2,
         "",
         "quorvane: URL: the path is too long to sign: with the key, 4134 bytes would be hashed, and the "
         "filter hashes at most 4096\n"},
    };
}

TEST(QuorvaneSign, PrintsTheSignedUrlOrOneErrorLine) {
    const TempDir dir;
    // Quorvane.ini carries both signing keys and the case lifetime; rows that name no settings
    // file sign with it.
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", "") + signingLines(""));
    // plain.ini has a 签名密钥 entry with blanks, which the "no signing key" row expects sign to
    // reject as holding no usable key.
    dir.write("plain.ini", settingsFileBytes(kOurs, ".jpg", "") + kSigningKeysKey + "=key with blanks\r\n");
    for (const SignCase& c : signCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"sign"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = runQuorvane(args, dir.path());
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// What sign prints now, try accepts now: escapes and code page 936 bytes are hashed as sent.
TEST(QuorvaneSign, SignsAtTheClockWhatTryThenFindsValid) {
    const TempDir dir;
    dir.write("Quorvane.ini", settingsFileBytes(kOurs, ".jpg", "") +
                                  signingLines(std::string(kSignatureRequiredKey) + "=1\r\n"));
    // The path mixes percent escapes with raw code page 936 bytes, and typedForm turns it into the
    // form the command line accepts, so both sign and try receive the same bytes.
    const std::string url = typedForm("/%E5%9B%BE%20/\xCD\xBC\xC6\xAC.jpg");
    // Reading the clock before and after the run brackets the timestamp sign must have used,
    // because no --at is given.
    const std::int64_t before = std::time(nullptr);
    const ProgramRun sign = runQuorvane({"sign", url}, dir.path());
    const std::int64_t after = std::time(nullptr);
    // ASSERT stops the test here, so the substrings below are never taken from failed output.
    ASSERT_EQ(sign.status, 0);
    const std::size_t at = sign.out.find("?auth_key=");
    ASSERT_NE(at, std::string::npos) << sign.out;
    // "?auth_key=" is 10 characters, and stoll reads the leading digits, stopping at the "-" after
    // the timestamp.
    const std::int64_t linkTime = std::stoll(sign.out.substr(at + 10));
    EXPECT_GE(linkTime, before);
    EXPECT_LE(linkTime, after);
    // The path is retyped with typedForm and only the query is taken from sign's output, from "?"
    // up to but not including the final newline.
    const ProgramRun run =
        runQuorvane({"try", "--url",
                     typedForm("/%E5%9B%BE%20/\xCD\xBC\xC6\xAC.jpg") +
                         sign.out.substr(sign.out.find('?'), sign.out.size() - sign.out.find('?') - 1)},
                    dir.path());
    EXPECT_EQ(run.status, 0);
    // With signatures required, the auth_key line comes right after PASS, since no Referer line is
    // printed.
    EXPECT_TRUE(run.out.starts_with("PASS\n  auth_key: valid until ")) << run.out;
    // The window end must be the printed timestamp plus the configured lifetime, from the first
    // key.
    EXPECT_NE(run.out.find("(" + std::to_string(linkTime + kCaseLifetime) + "), signed with key 1;"),
              std::string::npos)
        << run.out;
}

}  // namespace
}  // namespace quorvane::test
