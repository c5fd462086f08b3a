// tests/signed_links_doc_test.cpp -- the Python and PHP functions of docs/signed-links.md, run as
// the doc shows them, issue links that the filter's loaded settings accept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "policy/policy.h"
#include "policy/settings.h"
#include "policy/signed_link.h"
#include "support/run_program.h"
#include "support/signed_link_cases.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// The first block of `language` in the doc.
std::string codeBlock(const std::string& language) {
    std::ifstream doc(QUORVANE_SIGNED_LINKS_DOC);
    EXPECT_TRUE(doc) << QUORVANE_SIGNED_LINKS_DOC;
    std::string line;
    while (std::getline(doc, line) && line != "```" + language) {
    }
    std::string code;
    while (std::getline(doc, line) && line != "```") code += line + "\n";
    return code;
}

// A link the test asks for: the documented example, then links issued now with each key, a
// rand and uid with other parameters after the link, and a percent-encoded path.
struct LinkRequest {
    const char* path;
    const char* key;
    std::int64_t timestamp;  // 0: now
    const char* rand;        // null: the function's default, as uid
    const char* uid;
    const char* query;  // put after the link, as a page may add its own parameters
};

constexpr LinkRequest kLinks[] = {
    {"/video/standard", kFirstKey, 1622194197, nullptr, nullptr, ""},
    {"/img/photo.jpg", kFirstKey, 0, nullptr, nullptr, ""},
    {"/img/photo.jpg", kSecondKey, 0, nullptr, nullptr, ""},
    {"/img/photo.jpg", kFirstKey, 0, "477b3bbc253f467b8def6711128c7bec", "1234567", "&w=640"},
    {"/%E5%9B%BE%E7%89%87/%E7%8C%AB.jpg", kFirstKey, 0, nullptr, nullptr, ""},
};

// One line printing the link, in each language.
std::string pythonCall(const LinkRequest& link) {
    std::string call = std::string("print(signed_url(\"") + link.path + "\", \"" + link.key + "\"";
    if (link.timestamp != 0) call += ", " + std::to_string(link.timestamp);
    if (link.rand != nullptr) call += std::string(", rand=\"") + link.rand + "\", uid=\"" + link.uid + "\"";
    return call + ") + \"" + link.query + "\")\n";
}

std::string phpCall(const LinkRequest& link) {
    std::string call = std::string("echo signed_url('") + link.path + "', '" + link.key + "'";
    if (link.timestamp != 0) call += ", " + std::to_string(link.timestamp);
    if (link.rand != nullptr) call += std::string(", rand: '") + link.rand + "', uid: '" + link.uid + "'";
    return call + ") . '" + link.query + "' . \"\\n\";\n";
}

struct Language {
    const char* fence;
    const char* interpreter;
    const char* function;  // how the block defines it
    std::string (*call)(const LinkRequest&);
};

TEST(SignedLinksDoc, LinksPassTheFilter) {
    const Language languages[] = {
        {"python", QUORVANE_PYTHON3, "def signed_url(", pythonCall},
        {"php", QUORVANE_PHP, "function signed_url(", phpCall},
    };
    const TempDir dir;
    // The settings as a site writes them: ours authorized, .jpg protected, both keys.
    const std::string file =
        dir.write("Quorvane.ini", std::string("[") + kSettingsSection + "]\r\n" + kAuthorizedReferersKey +
                                      "=http://ours/\r\n" + kProtectedSuffixesKey + "=.jpg\r\n" +
                                      kSigningKeysKey + "=" + signingKeysValue() + "\r\n");
    FilterSettings settings;
    initFilterSettings(settings);
    loadSettingsFile(file.c_str(), settings);
    ASSERT_EQ(settings.signing.keys.size(), 2);
    const CodePage& page = codePage936();

    for (const Language& language : languages) {
        SCOPED_TRACE(language.fence);
        std::string script = codeBlock(language.fence);
        ASSERT_NE(script.find(language.function), std::string::npos) << "no signed_url in the doc";
        for (const LinkRequest& link : kLinks) script += language.call(link);
        const std::string name = std::string("sign.") + language.fence;
        dir.write(name, script);
        const ProgramRun run = runProgram({language.interpreter, dir.file(name)}, dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> urls;
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) urls.push_back(line);
        ASSERT_EQ(urls.size(), std::size(kLinks)) << run.out;
        EXPECT_EQ(urls[0], "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b");
        for (std::size_t i = 1; i < urls.size(); ++i) {
            SCOPED_TRACE(urls[i]);
            const SignatureCheck check =
                checkSignedLink(settings.signing, urls[i], platform::currentUnixTime());
            EXPECT_EQ(check.state, SignatureState::Valid);
            EXPECT_EQ(decideRequest(settings, "http://elsewhere.example/", urls[i], page, FetchSite::Unknown,
                                    check.state),
                      RequestOutcome::Pass);
            EXPECT_EQ(decideRequest(settings, "http://elsewhere.example/",
                                    urls[i].substr(0, urls[i].find('?')), page),
                      RequestOutcome::Refuse)
                << "the same file unsigned";
        }
    }
    releaseFilterSettings(settings);
}

}  // namespace
}  // namespace quorvane::test
