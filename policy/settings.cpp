// policy/settings.cpp -- settings path, value reading, list splitting and loading. Portable.
#include "policy/settings.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "policy/ansi_code_page.h"
#include "policy/code_page.h"

namespace quorvane {
namespace {

constexpr unsigned char kSeparator = '|';

// Bytes 80..FF start a two-byte character in the settings scans, whatever the code page.
constexpr bool startsPair(unsigned char byte) noexcept { return byte >= 0x80; }

bool matchesModuleName(std::string_view rest) noexcept {
    for (std::size_t i = 0; i < kModuleFileName.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(rest[i])) !=
            asciiLower(static_cast<unsigned char>(kModuleFileName[i]))) {
            return false;
        }
    }
    return true;
}

const char* skipLeadingControls(const char* text) noexcept {
    while (isSkippedLeadingByte(static_cast<unsigned char>(*text))) ++text;
    return text;
}

}  // namespace

Text settingsFilePath(std::string_view modulePath) {
    const std::size_t nameSize = kModuleFileName.size();
    Text path = Text::withSize(modulePath.size() + kSettingsFileName.size());
    std::size_t out = 0;
    std::size_t pos = 0;
    while (pos < modulePath.size()) {
        const std::size_t remaining = modulePath.size() - pos;
        if (remaining < nameSize) {
            std::memcpy(path.data() + out, modulePath.data() + pos, remaining);
            out += remaining;
            break;
        }
        if (matchesModuleName(modulePath.substr(pos, nameSize))) {
            pos += nameSize;
            continue;
        }
        // Here at least a whole name remains, so a two-byte character is always complete.
        const std::size_t width = startsPair(static_cast<unsigned char>(modulePath[pos])) ? 2 : 1;
        std::memcpy(path.data() + out, modulePath.data() + pos, width);
        out += width;
        pos += width;
    }
    std::memcpy(path.data() + out, kSettingsFileName.data(), kSettingsFileName.size());
    out += kSettingsFileName.size();
    return Text(std::string_view(path.cString(), out));
}

Text readSettingsValue(const char* filePath, const char* section, const char* key) {
    filePath = skipLeadingControls(filePath);
    section = skipLeadingControls(section);
    key = skipLeadingControls(key);
    if (*filePath == '\0' || *section == '\0' || *key == '\0') return {};
    Text buffer = Text::withSize(kSettingsValueLimit);  // 10240 bytes with the zero
    // Cleared whole: where a two-byte character does not fit at the cut, the platform's
    // reader leaves that byte as the buffer held it, and heap blocks hold old bytes.
    std::memset(buffer.data(), 0, kSettingsValueLimit + 1);
    platform::readProfileString(section, key, filePath, buffer.data(), kSettingsValueLimit + 1);
    buffer.data()[kSettingsValueLimit] = '\0';
    // A copy of its own size: a loaded value lives as long as its record, and a host may hold
    // a record for each of a thousand sites.
    return Text(std::string_view(buffer.cString()));
}

bool holdsSettingsKey(const char* filePath, const char* key) {
    filePath = skipLeadingControls(filePath);
    if (*filePath == '\0') return false;
    // No value can hold a line end, so only a key not found gives this back.
    constexpr char kNotFound[] = "\nnot found";
    char value[sizeof kNotFound] = {};
    platform::readProfileString(kSettingsSection, key, filePath, value, sizeof value, kNotFound);
    return std::strcmp(value, kNotFound) != 0;
}

TextList splitSettingsList(std::string_view value) {
    // Two passes over the same rule: count the entries, then cut them into one block.
    auto scan = [value](auto&& onEntry) {
        std::size_t pieceStart = 0;
        std::size_t pos = 0;
        while (pos < value.size()) {
            const auto byte = static_cast<unsigned char>(value[pos]);
            if (byte == kSeparator) {
                onEntry(value.substr(pieceStart, pos - pieceStart));
                pieceStart = ++pos;
            } else if (startsPair(byte)) {
                if (pos + 1 >= value.size()) break;  // lone lead byte ends the scan
                pos += 2;                            // a 7C trail byte does not separate
            } else {
                ++pos;
            }
        }
        if (pieceStart < value.size()) onEntry(value.substr(pieceStart));
    };
    std::size_t count = 0;
    scan([&count](std::string_view) { ++count; });
    TextList list = TextList::withCapacity(count);
    scan([&list](std::string_view entry) { list.append(Text(entry)); });
    return list;
}

SwitchValue readSwitchValue(std::string_view value) noexcept {
    if (value.empty() || value == "0") return SwitchValue::Off;
    return value == "1" ? SwitchValue::On : SwitchValue::Unknown;
}

