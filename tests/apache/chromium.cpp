// tests/apache/chromium.cpp -- one headless Chromium run.
#include "apache/chromium.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace quorvane::test {

std::string chromiumDom(const TempDir& profile, const std::string& url,
                        const std::vector<std::string>& flags) {
    std::vector<std::string> argv{QUORVANE_CHROMIUM,
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--user-data-dir=" + profile.path(),
                                  "--virtual-time-budget=5000"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"--dump-dom", url});
    const ProgramRun run = runProgram(argv, profile.path(), 90);
    EXPECT_EQ(run.status, 0) << url << "\n" << run.err;
    return run.out;
}

std::string preText(const std::string& dom, const std::string& id) {
    const std::string start = "<pre id=\"" + id + "\">";
    const std::size_t at = dom.find(start);
    if (at == std::string::npos) return "no result in the page:\n" + dom;
    const std::size_t from = at + start.size();
    return dom.substr(from, dom.find('<', from) - from);
}

}  // namespace quorvane::test
