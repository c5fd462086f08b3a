// tests/settings_test.cpp -- settings path, list splitting, value reading and loading from files.
#include "policy/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "policy/ansi_code_page.h"
#include "support/settings_builder.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using test::entriesOf;
using test::settingsFileBytes;
using test::TempDir;

// Tests the settings code. settingsFilePath turns a module path into the settings path beside it,
// and splitSettingsList cuts bar-separated values without breaking two-byte characters.
// SettingsFileTest writes a settings file into a temporary directory and loads it through
// initFilterSettings and then loadFilterSettings. Other tests cover readSettingsValue,
// readSwitchValue, readLinkLifetime, the signing keys and the life of the lists. One test installs
// a block probe to learn the size of the allocation behind the loaded redirect target.
struct PathCase {
    const char* name;
    std::string_view modulePath, settingsPath;
};

// A name shorter than "Quorvane.dll", or one differing in its last byte, is not matched, so the
// settings name is only appended. A two-byte character ending before the "Q" lets the name be
// removed. Bytes 0x80 and 0xFF count as lead bytes here.
const PathCase kPathCases[] = {
    {"module beside its settings", "D:\\web\\filters\\Quorvane.dll", "D:\\web\\filters\\Quorvane.ini"},
    {"name in upper case", "D:\\web\\filters\\QUORVANE.DLL", "D:\\web\\filters\\Quorvane.ini"},
    {"name twice, once as a directory", "D:\\Quorvane.dll\\Quorvane.dll", "D:\\\\Quorvane.ini"},
    {"another module name", "C:\\server\\host.exe", "C:\\server\\host.exeQuorvane.ini"},
    {"empty path", "", "Quorvane.ini"},
    {"name shorter than the rest", "uorvane.dll", "uorvane.dllQuorvane.ini"},
    {"two-byte character ending in Q keeps the name", "D:\\\x81Quorvane.dll",
     "D:\\\x81Quorvane.dllQuorvane.ini"},
    {"two-byte character before the name", "D:\\\xB0\xA1Quorvane.dll", "D:\\\xB0\xA1Quorvane.ini"},
    {"blanks only", "   ", "   Quorvane.ini"},
    {"a name differing in its last byte stays", "D:\\Quorvane.dlx", "D:\\Quorvane.dlxQuorvane.ini"},
    {"80 starts a two-byte character", "D:\\\x80Quorvane.dll", "D:\\\x80Quorvane.dllQuorvane.ini"},
    {"Linux directory", "/srv/quorvane/", "/srv/quorvane/Quorvane.ini"},
};

TEST(SettingsFilePath, RemovesEveryModuleNameAndAppendsTheSettingsName) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settingsFilePath(c.modulePath).view(), c.settingsPath);
    }
}

struct SplitCase {
    const char* name;
    std::string_view value;
    std::vector<std::string> entries;
};

// Only an empty last piece is dropped, so "|" gives one empty entry and "a|b||" keeps one empty
// entry. A "|" right after a lead byte such as 0x81 or 0xFF is that character's trail byte.
const SplitCase kSplitCases[] = {
    {"empty", "", {}},
    {"one entry", "a", {"a"}},
    {"two entries", "a|b", {"a", "b"}},
    {"trailing separator adds nothing", "a|b|", {"a", "b"}},
    {"leading separator", "|a", {"", "a"}},
    {"doubled separator", "a||b", {"a", "", "b"}},
    {"one separator", "|", {""}},
    {"two separators", "||", {"", ""}},
    {"two trailing separators", "a|b||", {"a", "b", ""}},
    {"blanks belong to entries", " a | b ", {" a ", " b "}},
    {"7C as a trail byte does not separate", "a\x81|b", {"a\x81|b"}},
    {"lone lead byte at the end stays", "a|b\x81", {"a", "b\x81"}},
    {"lone lead byte right after a separator", "a|\x81", {"a", "\x81"}},
    {"FF starts a two-byte character", "a\xFF|b", {"a\xFF|b"}},
};

