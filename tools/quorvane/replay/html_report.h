// tools/quorvane/replay/html_report.h -- the replay's report as one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

#include "policy/settings.h"
#include "tools/quorvane/replay/replay_report.h"
#include "tools/quorvane/warning.h"

namespace quorvane::cli {

// Writes the page to `file` (replaced whole, or left as it was): the text report's diagnosis
// and counts, a chart of the outcomes by hour (or day) as inline SVG, and the top tables.
// It loads nothing and runs no script; every text from the logs is escaped. Each figure
// carries a data- attribute naming it (data-json="pass" holds what JSON's "pass" holds),
// so that a program can read it back. Returns false with `error` set when it cannot be written.
bool writeHtmlReport(const std::string& file, const ReplayTally& tally, const std::string& settingsPath,
                     const FilterSettings& settings, const std::vector<Warning>& warnings,
                     const std::vector<LogSummary>& logs, std::string& error);

}  // namespace quorvane::cli
