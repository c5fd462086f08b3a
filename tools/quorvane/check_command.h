// tools/quorvane/check_command.h -- `quorvane check [FILE]`, and its verdict for other commands.
#pragma once

#include <string>
#include <vector>

#include "policy/settings.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/warning.h"

namespace quorvane::cli {

// Shows the settings in `path` as the filter loads them, then the warnings. Returns the exit
// status: 0 no warnings, 1 warnings, 2 the file cannot be read.
int runCheck(const std::string& path);

// Every warning `check` gives on the file at `path`, whose bytes are `bytes` and which loads
// as `settings`.
std::vector<Warning> settingsFileWarnings(const std::string& path, const std::string& bytes,
                                          const FilterSettings& settings);

// "filter: active", or inactive and that every request passes.
std::string filterStateLine(const Printer& out, const FilterSettings& settings);

// "warning: " the text and the tag.
std::string warningLine(const Printer& out, const Warning& warning);

}  // namespace quorvane::cli