TEST(SplitSettingsList, CutsAtSeparatorsOutsideTwoByteCharacters) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        const TextList list = splitSettingsList(c.value);
        // Even an empty value yields a list that exists, with no entries.
        EXPECT_TRUE(list.exists());
        EXPECT_EQ(entriesOf(list), c.entries);
    }
}

// n bars make n + 1 empty pieces, and dropping the empty last one leaves exactly n.
TEST(SplitSettingsList, SeparatorsOnlyGiveThatManyEmptyEntries) {
    for (int n = 1; n < 40; ++n) {
        const TextList list = splitSettingsList(std::string(static_cast<std::size_t>(n), '|'));
        EXPECT_EQ(list.size(), n);
    }
}

// Each test gets its own temporary directory. The module path names a file that is never created;
// only its directory and name matter. loaded() runs initFilterSettings first, since lists do not
// exist before it.
class SettingsFileTest : public ::testing::Test {
protected:
    std::string modulePath() const { return dir.file("Quorvane.dll"); }
    void writeSettings(std::string_view bytes) const { dir.write("Quorvane.ini", bytes); }
    FilterSettings loaded() const {
        FilterSettings settings;
        initFilterSettings(settings);
        loadFilterSettings(modulePath(), settings);
        return settings;
    }
    TempDir dir;
};

