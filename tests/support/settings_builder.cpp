// tests/support/settings_builder.cpp -- FilterSettings from literal lists.
#include "support/settings_builder.h"

namespace quorvane::test {

// Reserves room for every entry up front, then appends each string as a Text in the given order,
// so empty strings and duplicates are kept as they are.
TextList makeList(const std::vector<std::string>& entries) {
    TextList list = TextList::withCapacity(entries.size());
    for (const std::string& entry : entries) list.append(Text(entry));
    return list;
}

FilterSettings makeSettings(const std::vector<std::string>& referers,
                            const std::vector<std::string>& suffixes, std::string_view redirect,
                            const CodePage* compileFor) {
    FilterSettings settings;
    settings.authorizedReferers = makeList(referers);
    // Each count is taken from the size of the list just built, so the count fields always match
    // their lists.
    settings.authorizedRefererCount = settings.authorizedReferers.size();
    settings.protectedSuffixes = makeList(suffixes);
    settings.protectedSuffixCount = settings.protectedSuffixes.size();
    settings.redirectTarget = Text(redirect);
    // Compiles only when a code page is given; with null the lists stay uncompiled.
    if (compileFor != nullptr) compileFilterSettings(settings, *compileFor);
    return settings;
}

FilterSettings makeDomainSettings(const std::vector<std::string>& referers, const std::vector<std::string>& domains,
                                  const std::vector<std::string>& suffixes, std::string_view redirect,
                                  const CodePage* compileFor) {
    // Passes null so nothing is compiled before authorizedDomains is set; the single compile below
    // then runs with the domain list in place.
    FilterSettings settings = makeSettings(referers, suffixes, redirect, nullptr);
    settings.authorizedDomains = makeList(domains);
    if (compileFor != nullptr) compileFilterSettings(settings, *compileFor);
    return settings;
}

std::vector<std::string> entriesOf(const TextList& list) {
    std::vector<std::string> entries;
    // Copies each entry's view into its own std::string, turning a list built by makeList back
    // into the strings it came from.
    for (const Text& entry : list) entries.emplace_back(entry.view());
    return entries;
}

}  // namespace quorvane::test