FilterSwitches readFilterSwitches(const char* filePath) {
    auto isOn = [filePath](const char* key) {
        return readSwitchValue(readSettingsValue(filePath, kSettingsSection, key).view()) == SwitchValue::On;
    };
    FilterSwitches switches;
    switches.strictMatching = isOn(kStrictMatchingKey);
    switches.allowEmptyReferer = isOn(kAllowEmptyRefererKey);
    switches.reportOnly = isOn(kReportOnlyKey);
    switches.fetchMetadata = isOn(kFetchMetadataKey);
    return switches;
}

namespace {

constexpr bool isLayoutBlank(char byte) noexcept { return byte == ' ' || byte == '\t'; }

std::string_view trimLayoutBlanks(std::string_view text) noexcept {
    while (!text.empty() && isLayoutBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isLayoutBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string_view signingKeyOf(std::string_view entry) noexcept {
    const std::string_view key = trimLayoutBlanks(entry);
    for (const char byte : key) {
        if (byte < 0x21 || byte > 0x7E) return {};
    }
    return key;
}

bool readLinkLifetime(std::string_view value, std::uint32_t& lifetime) noexcept {
    value = trimLayoutBlanks(value);
    if (value.empty()) return false;
    std::uint64_t number = 0;
    for (const char byte : value) {
        if (byte < '0' || byte > '9') return false;
        number = number * 10 + static_cast<std::uint64_t>(byte - '0');
        if (number > UINT32_MAX) return false;
    }
    lifetime = static_cast<std::uint32_t>(number);
    return true;
}

LinkSigning readLinkSigning(const char* filePath) {
    LinkSigning signing;
    const Text value = readSettingsValue(filePath, kSettingsSection, kSigningKeysKey);
    const TextList entries = value.empty() ? TextList() : splitSettingsList(value.view());
    std::size_t usable = 0;
    for (const Text& entry : entries) usable += signingKeyOf(entry.view()).empty() ? 0 : 1;
    if (usable > 0) {
        signing.keys = TextList::withCapacity(usable);
        for (const Text& entry : entries) {
            const std::string_view key = signingKeyOf(entry.view());
            if (!key.empty()) signing.keys.append(Text(key));
        }
    }
    readLinkLifetime(readSettingsValue(filePath, kSettingsSection, kLinkLifetimeKey).view(), signing.lifetime);
    signing.required =
        readSwitchValue(readSettingsValue(filePath, kSettingsSection, kSignatureRequiredKey).view()) == SwitchValue::On;
    return signing;
}

void loadSettingsFile(const char* filePath, FilterSettings& settings) {
    // Built aside and moved in whole: an allocation that fails part way leaves the record
    // as the last complete load left it.
    FilterSettings loaded;
    loaded.authorizedReferers =
        splitSettingsList(readSettingsValue(filePath, kSettingsSection, kAuthorizedReferersKey).view());
    loaded.protectedSuffixes =
        splitSettingsList(readSettingsValue(filePath, kSettingsSection, kProtectedSuffixesKey).view());
    loaded.redirectTarget = readSettingsValue(filePath, kSettingsSection, kRedirectTargetKey);
    loaded.authorizedDomains =
        splitSettingsList(readSettingsValue(filePath, kSettingsSection, kAuthorizedDomainsKey).view());
    loaded.switches = readFilterSwitches(filePath);
    loaded.signing = readLinkSigning(filePath);
    // A signed link always carries a query, so where signatures are required protection is
    // judged on the decoded path and the mapped file too: strict matching in full.
    if (loaded.signing.required && loaded.signing.keys.size() > 0) loaded.switches.strictMatching = true;
    compileFilterSettings(loaded, ansiCodePage());
    settings = std::move(loaded);
}

void loadFilterSettings(std::string_view modulePath, FilterSettings& settings) {
    loadSettingsFile(settingsFilePath(modulePath).cString(), settings);
}

void compileFilterSettings(FilterSettings& settings, const CodePage& codePage) {
    settings.compiled.compile(settings.authorizedReferers, settings.protectedSuffixes, settings.authorizedDomains,
                              codePage);
}

void initFilterSettings(FilterSettings& settings) {
    settings.authorizedReferers = TextList::withCapacity(0);
    settings.protectedSuffixes = TextList::withCapacity(0);
    settings.redirectTarget.release();
    settings.authorizedDomains.release();  // no block: attach makes only the two original lists
    settings.switches = {};
    settings.signing = LinkSigning{};
    settings.compiled.clear();
}

void releaseFilterSettings(FilterSettings& settings) noexcept {
    settings.compiled.clear();
    settings.authorizedReferers.release();
    settings.protectedSuffixes.release();
    settings.redirectTarget.release();
    settings.authorizedDomains.release();
    settings.signing.keys.release();
}

}  // namespace quorvane
