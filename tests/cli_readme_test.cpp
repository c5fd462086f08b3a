// tests/cli_readme_test.cpp -- the README's example session is what the tool prints.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

std::vector<std::string> words(const std::string& command) {
    std::vector<std::string> split;
    std::istringstream in(command);
    for (std::string word; in >> word;) split.push_back(word);
    return split;
}

// The ```console blocks of the README's section on the command line, each as its commands
// and what each shows.
using Session = std::vector<std::pair<std::string, std::string>>;

std::vector<Session> exampleSessions() {
    std::ifstream readme(QUORVANE_README);
    EXPECT_TRUE(readme) << QUORVANE_README;
    std::string line;
    while (std::getline(readme, line) && !line.starts_with("## The command line")) {
    }
    std::vector<Session> sessions;
    while (std::getline(readme, line) && !line.starts_with("## ")) {
        if (line != "```console") continue;
        Session& steps = sessions.emplace_back();
        while (std::getline(readme, line) && line != "```") {
            if (line.starts_with("$ ")) {
                steps.emplace_back(line.substr(2), "");
            } else {
                EXPECT_FALSE(steps.empty()) << line;
                if (!steps.empty()) steps.back().second += line + "\n";
            }
        }
    }
    return sessions;
}

// Replays each session in a fresh directory: "$ cat FILE" creates FILE from the lines shown,
// "$ quorvane ..." must print them.
TEST(QuorvaneReadme, ExampleSessionsAreWhatTheToolPrints) {
    const std::vector<Session> sessions = exampleSessions();
    ASSERT_GE(sessions.size(), 2u) << "no example sessions in the README";
    for (const Session& steps : sessions) {
        ASSERT_GE(steps.size(), 3u);
        const TempDir dir;
        for (const auto& [command, shown] : steps) {
            SCOPED_TRACE(command);
            std::vector<std::string> args = words(command);
            if (args.size() == 2 && args[0] == "cat") {
                dir.write(args[1], shown);
                continue;
            }
            ASSERT_EQ(args.front(), "quorvane");
            args.erase(args.begin());
            const ProgramRun run = runQuorvane(args, dir.path());
            EXPECT_EQ(run.out + run.err, shown);
        }
    }
}

}  // namespace
}  // namespace quorvane::test
