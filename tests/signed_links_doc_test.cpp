// tests/signed_links_doc_test.cpp -- the Python function of docs/signed-links.md, run as the doc
// shows it, issues links that the filter's loaded settings accept.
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

// The doc's first ```python block.
std::string pythonFunction() {
    std::ifstream doc(QUORVANE_SIGNED_LINKS_DOC);
    EXPECT_TRUE(doc) << QUORVANE_SIGNED_LINKS_DOC;
    std::string line;
    while (std::getline(doc, line) && line != "```python") {
    }
    std::string code;
    while (std::getline(doc, line) && line != "```") code += line + "\n";
    return code;
}

TEST(SignedLinksDoc, PythonLinksPassTheFilter) {
    const std::string function = pythonFunction();
    ASSERT_NE(function.find("def signed_url("), std::string::npos) << "no signed_url in the doc";

    // The documented example, then links issued now: with each key, a rand and uid, other
    // parameters around, and a percent-encoded path.
    const struct {
        const char* path;
        const char* key;
        const char* rest;   // further arguments of the call
        const char* query;  // put after the link, as a page may add its own parameters
    } links[] = {
        {"/video/standard", kFirstKey, ", 1622194197", ""},
        {"/img/photo.jpg", kFirstKey, "", ""},
        {"/img/photo.jpg", kSecondKey, "", ""},
        {"/img/photo.jpg", kFirstKey, ", rand=\"477b3bbc253f467b8def6711128c7bec\", uid=\"1234567\"",
         "&w=640"},
        {"/%E5%9B%BE%E7%89%87/%E7%8C%AB.jpg", kFirstKey, "", ""},
    };
    std::string script = function + "\n";
    for (const auto& link : links) {
        script += std::string("print(signed_url(\"") + link.path + "\", \"" + link.key + "\"" + link.rest +
                  ") + \"" + link.query + "\")\n";
    }
    const TempDir dir;
    dir.write("sign.py", script);
    const ProgramRun run = runProgram({QUORVANE_PYTHON3, dir.file("sign.py")}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> urls;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) urls.push_back(line);
    ASSERT_EQ(urls.size(), std::size(links)) << run.out;
    EXPECT_EQ(urls[0], "/video/standard?auth_key=1622194197-0-0-5552ff52b5e4e20387c6dc18afce206b");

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
    for (std::size_t i = 1; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        const SignatureCheck check = checkSignedLink(settings.signing, urls[i], platform::currentUnixTime());
        EXPECT_EQ(check.state, SignatureState::Valid);
        EXPECT_EQ(decideRequest(settings, "http://elsewhere.example/", urls[i], page, FetchSite::Unknown,
                                check.state),
                  RequestOutcome::Pass);
        EXPECT_EQ(
            decideRequest(settings, "http://elsewhere.example/", urls[i].substr(0, urls[i].find('?')), page),
            RequestOutcome::Refuse)
            << "the same file unsigned";
    }
    releaseFilterSettings(settings);
}

}  // namespace
}  // namespace quorvane::test
