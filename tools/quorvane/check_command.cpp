// tools/quorvane/check_command.cpp -- the settings shown as loaded, then every warning.
#include "tools/quorvane/check_command.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "policy/policy.h"
#include "policy/signed_link.h"
#include "tools/quorvane/display.h"
#include "tools/quorvane/encoding_warnings.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/settings_warnings.h"

namespace quorvane::cli {
namespace {

// Builds "NAME (meaning)": the key's name goes through showCp936, so control bytes in it appear as
// \xNN escapes and code page 936 text appears as readable characters.
std::string heading(const SettingsKey& key) { return showCp936(key.name) + " (" + key.meaning + ")"; }

void showList(const Printer& out, const SettingsKey& key, const TextList& list) {
    const std::int32_t count = list.size();
    // Gives "no entries", "1 entry" or "N entries" depending on the count.
    out.line(heading(key) + ": " +
             (count == 0 ? "no entries" : std::to_string(count) + (count == 1 ? " entry" : " entries")));
    // Entry numbers are padded to the width of the largest number so they line up on the right.
    // With 12 entries the width is 2, so entry 3 prints as "   3 [...]": two spaces of indent, one
    // space of padding, then the number.
    const std::size_t width = std::to_string(count).size();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string number = std::to_string(i + 1);
        // Each value sits in square brackets, so leading or trailing spaces in it stay visible.
        out.line("  " + std::string(width - number.size(), ' ') + number + " [" + showCp936(list[i].view()) +
                 "]");
    }
}

// The signing settings, where the file holds any of their keys; the keys themselves are never shown.
void showSigning(const Printer& out, const std::string& path, const FilterSettings& settings) {
    const SettingsKey* const keys[] = {&kKeysKey, &kLifetimeKey, &kRequiredKey};
    const std::string file = libraryPath(path);
    // Asks the file at libraryPath(path) whether it names any of the three signing keys. If it
    // names none, this whole part is left out and check prints nothing about signing.
    if (std::none_of(std::begin(keys), std::end(keys),
                     [&](const SettingsKey* key) { return holdsSettingsKey(file.c_str(), key->name); }))
        return;
    const TextList& list = settings.signing.keys;
    std::string lengths;
    // Joins the key lengths in reading order. Sizes 32, 40 and 64 give "32, 40 and 64", two sizes
    // give "32 and 40", and one size gives just "32".
    for (std::int32_t i = 0; i < list.size(); ++i) {
        lengths += (i == 0 ? "" : i + 1 == list.size() ? " and " : ", ") + std::to_string(list[i].size());
    }
    // Only the number of keys and their lengths are printed, never their text. Zero usable keys
    // prints the line saying links are not verified instead.
    out.line(heading(kKeysKey) + ": " +
             (list.size() == 0
                  ? std::string("no usable key, so links are not verified")
                  : std::to_string(list.size()) + (list.size() == 1 ? " key of " : " keys, of ") + lengths +
                        " characters (not shown)"));
    std::uint32_t lifetime = 0;
    // The raw value is parsed again only to learn whether the file gave a readable lifetime. The
    // number shown is always the loaded settings.signing.lifetime. When the raw value is missing
    // or unreadable, ", the default" is added.
    const bool given = readLinkLifetime(settingsValue(path, kLifetimeKey.name), lifetime);
    out.line(heading(kLifetimeKey) + ": " + std::to_string(settings.signing.lifetime) + " seconds" +
             (given ? "" : ", the default") + "; a link is valid from " + std::to_string(kSignatureLeeway) +
             " seconds before its time");
    // A value the switch reader cannot classify is reported as read as 0, the same note the other
    // switches get.
    const bool unknown = readSwitchValue(settingsValue(path, kRequiredKey.name)) == SwitchValue::Unknown;
    out.line(heading(kRequiredKey) + ": " + (settings.signing.required ? "on" : "off") +
             (unknown ? ", its value taken as 0" : ""));
}

}  // namespace

