// fuzz/decision_fuzz.cpp -- decideRequest (scanning and with compiled lists, under every setting
// of the switches that change it and, where the input asks, every Sec-Fetch-Site value),
// fetchSiteMatters, readRefererHost, equalsIgnoreCase, leftBytes and rightBytes against the
// reference decision, under code pages 936 and 1252, and the shortcut replay takes to count
// what strict matching would add. Input: fuzz/decision_input.h.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/decision_input.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/reference_decision.h"
#include "policy/code_page.h"
#include "policy/policy.h"
#include "policy/referer_host.h"
#include "policy/text.h"
#include "policy/url_path.h"

namespace quorvane {
namespace {

// The policy's cuts against the rules, for the counts the decision uses and at the edges.
void checkCuts(std::string_view text, std::int32_t count) {
    FUZZ_CHECK(leftBytes(text, count).view() == referenceLeftBytes(text, count));
    FUZZ_CHECK(rightBytes(text, count).view() == referenceRightBytes(text, count));
}

void checkEquals(std::string_view a, std::string_view b) {
    for (const CodePage* codePage : {&codePage936(), &codePage1252()}) {
        const bool forward = equalsIgnoreCase(a, b, *codePage);
        FUZZ_CHECK(forward == equalsIgnoreCase(b, a, *codePage));
        FUZZ_CHECK(forward == referenceEqualsIgnoreCase(a, b, *codePage));
    }
}

// The Sec-Fetch-Site values tried with 浏览器来源 on: the four browsers send, and two others.
constexpr std::string_view kFetchSiteValues[] = {"",     "same-origin", "same-site",
                                                 "none", "cross-site",  "Cross-Site"};

void checkHost(std::string_view referer) {
    std::string want;
    const bool found = referenceRefererHost(referer, want);
    const RefererHost parts = readRefererHost(referer);
    FUZZ_CHECK(parts.found == found);
    FUZZ_CHECK(parts.host == want);
}

}  // namespace
}  // namespace quorvane

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const DecisionInput input = readDecisionInput(data, size);
    const std::string& referer = input.referer;
    const std::string& url = input.url;
    const std::string& redirect = input.redirect;
    const std::vector<std::string>& referers = input.referers;
    const std::vector<std::string>& suffixes = input.suffixes;
    FilterSettings settings = settingsOf(input);

    // The lists as loaded: scanned (not compiled), then compiled for each code page; a
    // decision under the compiled page walks the tries, under the other one scans. Every
    // input is decided under each setting of the switches that change the decision; with
    // 浏览器来源 on (where the input asks) under each Sec-Fetch-Site value too, and the
    // handler's question, whether the value matters, is checked against those outcomes.
    const CodePage* const pages[2] = {&codePage936(), &codePage1252()};
    RequestOutcome withoutSwitch[4][2] = {};  // the reference with 浏览器来源 off, by switches and page
    std::vector<RequestOutcome> outcomes[8][2];  // the reference, by switches, page and Sec-Fetch-Site
    const int settingsCount = input.fetchSites ? 8 : 4;
    for (int on = 0; on < settingsCount; ++on) {
        FilterSwitches switches{(on & 1) != 0, (on & 2) != 0, false};
        switches.fetchMetadata = (on & 4) != 0;
        settings.switches = switches;
        const std::size_t siteCount = switches.fetchMetadata ? std::size(kFetchSiteValues) : 1;
        std::vector<RequestOutcome> wants[2];
        bool differ[2] = {false, false};
        for (int p = 0; p < 2; ++p) {
            for (std::size_t s = 0; s < siteCount; ++s) {
                // A value browsers do not send is judged as with the switch off: that outcome again.
                const bool unknown = kFetchSiteValues[s].empty() || kFetchSiteValues[s] == "Cross-Site";
                wants[p].push_back(switches.fetchMetadata && unknown
                                       ? withoutSwitch[on & 3][p]
                                       : referenceDecision(referers, suffixes, redirect, referer, url,
                                                           *pages[p], switches, input.domains,
                                                           kFetchSiteValues[s]));
                differ[p] = differ[p] || wants[p][s] != wants[p][0];
            }
            if (!switches.fetchMetadata) withoutSwitch[on][p] = wants[p][0];
            outcomes[on][p] = wants[p];
        }
        settings.compiled.clear();
        for (const CodePage* compiledFor : {static_cast<const CodePage*>(nullptr), pages[0], pages[1]}) {
            if (compiledFor != nullptr) compileFilterSettings(settings, *compiledFor);
            for (int p = 0; p < 2; ++p) {
                for (std::size_t s = 0; s < siteCount; ++s) {
                    FUZZ_CHECK(decideRequest(settings, referer, url, *pages[p],
                                             fetchSiteOf(kFetchSiteValues[s])) == wants[p][s]);
                }
                FUZZ_CHECK(fetchSiteMatters(settings, referer, url, *pages[p]) == differ[p]);
            }
        }
    }
    // replay counts what strict matching would add by deciding a passed URL's decoded path
    // with the settings as they are, where that path is not empty and holds no escape: it
    // must be strict matching's answer.
    const UrlPath path = urlPathOf(url);
    const std::string_view decoded = path.raw.substr(0, path.end);
    if (!decoded.empty() && decoded.find('%') == std::string_view::npos) {
        for (int on = 0; on < settingsCount; on += 2) {  // strict matching off, its outcome at on + 1
            settings.switches = FilterSwitches{false, (on & 2) != 0, false, (on & 4) != 0};
            for (int p = 0; p < 2; ++p) {
                for (std::size_t s = 0; s < outcomes[on][p].size(); ++s) {
                    if (outcomes[on][p][s] != RequestOutcome::Pass) continue;
                    FUZZ_CHECK(decideRequest(settings, referer, decoded, *pages[p],
                                             fetchSiteOf(kFetchSiteValues[s])) == outcomes[on + 1][p][s]);
                }
            }
        }
    }
    checkHost(referer);

    checkEquals(referer, url);
    for (const std::vector<std::string>* list : {&referers, &suffixes, &input.domains}) {
        for (const std::string& entry : *list) {
            const auto n = static_cast<std::int32_t>(entry.size());
            checkCuts(referer, n);
            checkCuts(url, n);
            checkEquals(leftBytes(referer, n).view(), entry);
            checkEquals(rightBytes(url, n).view(), entry);
        }
    }
    for (const std::int32_t n :
         {INT32_MIN, -1, 0, static_cast<std::int32_t>(referer.size()) + 1, INT32_MAX}) {
        checkCuts(referer, n);
    }
    return 0;
}
