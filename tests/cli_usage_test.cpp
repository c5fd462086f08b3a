// tests/cli_usage_test.cpp -- quorvane's command line itself: help, version, usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

// Runs the quorvane program once for each case in a fixed table and checks the exit status, the
// start of stdout and the whole of stderr. Every case runs in the same fresh temporary directory.
// Help and version requests are expected to exit with 0. Each usage error is expected to exit with
// 2 and write one line to stderr that starts with "quorvane: ".
struct UsageCase {
    const char* name;
    // The arguments after the program name, with the command first; an empty list is the case
    // where no command is given at all.
    std::vector<std::string> args;
    // Expected exit status: 0 for every help and version case in the table, 2 for every error
    // case.
    int status;
    // The check is a prefix match, so an empty string accepts any stdout; the error cases
    // therefore put no limit on stdout.
    const char* out;  // the start of stdout
    // Compared exactly, so an empty string requires stderr to be empty; every expected error line
    // ends in a newline.
    const char* err;  // all of stderr
};

// The table shows several parsing rules. --help wins even when a required option or a file count
// is wrong, but after "--" it is read as a file name. Options take "--url X" or "--url=X", and one
// given in each form counts as given twice. A line break in a file name shows as \x0A, so the
// message stays on one line.
std::vector<UsageCase> usageCases() {
    return {
        {"version", {"--version"}, 0, "quorvane 1.3.3.21\n", ""},
        {"help", {"--help"}, 0, "usage: quorvane <command> [arguments]\n", ""},
        {"short help", {"-h"}, 0, "usage: quorvane <command> [arguments]\n", ""},
        {"check help", {"check", "--help"}, 0, "usage: quorvane check [FILE]\n", ""},
        {"try help wins over a missing --url",
         {"try", "--help"},
         0,
         "usage: quorvane try [FILE] --url U [--referer R] [--address A] [--sec-fetch-site V]\n"
         "                    [--at T]\n",
         ""},
        {"convert help after its files",
         {"convert", "a", "b", "--help"},
         0,
         "usage: quorvane convert IN OUT\n",
         ""},
        {"replay help",
         {"replay", "--help"},
         0,
         "usage: quorvane replay [--settings FILE] [--json] [--html PAGE] [--top N] LOG...\n",
         ""},
        {"no command", {}, 2, "", "quorvane: no command given (see: quorvane --help)\n"},
        {"unknown command",
         {"verify"},
         2,
         "",
         "quorvane: unknown command \"verify\" (see: quorvane --help)\n"},
        {"unknown option",
         {"check", "--verbose"},
         2,
         "",
         "quorvane: unknown option \"--verbose\" for check (see: quorvane check --help)\n"},
        {"try option given to check",
         {"check", "--url", "/a.jpg"},
         2,
         "",
         "quorvane: unknown option \"--url\" for check (see: quorvane check --help)\n"},
        {"two files for check",
         {"check", "a.ini", "b.ini"},
         2,
         "",
         "quorvane: check takes at most one file, not 2 (see: quorvane check --help)\n"},
        {"one file for convert",
         {"convert", "a.ini"},
         2,
         "",
         "quorvane: convert takes two files, IN and OUT, not 1 (see: quorvane convert --help)\n"},
        {"try without --url",
         {"try", "--referer", "http://a/"},
         2,
         "",
         "quorvane: try needs --url (see: quorvane try --help)\n"},
        {"option without its value",
         {"try", "--url"},
         2,
         "",
         "quorvane: option --url needs a value (see: quorvane try --help)\n"},
        {"option given twice",
         {"try", "--url", "/a", "--url=/b"},
         2,
         "",
         "quorvane: option --url given twice (see: quorvane try --help)\n"},
        {"line break in a file name stays on the one error line",
         {"check", "a\nb.ini"},
         2,
         "",
         "quorvane: cannot read a\\x0Ab.ini: No such file or directory\n"},
        {"replay without a log",
         {"replay", "--json"},
         2,
         "",
         "quorvane: replay takes at least one LOG, not 0 (see: quorvane replay --help)\n"},
        {"replay --top out of range",
         {"replay", "--top", "1001", "a.log"},
         2,
         "",
         "quorvane: --top takes a number from 0 to 1000 (see: quorvane replay --help)\n"},
        {"replay --json given twice",
         {"replay", "--json", "--json", "a.log"},
         2,
         "",
         "quorvane: option --json given twice (see: quorvane replay --help)\n"},
        {"replay --html without a file name",
         {"replay", "--html=", "a.log"},
         2,
         "",
         "quorvane: --html takes a file name (see: quorvane replay --help)\n"},
        {"replay --html without its value",
         {"replay", "a.log", "--html"},
         2,
         "",
         "quorvane: option --html needs a value (see: quorvane replay --help)\n"},
        {"try option given to replay",
         {"replay", "--url", "/a.jpg", "a.log"},
         2,
         "",
         "quorvane: unknown option \"--url\" for replay (see: quorvane replay --help)\n"},
        {"sign help",
         {"sign", "--help"},
         0,
         "usage: quorvane sign [FILE] URL [--at T] [--rand R] [--uid U]\n",
         ""},
        {"sign without a URL",
         {"sign", "--at", "1"},
         2,
         "",
         "quorvane: sign takes a URL, or FILE and URL, not 0 (see: quorvane sign --help)\n"},
        {"sign with three files",
         {"sign", "a.ini", "/a", "/b"},
         2,
         "",
         "quorvane: sign takes a URL, or FILE and URL, not 3 (see: quorvane sign --help)\n"},
        {"sign option given to try",
         {"try", "--url", "/a.jpg", "--rand", "1"},
         2,
         "",
         "quorvane: unknown option \"--rand\" for try (see: quorvane try --help)\n"},
        {"help after -- is a file name",
         {"check", "--", "--help"},
         2,
         "",
         "quorvane: cannot read --help: No such file or directory\n"},
    };
}

TEST(QuorvaneUsage, AnswersHelpVersionAndBadUsageWithTheirExitStatus) {
    // One directory serves every case, so the "cannot read" cases rely on files such as "a\nb.ini"
    // and "--help" not existing there.
    const TempDir dir;
    for (const UsageCase& c : usageCases()) {
        // All cases run inside one TEST, so this labels any failed expectation with the name of
        // its case.
        SCOPED_TRACE(c.name);
        const ProgramRun run = runQuorvane(c.args, dir.path());
        EXPECT_EQ(run.status, c.status);
        // On failure the actual stdout is streamed into the message, because the prefix check
        // alone would not show it.
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace quorvane::test
