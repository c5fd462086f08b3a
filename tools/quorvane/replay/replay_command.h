// tools/quorvane/replay/replay_command.h -- `quorvane replay`: access logs decided as the filter
// would have decided their requests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quorvane::cli {

struct ReplayOptions {
    std::string settingsPath;
    bool json = false;
    std::string html;  // the page's file; empty for none
    std::size_t top = 10;
    std::vector<std::string> logs;  // "-" is standard input
};

// Reads every log, decides each request with the settings and prints the report, and writes
// the HTML page where asked. Returns the exit status: 0 requests were read, 1 the logs held
// none, 2 the settings file or a log could not be read, or the page could not be written.
int runReplay(const ReplayOptions& options);

}  // namespace quorvane::cli
