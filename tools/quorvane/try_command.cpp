// tools/quorvane/try_command.cpp -- explainRequest and the outcome as the tool prints it.
#include "tools/quorvane/try_command.h"

#include "tools/quorvane/display.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/settings_file.h"

namespace quorvane::cli {
namespace {

std::string bounded(std::string_view bytes) { return "[" + showCp936(bytes) + "]"; }

std::string decodedPath(std::string_view url) {
    std::string path;
    for (DecodedBytesFromEnd bytes(urlPathOf(url)); !bytes.atStart();)
        path += static_cast<char>(bytes.previous());
    return std::string(path.rbegin(), path.rend());
}

// The value of one typed option in code page 936, or an error line naming the option.
bool typedValue(const char* option, const std::optional<std::string>& typed, std::string& bytes) {
    std::string error;
    if (!typed.has_value()) {
        bytes.clear();
        return true;
    }
    if (typedToCp936(*typed, bytes, error)) return true;
    printError(std::string(option) + ": " + error);
    return false;
}

}  // namespace

Explanation explainRequest(const FilterSettings& settings, std::string_view referer, std::string_view url) {
    const CodePage& codePage = codePage936();
    Explanation explanation;
    explanation.outcome = decideRequest(settings, referer, url, codePage);
    explanation.active = isPolicyActive(settings);
    if (!explanation.active || url.empty()) return explanation;
    explanation.emptyRefererAllowed = settings.switches.allowEmptyReferer && referer.empty();
    if (explanation.emptyRefererAllowed) return explanation;
    explanation.authorizedEntry =
        findListEntry(settings.authorizedReferers, referer, ListAnchor::Start, codePage);
    if (explanation.authorizedEntry >= 0) return explanation;
    explanation.protectedEntry = findListEntry(settings.protectedSuffixes, url, ListAnchor::End, codePage);
    if (explanation.protectedEntry < 0 && settings.switches.strictMatching) {
        explanation.pathEntry = findPathEntry(settings.protectedSuffixes, urlPathOf(url), codePage);
    }
    return explanation;
}

int runTry(const std::string& path, const std::optional<std::string>& typedReferer,
           const std::string& typedUrl, const std::optional<std::string>& typedAddress) {
    std::string referer;
    std::string url;
    std::string address;
    if (!typedValue("--referer", typedReferer, referer) || !typedValue("--url", typedUrl, url) ||
        !typedValue("--address", typedAddress, address)) {
        return 2;
    }
    std::string bytes;
    FilterSettings settings;
    if (!readSettingsFile(path, bytes, settings)) return 2;
    const Explanation explanation = explainRequest(settings, referer, url);

    const Printer out(stdout);
    const Text page = buildRefusalPage(address);
    const bool reportOnly = settings.switches.reportOnly;
    const std::string wouldBe =
        reportOnly && explanation.outcome != RequestOutcome::Pass
            ? out.paint("PASS", Colour::Green) + " (report only), where it would have been "
            : "";
    switch (explanation.outcome) {
        case RequestOutcome::Pass:
            out.line(out.paint("PASS", Colour::Green));
            break;
        case RequestOutcome::Redirect:
            out.line(wouldBe + out.paint("REDIRECT", Colour::Yellow) + " to " +
                     bounded(settings.redirectTarget.view()));
            break;
        case RequestOutcome::Refuse:
            out.line(wouldBe + out.paint("REFUSE", Colour::Red) + " with the refusal page, " +
                     std::to_string(page.size()) + " bytes");
            break;
    }
    if (!explanation.active) {
        const bool noReferers = settings.authorizedReferers.size() == 0;
        const SettingsKey& empty = noReferers ? kReferersKey : kSuffixesKey;
        out.line("  the filter is inactive: " + showCp936(empty.name) + " (" + empty.meaning +
                 ") has no entries");
    } else if (url.empty()) {
        out.line("  the URL is empty");
    } else if (explanation.emptyRefererAllowed) {
        out.line("  Referer []: empty, and " + showCp936(kEmptyRefererKey.name) + " (" +
                 kEmptyRefererKey.meaning + ") is on");
    } else if (explanation.authorizedEntry >= 0) {
        const std::int32_t i = explanation.authorizedEntry;
        out.line("  Referer " + bounded(referer) + ": authorized prefix " + std::to_string(i + 1) + " " +
                 bounded(settings.authorizedReferers[i].view()) + " begins it");
    } else {
        out.line("  Referer " + bounded(referer) + ": no authorized prefix begins it");
        const std::int32_t i = explanation.protectedEntry;
        const std::int32_t p = explanation.pathEntry;
        if (i < 0 && settings.switches.strictMatching) {
            out.line("  URL " + bounded(url) + ": no protected suffix ends it; its decoded path " +
                     bounded(decodedPath(url)) + ": " +
                     (p < 0 ? std::string("no protected suffix ends it either")
                            : "protected suffix " + std::to_string(p + 1) + " " +
                                  bounded(settings.protectedSuffixes[p].view()) + " ends it (" +
                                  showCp936(kStrictKey.name) + ", " + kStrictKey.meaning + ")"));
        } else {
            out.line("  URL " + bounded(url) + ": " +
                     (i < 0 ? std::string("no protected suffix ends it")
                            : "protected suffix " + std::to_string(i + 1) + " " +
                                  bounded(settings.protectedSuffixes[i].view()) + " ends it"));
        }
    }
    if (explanation.outcome == RequestOutcome::Refuse && !reportOnly) {
        out.line("  page: " + showCp936(page.view()));
    }
    if (reportOnly) {
        const std::string word = reportedOutcome(explanation.outcome);
        out.line("  " + showCp936(kReportKey.name) + " (" + kReportKey.meaning + "): the request is served " +
                 (word.empty() ? std::string("and a Quorvane-Outcome header it carries is removed")
                               : "with the request header Quorvane-Outcome: " + word));
    }
    return 0;
}

}  // namespace quorvane::cli