std::vector<Warning> settingsFileWarnings(const std::string& path, const std::string& bytes,
                                          const FilterSettings& settings) {
    // Warnings collect in a fixed order: encoding, general settings, lengths, switches, signing.
    // That order is the order runCheck prints them.
    std::vector<Warning> warnings = encodingWarnings(bytes);
    for (Warning& warning : settingsWarnings(settings)) warnings.push_back(std::move(warning));
    // The four raw values are fetched with the file's byte count as the limit. They are passed to
    // lengthWarnings by position, so this order must match its expectation.
    const std::string uncut[kCutKeyCount] = {
        uncutValue(path, kReferersKey.name, bytes.size()), uncutValue(path, kSuffixesKey.name, bytes.size()),
        uncutValue(path, kTargetKey.name, bytes.size()), uncutValue(path, kDomainsKey.name, bytes.size())};
    // The views point into `uncut`, which lives until the function returns, so they stay valid
    // through the lengthWarnings call.
    const std::string_view uncutViews[kCutKeyCount] = {uncut[0], uncut[1], uncut[2], uncut[3]};
    for (Warning& warning : lengthWarnings(settings, uncutViews)) warnings.push_back(std::move(warning));
    // The strings are kept in their own array so the views built from them below stay valid during
    // switchWarnings. The index k follows the order of kSwitchKeys.
    std::string switchValues[kSwitchCount];
    std::string_view switchViews[kSwitchCount];
    for (std::size_t k = 0; k < kSwitchCount; ++k) {
        switchValues[k] = settingsValue(path, kSwitchKeys[k].key->name);
        switchViews[k] = switchValues[k];
    }
    for (Warning& warning : switchWarnings(settings, switchViews)) warnings.push_back(std::move(warning));
    // The three raw signing values are held in named locals. The braced views handed to
    // signingWarnings must not outlive them.
    const std::string keys = settingsValue(path, kKeysKey.name);
    const std::string lifetime = settingsValue(path, kLifetimeKey.name);
    const std::string required = settingsValue(path, kRequiredKey.name);
    for (Warning& warning : signingWarnings(settings, {keys, lifetime, required}))
        warnings.push_back(std::move(warning));
    return warnings;
}

std::string filterStateLine(const Printer& out, const FilterSettings& settings) {
    // The active or inactive verdict comes only from isPolicyActive. When inactive, the line adds
    // that nothing is filtered.
    return "filter: " + (isPolicyActive(settings)
                             ? out.paint("active", Colour::Green)
                             : out.paint("inactive", Colour::Red) + ", every request passes");
}

std::string warningLine(const Printer& out, const Warning& warning) {
    return out.paint("warning:", Colour::Yellow) + " " + warning.text + " [" + warning.tag + "]";
}

int runCheck(const std::string& path) {
    std::string bytes;
    FilterSettings settings;
    // A file that cannot be read ends the command with status 2, before anything is printed to
    // stdout.
    if (!readSettingsFile(path, bytes, settings)) return 2;

    const Printer out(stdout);
    out.line("settings file: " + path);
    showList(out, kReferersKey, settings.authorizedReferers);
    showList(out, kDomainsKey, settings.authorizedDomains);
    showList(out, kSuffixesKey, settings.protectedSuffixes);
    const std::string_view target = settings.redirectTarget.view();
    out.line(heading(kTargetKey) + ": " +
             (target.empty() ? std::string("none, so the refusal page is sent instead")
                             : "[" + showCp936(target) + "]"));
    for (std::size_t k = 0; k < kSwitchCount; ++k) {
        // kSwitchKeys pairs each settings key with a member pointer into settings.switches; this
        // reads that member as loaded.
        const bool on = settings.switches.*kSwitchKeys[k].field;
        const bool unknown =
            readSwitchValue(settingsValue(path, kSwitchKeys[k].key->name)) == SwitchValue::Unknown;
        // The strict switch is flagged as forced on when signatures are required and the file's
        // own strict value is not On. In that case the loaded "on" comes from the required key,
        // not from the strict key.
        const bool byRequired = kSwitchKeys[k].key == &kStrictKey && signaturesRequired(settings) &&
                                readSwitchValue(settingsValue(path, kStrictKey.name)) != SwitchValue::On;
        out.line(heading(*kSwitchKeys[k].key) + ": " + (on ? "on" : "off") +
                 (unknown ? ", its value taken as 0" : "") +
                 (byRequired ? ", turned on by " + showCp936(kRequiredKey.name) : ""));
    }
    showSigning(out, path, settings);
    out.line(filterStateLine(out, settings));
    for (const std::string& note : switchNotes(settings)) out.line("note: " + note);

    const std::vector<Warning> warnings = settingsFileWarnings(path, bytes, settings);
    for (const Warning& warning : warnings) out.line(warningLine(out, warning));
    const std::size_t count = warnings.size();
    // Prints the closing count, "no warnings", "1 warning" or "N warnings", which also decides the
    // exit status on the next line.
    out.line(count == 0 ? "no warnings" : std::to_string(count) + (count == 1 ? " warning" : " warnings"));
    return count == 0 ? 0 : 1;
}

}  // namespace quorvane::cli
