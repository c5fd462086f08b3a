// tests/apache/chromium.cpp -- one headless Chromium run.
#include "apache/chromium.h"

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace quorvane::test {
namespace {

// Builds Chromium's command line: the fixed flags, then the caller's flags, then the dump request
// and the URL. The profile directory also serves as the working directory.
ProgramRun runChromium(const TempDir& profile, const std::string& url,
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
    // --dump-dom and the URL go after the caller's flags, so the DOM is what Chromium writes to
    // standard output.
    argv.insert(argv.end(), {"--dump-dom", url});
    ProgramRun run = runProgram(argv, profile.path(), 90);
    // A nonzero exit adds a test failure, but the run is still returned, so callers get whatever
    // output there was.
    EXPECT_EQ(run.status, 0) << url << "\n" << run.err;
    return run;
}

}  // namespace

std::string chromiumDom(const TempDir& profile, const std::string& url,
                        const std::vector<std::string>& flags) {
    return runChromium(profile, url, flags).out;
}

ChromiumPage chromiumPage(const TempDir& profile, const std::string& url) {
    // Logging to stderr at verbosity 0 puts the console messages in run.err, where the loop below
    // picks them out.
    const ProgramRun run = runChromium(profile, url, {"--enable-logging=stderr", "--v=0"});
    ChromiumPage page{run.out, {}};
    // "[pid:tid:time:INFO:CONSOLE:1] \"message\", source: URL (1)", whatever the message's level.
    std::size_t start = 0;
    // Splits stderr on newlines, and a last line without a newline ends at the string's size; only
    // lines containing ":CONSOLE" are kept.
    while (start < run.err.size()) {
        std::size_t end = run.err.find('\n', start);
        if (end == std::string::npos) end = run.err.size();
        const std::string line = run.err.substr(start, end - start);
        if (line.find(":CONSOLE") != std::string::npos) page.console.push_back(line);
        start = end + 1;
    }
    return page;
}

std::string preText(const std::string& dom, const std::string& id) {
    const std::string start = "<pre id=\"" + id + "\">";
    const std::size_t at = dom.find(start);
    // The message carries the whole DOM, so a failed comparison shows what the page did write.
    if (at == std::string::npos) return "no result in the page:\n" + dom;
    const std::size_t from = at + start.size();
    // The text runs up to the next '<', with no unescaping. For example, "<pre id=\"widths\">240
    // 240</pre>" gives "240 240"; if there is no '<', substr takes the rest of the DOM.
    return dom.substr(from, dom.find('<', from) - from);
}

}  // namespace quorvane::test
