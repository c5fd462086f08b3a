// tests/cli_manual_test.cpp -- the manual page quorvane(1) keeps up with the tool's --help.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli_runner.h"

namespace quorvane::test {
namespace {

// Reads the whole manual page named by QUORVANE_MANUAL; if it cannot be opened, the test fails and
// an empty string comes back.
std::string manualPage() {
    std::ifstream in(QUORVANE_MANUAL);
    EXPECT_TRUE(in) << QUORVANE_MANUAL;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the section headed `.SH name`, up to the next section.
std::string manualSection(const std::string& page, const std::string& name) {
    // The leading newline makes the heading match only at the start of a line.
    const std::string heading = "\n.SH " + name + "\n";
    const std::size_t start = page.find(heading);
    if (start == std::string::npos) return "";
    const std::size_t end = page.find("\n.SH ", start + heading.size());
    // The text starts after that newline and runs through the newline before the next ".SH"; a
    // missing heading yields "", so every later lookup in it fails.
    return page.substr(start + 1, end == std::string::npos ? std::string::npos : end - start);
}

std::string help(const std::vector<std::string>& args) {
    // The tool runs in the current directory, and a nonzero status fails the test.
    const ProgramRun run = runQuorvane(args, ".");
    EXPECT_EQ(run.status, 0);
    return run.out;
}

// Command names: the lines of the tool's --help under "commands:" that start with a word.
std::set<std::string> commandsOfHelp() {
    std::istringstream lines(help({"--help"}));
    std::set<std::string> commands;
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "commands:") {
            inList = true;
        } else if (line.empty()) {
            // A blank line ends the list, so indented lines of later blocks are not taken as
            // commands.
            inList = false;
        } else if (inList && line.size() > 2 && line.starts_with("  ") &&
                   std::islower(static_cast<unsigned char>(line[2]))) {
            // "  replay [options]" yields "replay"; with no space after the name, npos minus 2
            // stays huge and the rest of the line is kept.
            commands.insert(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return commands;
}

TEST(QuorvaneManual, DescribesEveryCommandItsOptionsAndExitStatuses) {
    const std::string page = manualPage();
    const std::string commandsSection = manualSection(page, "COMMANDS");
    const std::string exitSection = manualSection(page, "EXIT STATUS");
    const std::set<std::string> commands = commandsOfHelp();
    // At least three commands must be found, so a changed help layout cannot pass with an empty
    // set.
    ASSERT_GE(commands.size(), 3u);

    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The name must be followed by a space, quote or newline, so an item for a longer name
        // that begins with this one does not count.
        const std::regex item("\n\\.TP\n\\.BI? \"?" + command + "[ \"\n]");
        EXPECT_TRUE(std::regex_search(commandsSection, item)) << "no item for the command";

        const std::string text = help({command, "--help"});
        const std::regex option("--[a-z][a-z-]*");
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
            // In roff a dash is written "\-", so "--top" is looked up as "\-\-top".
            const std::string roff = "\\-\\-" + it->str().substr(2);
            EXPECT_NE(commandsSection.find(roff), std::string::npos) << it->str();
        }

        const std::size_t exitLine = text.find("Exit status:");
        ASSERT_NE(exitLine, std::string::npos);
        const std::string statuses = text.substr(exitLine, text.find('\n', exitLine) - exitLine);
        // Only single digits after ": " or ", " with a space after them count, as 0 and 2 in "Exit
        // status: 0 done, 2 error".
        const std::regex status("[:,] ([0-9]) ");
        for (std::sregex_iterator it(statuses.begin(), statuses.end(), status), end; it != end; ++it) {
            const std::string entry = "\n.TP\n.B " + (*it)[1].str() + "\n";
            EXPECT_NE(exitSection.find(entry), std::string::npos) << "exit status " << (*it)[1];
        }
    }
}

}  // namespace
}  // namespace quorvane::test