TEST_F(SettingsFileTest, LoadsTheThreeValues) {
    writeSettings(settingsFileBytes("http://a.example/|http://b.example/", ".jpg|.gif|.zip", "/nolink.htm"));
    const FilterSettings settings = loaded();
    EXPECT_EQ(entriesOf(settings.authorizedReferers),
              (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
    EXPECT_EQ(entriesOf(settings.protectedSuffixes), (std::vector<std::string>{".jpg", ".gif", ".zip"}));
    EXPECT_EQ(settings.redirectTarget.view(), "/nolink.htm");
}

// Without a file, every list still exists but is empty, and the target is empty.
TEST_F(SettingsFileTest, MissingFileGivesEmptySettings) {
    const FilterSettings settings = loaded();
    EXPECT_TRUE(settings.authorizedReferers.exists());
    EXPECT_EQ(settings.authorizedReferers.size(), 0);
    EXPECT_EQ(settings.protectedSuffixes.size(), 0);
    EXPECT_TRUE(settings.redirectTarget.empty());
}

TEST_F(SettingsFileTest, MissingKeyEmptiesOnlyItsField) {
    writeSettings(std::string("[") + kSettingsSection + "]\n" + kAuthorizedReferersKey + "=http://a/\n" +
                  kRedirectTargetKey + "=/x.htm\n");
    const FilterSettings settings = loaded();
    EXPECT_EQ(settings.authorizedReferers.size(), 1);
    EXPECT_EQ(settings.protectedSuffixes.size(), 0);
    EXPECT_TRUE(settings.protectedSuffixes.exists());
    EXPECT_EQ(settings.redirectTarget.view(), "/x.htm");
}

// Loading again into the same settings replaces each field, including emptying a target the new
// file leaves blank.
TEST_F(SettingsFileTest, SecondLoadReplacesEveryField) {
    writeSettings(settingsFileBytes("http://a/|http://b/", ".jpg", "/first.htm"));
    FilterSettings settings = loaded();
    writeSettings(settingsFileBytes("http://c/", ".png|.zip", ""));
    loadFilterSettings(modulePath(), settings);
    EXPECT_EQ(entriesOf(settings.authorizedReferers), (std::vector<std::string>{"http://c/"}));
    EXPECT_EQ(entriesOf(settings.protectedSuffixes), (std::vector<std::string>{".png", ".zip"}));
    EXPECT_TRUE(settings.redirectTarget.empty());
}

// The suffix value is 10,230 + 10 = 10,240 bytes, and only 10,239 are kept. The final "f" is lost,
// so the third entry reads ".gi". The 20,000-byte target is cut to kSettingsValueLimit.
TEST_F(SettingsFileTest, LongValueIsCutAt10239Bytes) {
    const std::string longValue = std::string(10230, 'a') + "|.jpg|.gif";  // 10240 bytes
    writeSettings(settingsFileBytes("http://a/", longValue, std::string(20000, 't')));
    const FilterSettings settings = loaded();
    ASSERT_EQ(settings.protectedSuffixes.size(), 3);
    EXPECT_EQ(settings.protectedSuffixes[2].view(), ".gi");  // the cut falls inside an entry
    EXPECT_EQ(settings.redirectTarget.size(), kSettingsValueLimit);
}

// The section and key names are written in UTF-8, which differs from the bytes the loader looks
// up, so both lists stay empty.
TEST_F(SettingsFileTest, NamesStoredInUtf8FindNothing) {
    writeSettings(
        "[\xE8\xAE\xBE\xE7\xBD\xAE]\n"                                  // 设置
        "\xE6\x8E\x88\xE6\x9D\x83\xE6\x9D\xA5\xE8\xB7\xAF=http://a/\n"  // 授权来路
        "\xE6\x96\x87\xE4\xBB\xB6\xE7\xB1\xBB\xE5\x9E\x8B=.jpg\n");     // 文件类型
    const FilterSettings settings = loaded();
    EXPECT_EQ(settings.authorizedReferers.size(), 0);
    EXPECT_EQ(settings.protectedSuffixes.size(), 0);
}

// The size of every block given out while the probe is set, by address.
std::size_t requestedBytes = 0;
std::map<const void*, std::size_t> blockSizes;
// The probe reports a request's size before the block is given out, so the size is held in
// requestedBytes until noteBlock records it against the block's address.
bool noteRequest(std::size_t bytes) noexcept {
    requestedBytes = bytes;
    return true;
}
void noteBlock(void* block) noexcept { blockSizes[block] = requestedBytes; }
void ignoreBlock(void*) noexcept {}

// A value lives as long as its record, and a host may hold a record per site: a loaded
// target holds its own bytes, not the reader's 10,240-byte buffer.
TEST_F(SettingsFileTest, LoadedTargetHoldsABlockOfItsOwnSize) {
    writeSettings(settingsFileBytes("http://a/", ".jpg", "/nolink.htm"));
    // The probe is set only around loaded() and cleared at once, so allocations made later are not
    // recorded.
    const platform::BlockProbe probe{noteRequest, noteBlock, ignoreBlock};
    platform::setBlockProbe(&probe);
    const FilterSettings settings = loaded();
    platform::setBlockProbe(nullptr);
    ASSERT_EQ(settings.redirectTarget.view(), "/nolink.htm");
    // sizeof a string literal counts its zero byte: 11 characters + 1 = 12, so the target's block
    // holds exactly its text.
    EXPECT_EQ(blockSizes[settings.redirectTarget.cString()], sizeof "/nolink.htm");
}

struct ReadCase {
    const char* name;
    std::string pathPrefix;
    const char* section;
    const char* key;
    std::string_view value;
};

TEST_F(SettingsFileTest, ReadSkipsLeadingControlBytesOnly) {
    // The target is written with a blank on each side, and every read that finds it gives "/x.htm"
    // without them.
    writeSettings(settingsFileBytes("http://a/", ".jpg", " /x.htm "));
    const std::string path = dir.file("Quorvane.ini");
    // Leading blanks and control bytes in the path are skipped, and so is a blank before the key.
    // An empty or all-blank section, an empty key or an unknown key gives an empty value, as does
    // a path made only of blanks.
    const ReadCase cases[] = {
        {"plain", "", kSettingsSection, kRedirectTargetKey, "/x.htm"},
        {"blanks and controls before the path", " \t\x01", kSettingsSection, kRedirectTargetKey, "/x.htm"},
        {"blank before the key", "", kSettingsSection, " \xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD", "/x.htm"},
        {"empty section", "", "", kRedirectTargetKey, ""},
        {"section of blanks only", "", "  \t", kRedirectTargetKey, ""},
        {"empty key", "", kSettingsSection, "", ""},
        {"unknown key", "", kSettingsSection, "nope", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readSettingsValue((c.pathPrefix + path).c_str(), c.section, c.key).view(), c.value);
    }
    EXPECT_EQ(readSettingsValue("  \t", kSettingsSection, kRedirectTargetKey).view(), "");
}

// Only exactly "1" is On, and only "" or "0" is Off. Leading zeros, trailing blanks, words and
// other bytes give Unknown.
TEST(ReadSwitchValue, OnlyOneTurnsASwitchOn) {
    const struct {
        std::string_view value;
        SwitchValue want;
    } cases[] = {
        {"", SwitchValue::Off},       {"0", SwitchValue::Off},
        {"1", SwitchValue::On},       {"2", SwitchValue::Unknown},
        {"01", SwitchValue::Unknown}, {"1 ", SwitchValue::Unknown},
        {"on", SwitchValue::Unknown}, {"\xD2\xBB", SwitchValue::Unknown},  // 一
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value));
        EXPECT_EQ(readSwitchValue(c.value), c.want);
    }
}

