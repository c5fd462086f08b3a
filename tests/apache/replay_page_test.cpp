// tests/apache/replay_page_test.cpp -- quorvane replay's HTML page in a real browser (headless
// Chromium): it renders with nothing on the console, and its figures, read from the DOM the
// browser built, are the JSON report's.
#include <gtest/gtest.h>

#include <string>

#include "apache/chromium.h"
#include "support/replay_page.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

TEST(ReplayPage, RendersWithoutConsoleMessagesAndShowsTheJsonFigures) {
    const TempDir profile;
    for (const char* log : {"apache-combined.log", "crawlers-and-escapes.log", "iis-w3c.log"}) {
        SCOPED_TRACE(log);
        const TempDir dir;
        dir.write("Quorvane.ini", settingsFileBytes("http://www.example.com/", ".jpg|.png|.zip", ""));
        const ProgramRun run = runProgram({QUORVANE_CLI, "replay", "--json", "--html", "page.html",
                                           std::string(QUORVANE_REPLAY_LOGS) + "/" + log},
                                          dir.path());
        ASSERT_EQ(run.status, 0) << run.err;

        const ChromiumPage page = chromiumPage(profile, "file://" + dir.file("page.html"));
        std::string console;
        for (const std::string& line : page.console) console += line + "\n";
        EXPECT_EQ(console, "") << "the page ran into its own policy or an error";
        ASSERT_NE(page.dom.find("<section id=\"chart\""), std::string::npos) << page.dom;
        EXPECT_FALSE(chartBars(page.dom).empty());
        expectPageEqualsJson(page.dom, run.out);
    }
}

}  // namespace
}  // namespace quorvane::test
