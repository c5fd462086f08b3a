// tests/apache/chromium.h -- headless Chromium run on one page, its DOM read back once the
// page has settled.
#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane::test {

// Opens `url` in headless Chromium with `profile` as its user data directory (it keeps the
// cache from one run to the next), lets the page run for up to five seconds of virtual
// time, and returns its DOM as serialized then; the DOM of whatever document a navigation
// led to. `flags` go on Chromium's command line. A failed run adds a test failure.
std::string chromiumDom(const TempDir& profile, const std::string& url,
                        const std::vector<std::string>& flags = {});

// The DOM as chromiumDom returns it, and every message the page wrote to the console
// (its errors, a blocked load or script among them), one line each, from Chromium's log.
struct ChromiumPage {
    std::string dom;
    std::vector<std::string> console;
};
ChromiumPage chromiumPage(const TempDir& profile, const std::string& url);

// The text of the element `<pre id="id">` in `dom`, or an explanation with the DOM when the
// page wrote none.
std::string preText(const std::string& dom, const std::string& id);

}  // namespace quorvane::test