TEST_F(SettingsFileTest, LoadsTheSwitches) {
    const std::string base = settingsFileBytes("http://a/", ".jpg", "");
    writeSettings(base);
    FilterSettings settings = loaded();
    EXPECT_FALSE(settings.switches.strictMatching);
    EXPECT_FALSE(settings.switches.allowEmptyReferer);
    EXPECT_FALSE(settings.switches.reportOnly);

    // "yes" is Unknown, so allow-empty-Referer stays off while the two "1" switches turn on.
    writeSettings(base + kStrictMatchingKey + "=1\r\n" + kAllowEmptyRefererKey + "=yes\r\n" + kReportOnlyKey +
                  "=1\r\n");
    loadFilterSettings(modulePath(), settings);
    EXPECT_TRUE(settings.switches.strictMatching);
    EXPECT_FALSE(settings.switches.allowEmptyReferer) << "an unknown value is taken as 0";
    EXPECT_TRUE(settings.switches.reportOnly);

    // An empty value turns report-only off. Allow-empty-Referer is absent from this file and stays
    // off.
    writeSettings(base + kStrictMatchingKey + "=0\r\n" + kReportOnlyKey + "=\r\n");
    loadFilterSettings(modulePath(), settings);
    EXPECT_FALSE(settings.switches.strictMatching);
    EXPECT_FALSE(settings.switches.reportOnly);
}

TEST_F(SettingsFileTest, LoadsTheAuthorizedDomainsAndTheFetchMetadataSwitch) {
    const std::string base = settingsFileBytes("", ".jpg", "");
    writeSettings(base);
    FilterSettings settings = loaded();
    EXPECT_EQ(settings.authorizedDomains.size(), 0);
    EXPECT_FALSE(settings.switches.fetchMetadata);

    writeSettings(base + kAuthorizedDomainsKey + "=example.com| Example.NET|\xD6\xD0\xCE\xC4.cn|\r\n" +
                  kFetchMetadataKey + "=1\r\n");
    loadFilterSettings(modulePath(), settings);
    EXPECT_EQ(test::entriesOf(settings.authorizedDomains),
              (std::vector<std::string>{"example.com", " Example.NET", "\xD6\xD0\xCE\xC4.cn"}))
        << "cut as the other lists: blanks stay, an empty last piece adds nothing";
    EXPECT_TRUE(settings.switches.fetchMetadata);
    // After a load, the compiled settings point at the process's ANSI code page object.
    EXPECT_EQ(settings.compiled.codePage, &ansiCodePage());

    // Each of "0", empty and an unknown value leaves the fetch metadata switch off, and an empty
    // domain list has no entries.
    for (const char* value : {"0", "", "yes"}) {
        writeSettings(base + kAuthorizedDomainsKey + "=\r\n" + kFetchMetadataKey + "=" + value + "\r\n");
        loadFilterSettings(modulePath(), settings);
        EXPECT_EQ(settings.authorizedDomains.size(), 0);
        EXPECT_FALSE(settings.switches.fetchMetadata) << value;
    }
}

