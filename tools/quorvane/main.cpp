// tools/quorvane/main.cpp -- quorvane, the administrator's command line: check, try, convert, replay, sign.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "policy/block_allocator.h"
#include "tools/quorvane/arguments.h"
#include "tools/quorvane/check_command.h"
#include "tools/quorvane/convert_command.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/replay/replay_command.h"
#include "tools/quorvane/sign_command.h"
#include "tools/quorvane/try_command.h"

namespace quorvane::cli {
namespace {

std::string settingsFile(const Arguments& arguments) {
    // With no file named, the command uses the default settings file.
    return arguments.files.empty() ? kDefaultSettingsFile : arguments.files.front();
}

int run(int argc, const char* const argv[]) {
    // Called first, before the arguments are parsed or any command runs.
    prepareBlockAllocator();
    Arguments arguments;
    std::string error;
    // Usage errors print one line on stderr and end with status 2, the same status as unreadable
    // input.
    if (!parseArguments(argc, argv, arguments, error)) {
        printError(error);
        return 2;
    }
    // --version is tested before --help, so a command line with both prints only the version.
    if (arguments.version) {
        std::fputs("quorvane " QUORVANE_VERSION "\n", stdout);
        return 0;
    }
    if (arguments.help) {
        std::fputs(helpText(arguments.command), stdout);
        return 0;
    }
    switch (arguments.command) {
        case Command::Check:
            return runCheck(settingsFile(arguments));
        case Command::Try:
            // Dereferencing url is sound here because parseArguments rejects try without --url.
            return runTry(settingsFile(arguments), arguments.referer, *arguments.url, arguments.address,
                          arguments.secFetchSite, arguments.at);
        case Command::Convert:
            return runConvert(arguments.files[0], arguments.files[1]);
        case Command::Replay:
            return runReplay({arguments.settings.value_or(kDefaultSettingsFile), arguments.json,
                              arguments.html.value_or(""),
                              arguments.top.has_value() ? std::stoul(*arguments.top) : 10, arguments.files});
        case Command::Sign: {
            // sign takes [FILE] URL, so the URL is always the last file. A second file is present
            // only when the settings file was named.
            const bool named = arguments.files.size() == 2;
            return runSign(named ? arguments.files[0] : kDefaultSettingsFile, arguments.files.back(),
                           arguments.at, arguments.rand, arguments.uid);
        }
        case Command::None:
            break;
    }
    return 2;
}

}  // namespace
}  // namespace quorvane::cli

int main(int argc, char* argv[]) {
    try {
        const int status = quorvane::cli::run(argc, argv);
        // A failed flush of stdout, such as a full disk or a closed pipe, turns any status into 2.
        // Output the user never received is not reported as success.
        return std::fflush(stdout) == 0 ? status : 2;
    } catch (const std::bad_alloc&) {
        // An exception from any command is printed as one stderr line and ends with status 2.
        quorvane::cli::printError("out of memory");
    } catch (const std::exception& error) {
        quorvane::cli::printError(error.what());
    }
    return 2;
}