TEST_F(SettingsFileTest, LoadsLinkSigning) {
    struct Case {
        const char* name;
        std::string lines;  // after the three values
        std::vector<std::string> keys;
        std::uint32_t lifetime;
        bool required;
        bool strict;
    };
    // Without keys, the lifetime is 1800. Keys are trimmed around the bars, and entries with inner
    // blanks, bytes beyond ASCII, or nothing in them are left out. Required is kept even without a
    // usable key, but it turns strict matching on only when a key remains.
    const Case cases[] = {
        {"no signing keys", "", {}, 1800, false, false},
        {"one key, the default lifetime", std::string(kSigningKeysKey) + "=s3cret-Key_1\r\n", {"s3cret-Key_1"}, 1800,
         false, false},
        {"two keys, blanks around the bar ignored", std::string(kSigningKeysKey) + "=first | second\r\n",
         {"first", "second"}, 1800, false, false},
        {"entries with inner blanks or beyond ASCII are left out",
         std::string(kSigningKeysKey) + "=two words|\xC3\xDC\xD4\xBF|ok||\r\n", {"ok"}, 1800, false, false},
        {"lifetime and required; required turns strict matching on",
         std::string(kSigningKeysKey) + "=k\r\n" + kLinkLifetimeKey + "=600\r\n" + kSignatureRequiredKey + "=1\r\n",
         {"k"}, 600, true, true},
        {"required without a usable key changes nothing",
         std::string(kSigningKeysKey) + "=a b\r\n" + kSignatureRequiredKey + "=1\r\n", {}, 1800, true, false},
        {"lifetime 0 is a lifetime", std::string(kLinkLifetimeKey) + "=0\r\n", {}, 0, false, false},
        {"largest lifetime", std::string(kLinkLifetimeKey) + "=4294967295\r\n", {}, 4294967295u, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(settingsFileBytes("http://a/", ".jpg", "") + c.lines);
        const FilterSettings settings = loaded();
        EXPECT_EQ(entriesOf(settings.signing.keys), c.keys);
        // The key list is created only when at least one key survives, unlike the Referer and
        // suffix lists.
        EXPECT_EQ(settings.signing.keys.exists(), !c.keys.empty()) << "no list is made without a key";
        EXPECT_EQ(settings.signing.lifetime, c.lifetime);
        EXPECT_EQ(settings.signing.required, c.required);
        EXPECT_EQ(settings.switches.strictMatching, c.strict);
    }
}

TEST(ReadLinkLifetime, TakesDecimalSecondsThatFit) {
    const struct {
        std::string_view value;
        bool read;
        std::uint32_t lifetime;
    } cases[] = {
        {"1800", true, 1800}, {" 60\t", true, 60},       {"0007", true, 7},  {"4294967295", true, 4294967295u},
        {"4294967296", false, 0}, {"99999999999999999999", false, 0}, {"", false, 0}, {"-1", false, 0},
        {"1e3", false, 0},    {"30 min", false, 0},      {"+5", false, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t lifetime = 0;
        EXPECT_EQ(readLinkLifetime(c.value, lifetime), c.read) << c.value;
        EXPECT_EQ(lifetime, c.lifetime) << c.value;
    }
}

// A default-built FilterSettings has no lists. Init creates empty ones and leaves the target
// without a block of its own, and release takes the lists away again.
TEST(FilterSettingsLife, InitCreatesEmptyListsAndReleaseFreesThem) {
    FilterSettings settings;
    EXPECT_FALSE(settings.authorizedReferers.exists());
    initFilterSettings(settings);
    EXPECT_TRUE(settings.authorizedReferers.exists());
    EXPECT_TRUE(settings.protectedSuffixes.exists());
    EXPECT_FALSE(settings.redirectTarget.holdsBlock());
    releaseFilterSettings(settings);
    EXPECT_FALSE(settings.authorizedReferers.exists());
    EXPECT_FALSE(settings.protectedSuffixes.exists());
}

}  // namespace
}  // namespace quorvane
