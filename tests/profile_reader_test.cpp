// tests/profile_reader_test.cpp -- readProfileValue against small files, one table per rule.
#include "policy/profile_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane {
namespace {

using namespace std::string_literals;

// The settings file's names in code page 936.
const std::string kSection = "\xC9\xE8\xD6\xC3";                   // 设置
const std::string kReferers = "\xCA\xDA\xC8\xA8\xC0\xB4\xC2\xB7";  // 授权来路
const std::string kSuffixes = "\xCE\xC4\xBC\xFE\xC0\xE0\xD0\xCD";  // 文件类型
const std::string kRedirect = "\xD6\xD8\xB6\xA8\xCF\xF2\xB5\xBD";  // 重定向到
// The section line that most cases begin with, ended by CRLF.
const std::string kHead = "[" + kSection + "]\r\n";

// The buffer size used unless a row gives another. A value fills at most one byte less, leaving
// room for the terminator.
constexpr std::size_t kBufferSize = 10240;

// Calls readProfileValue with guard bytes after the buffer and checks that they survive and
// that the result is terminated inside the buffer.
std::string readValue(const std::string& path, const std::string& section, const std::string& key,
                      std::size_t bufferSize = kBufferSize) {
    // Sixteen guard bytes follow the buffer, but only bufferSize is passed in, so any write past
    // the end changes a guard and fails.
    constexpr char kGuard = '\x5A';
    std::vector<char> buffer(bufferSize + 16, kGuard);
    readProfileValue(section.c_str(), key.c_str(), path.c_str(), buffer.data(), bufferSize);
    for (std::size_t i = bufferSize; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], kGuard) << "wrote past the buffer at " << i;
    }
    // The terminator is looked for only inside the buffer. If none is found, substr(0, npos)
    // returns the whole buffer after the failure is reported.
    const std::string_view written(buffer.data(), bufferSize);
    const std::size_t end = written.find('\0');
    EXPECT_NE(end, std::string_view::npos) << "not terminated";
    return std::string(written.substr(0, end));
}

// Section and key default to the settings file's names; a row sets others positionally after
// `want`.
struct FileCase {
    const char* name;
    std::string file;
    std::string want;
    std::string section = kSection;
    std::string key = kReferers;
};

// One temporary directory for the table, with settings.ini rewritten for each case, so every read
// sees only that case's file.
void expectAll(const std::vector<FileCase>& cases) {
    test::TempDir dir;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("settings.ini", c.file);
        EXPECT_EQ(readValue(path, c.section, c.key), c.want);
    }
}

// CR, LF and CRLF each end a line. Blanks go from around the names, the '=' and the value, but not
// from inside: "a  b" keeps both blanks. VT, FF and 0x1A count as blanks. A blank inside a key
// name makes a different key, so nothing is found.
TEST(ReadProfileValue, LinesAndBlanks) {
    expectAll({
        {"CRLF", kHead + kReferers + "=a\r\n" + kSuffixes + "=b\r\n", "a"},
        {"LF", "[" + kSection + "]\n" + kReferers + "=a\n", "a"},
        {"CR", "[" + kSection + "]\r" + kReferers + "=a\r", "a"},
        {"no end on the last line", kHead + kReferers + "=a", "a"},
        {"blank lines and runs of line ends", "\r\n\n" + kHead + "\r\r\n\n" + kReferers + "=a", "a"},
        {"blanks around the section name", "  [ \t" + kSection + " \t]  \r\n" + kReferers + "=a", "a"},
        {"blanks around key, '=' and value", kHead + " \t" + kReferers + " \t= \t a  b \t\r\n", "a  b"},
        {"VT, FF and 0x1A are blanks too", kHead + kReferers + "=\v\fa\x1A\r\n", "a"},
        {"empty value", kHead + kReferers + "=\r\n", ""},
        {"later keys", kHead + kSuffixes + "=x\r\n" + kRedirect + "=y\r\n" + kReferers + "=a\r\n", "a"},
        {"third key", kHead + kReferers + "=x\r\n" + kRedirect + "=y\r\n", "y", kSection, kRedirect},
        {"a second '=' belongs to the value", kHead + kReferers + "=a=b", "a=b"},
        {"a blank inside the name is kept", kHead + "\xCA\xDA \xC8\xA8\xC0\xB4\xC2\xB7=a", ""},
    });
}

// Only ASCII letters are folded for case. An empty section name selects the keys before the first
// section header. Only the first section of the name is searched, and the first line naming the
// key ends the search, even with an empty value or no '='. The section name runs to the last ']',
// and a '[' with no ']' is a key line, so the section never opens. Lines starting ';' or '#' never
// match.
TEST(ReadProfileValue, SectionsAndKeys) {
    expectAll({
        {"no such section", "[other]\r\n" + kReferers + "=a\r\n", ""},
        {"no such key", kHead + kSuffixes + "=a\r\n", ""},
        {"key in another section", "[other]\r\n" + kReferers + "=a\r\n" + kHead, ""},
        {"key before any section", kReferers + "=a\r\n" + kHead, ""},
        {"empty section name reads keys before any section", kReferers + "=a\r\n" + kHead, "a", ""},
        {"ASCII case ignored", "[Settings]\r\nReferers=a\r\n", "a", "SETTINGS", "rEFERERS"},
        {"fullwidth letters keep their case", "[\xA3\xE1]\r\nk=a\r\n", "", "\xA3\xC1", "k"},
        {"Greek letters keep their case", "[\xA6\xC1]\r\nk=a\r\n", "", "\xA6\xA1", "k"},
        {"blanks around the names asked for", kHead + kReferers + "=a", "a", " " + kSection + "\t",
         " " + kReferers + " "},
        {"only the first section of the name", kHead + kSuffixes + "=x\r\n" + kHead + kReferers + "=a", ""},
        {"first key wins", kHead + kReferers + "=a\r\n" + kReferers + "=b\r\n", "a"},
        {"first key wins even when empty", kHead + kReferers + "=\r\n" + kReferers + "=b\r\n", ""},
        {"a line without '=' has no value", kHead + kReferers + "\r\n", ""},
        {"a line without '=' hides a later key", kHead + kReferers + "\r\n" + kReferers + "=b\r\n", ""},
        {"text after the last ']' ignored", "[" + kSection + "] ; note\r\n" + kReferers + "=a", "a"},
        {"section name up to the last ']'", "[" + kSection + "]x]\r\n" + kReferers + "=a", ""},
        {"'[' without ']' is a key line", "[" + kSection + "\r\n" + kReferers + "=a", ""},
        {"comment lines never match",
         kHead + ";" + kReferers + "=x\r\n#" + kReferers + "=y\r\n" + kReferers + "=a", "a"},
        {"commented-out section", ";" + kHead + kReferers + "=a\r\n", ""},
        {"a key line does not end the section", kHead + "junk\r\n" + kReferers + "=a", "a"},
    });
}

// Only one pair of the same quote at both ends is removed. A lone, unmatched or mixed quote stays
// in the value.
TEST(ReadProfileValue, Quotes) {
    expectAll({
        {"double quotes", kHead + kReferers + "=\"a b\"", "a b"},
        {"single quotes", kHead + kReferers + "='a b'", "a b"},
        {"blanks inside quotes kept", kHead + kReferers + "=\" a \"", " a "},
        {"empty quoted value", kHead + kReferers + "=\"\"", ""},
        {"a lone quote stays", kHead + kReferers + "=\"", "\""},
        {"opening quote only", kHead + kReferers + "=\"a", "\"a"},
        {"closing quote only", kHead + kReferers + "=a\"", "a\""},
        {"different quotes", kHead + kReferers + "=\"a'", "\"a'"},
        {"quotes inside", kHead + kReferers + "=a\"b\"c", "a\"b\"c"},
        {"only the outer pair goes", kHead + kReferers + "=\"\"a\"\"", "\"a\""},
    });
}

// A zero byte ends the name or value it falls in, and the rest of that line is ignored. Before a
// closing quote it leaves the opening one unmatched, so the opening quote is kept.
TEST(ReadProfileValue, ZeroBytes) {
    expectAll({
        {"ends a value", kHead + kReferers + "=ab\0cd\r\n"s, "ab"},
        {"ends a key name", kHead + kReferers + "\0junk=a\r\n"s, "a"},
        {"ends a section name", "[" + kSection + "\0junk]\r\n"s + kReferers + "=a", "a"},
        {"before the closing quote", kHead + kReferers + "=\"ab\0\"\r\n"s, "\"ab"},
    });
}

// A file without a mark is read as code page 936. An invalid pair becomes one '?'. A lead byte
// before LF takes the LF as its trail, so the next line joins the value. A lead byte before a zero
// byte or at the end of the file also gives '?'. UTF-8 names without a mark are read as 936 bytes
// and do not match.
TEST(ReadProfileValue, CodePage936Bytes) {
    expectAll({
        {"two-byte characters", kHead + kReferers + "=\xB0\xA1z\xFE\xFE", "\xB0\xA1z\xFE\xFE"},
        {"private use characters", kHead + kReferers + "=\xAA\xA1\xA1\x40\xFE\x50",
         "\xAA\xA1\xA1\x40\xFE\x50"},
        {"single bytes 80 and FF", kHead + kReferers + "=\x80\xFF", "\x80\xFF"},
        {"trail byte 'a' is not a letter", kHead + kReferers + "=\x81\x61", "\x81\x61"},
        {"invalid pair reads as '?'", kHead + kReferers + "=a\x81\x30z", "a?z"},
        {"invalid pair swallows a line end", kHead + kReferers + "=a\x81\n" + kSuffixes + "=b",
         "a?" + kSuffixes + "=b"},
        {"lead byte before a zero byte", kHead + kReferers + "=a\x81\0b"s, "a?"},
        {"lead byte at the end of the file", kHead + kReferers + "=a\x81", "a?"},
        {"names in UTF-8 without a byte-order mark",
         "[\xE8\xAE\xBE\xE7\xBD\xAE]\r\n\xE6\x8E\x88\xE6\x9D\x83\xE6\x9D\xA5\xE8\xB7\xAF=a\r\n", ""},
    });
}

// Text as UTF-16 bytes, with a byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
    // FE FF marks big-endian and FF FE little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Each 16-bit unit is split into its high and low byte, written high first for big-endian
        // and low first otherwise.
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The UTF-8 code units are taken as bytes unchanged.
std::string utf8(std::u8string_view text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

// The same names and value as the UTF-8 row, given to utf16 for the two byte orders.
const std::u16string kUnicodeFile =
    u"[\u8BBE\u7F6E]\r\n\u6388\u6743\u6765\u8DEF = \u503C\u00C0\U0001F600\uE000\r\n";
const std::string kUnicodeWant =
    "\xD6\xB5?\?\?\xAA\xA1";  // 值, no character for U+00C0 nor the two surrogates

// All three encodings must give the same code page 936 bytes as kUnicodeWant. A trailing odd byte
// in UTF-16 is dropped, and a lone surrogate or a zero unit acts as in the 936 rows. In the
// malformed UTF-8 row, the cut three-byte sequence gives one '?', the two bytes after x give two,
// and the lone continuation byte one. A mark with nothing after it yields the empty value.
TEST(ReadProfileValue, UnicodeFiles) {
    const std::string utf8Bom = "\xEF\xBB\xBF";
    expectAll({
        {"UTF-8 with a byte-order mark",
         utf8Bom + utf8(u8"[\u8BBE\u7F6E]\r\n\u6388\u6743\u6765\u8DEF = "
                        u8"\u503C\u00C0\U0001F600\uE000\r\n"),
         kUnicodeWant},
        {"UTF-16LE", utf16(kUnicodeFile, false), kUnicodeWant},
        {"UTF-16BE", utf16(kUnicodeFile, true), kUnicodeWant},
        {"UTF-16LE, ASCII case ignored", utf16(u"[SET]\rKEY=a", false), "a", "set", "key"},
        {"UTF-16LE, last odd byte ignored", utf16(u"[s]\nk=ab", false) + "\x41", "ab", "s", "k"},
        {"UTF-16LE, lone surrogate", utf16(u"[s]\nk=a\xD800z", false), "a?z", "s", "k"},
        {"UTF-16LE, zero unit ends the value", utf16(u"[s]\nk=a\0b"s, false), "a", "s", "k"},
        {"UTF-8, malformed sequences", utf8Bom + "[s]\nk=a\xE4\xB8x\xC0\xAFz\x80z", "a?x??z?z", "s", "k"},
        {"UTF-8, sequence cut by the end of the file", utf8Bom + "[s]\nk=ab\xE5\x80", "ab?", "s", "k"},
        {"UTF-8, surrogate code point", utf8Bom + "[s]\nk=a\xED\xA0\x80z", "a??z", "s", "k"},
        {"mark alone", utf8Bom, ""},
        {"UTF-16 mark alone", "\xFF\xFE", ""},
    });
}

// At most bufferSize - 1 bytes are kept. With 10240, 10239 single bytes fit, while two-byte
// characters stop at 10238 so that no pair is split. A one-byte buffer holds only the terminator.
TEST(ReadProfileValue, CutsLongValues) {
    struct Row {
        const char* name;
        std::string value;
        std::size_t bufferSize;
        std::string want;
    };
    std::string chinese;
    // 5120 pairs fill exactly the default buffer.
    for (int i = 0; i < 5120; ++i) chinese += "\xB0\xA1";  // 10240 bytes
    const std::vector<Row> rows = {
        {"10239 bytes fit", std::string(10239, 'a'), kBufferSize, std::string(10239, 'a')},
        {"10240 bytes lose one", std::string(10240, 'a'), kBufferSize, std::string(10239, 'a')},
        {"20000 bytes", std::string(20000, 'a'), kBufferSize, std::string(10239, 'a')},
        {"never half a character", chinese, kBufferSize, chinese.substr(0, 10238)},
        {"one-byte buffer", "abc", 1, ""},
        {"short buffer", "abcdef", 4, "abc"},
        {"quoted, fits", "\"abcdef\"", 8, "abcdef"},
        {"quoted, exactly the buffer after the opening quote", "\"abcdefg\"", 8, "abcdef"},
        {"quoted, longer", "\"abcdefgh\"", 8, "abcdefg"},
    };
    test::TempDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.write("long.ini", kHead + kReferers + "=" + r.value + "\r\n");
        EXPECT_EQ(readValue(path, kSection, kReferers, r.bufferSize), r.want);
    }
}

// The pad shifts the value's start by 0 to 3 bytes. The UTF-8 and UTF-16 files must convert to the
// same pair bytes as the 936 file, so no character is lost or doubled where a block ends.
TEST(ReadProfileValue, CharactersAcrossBlockBoundaries) {
    // Long values shifted byte by byte, so that characters straddle the reader's blocks.
    std::string chinese, utf8Chinese;
    std::u16string utf16Chinese;
    for (int i = 0; i < 50000; ++i) {
        chinese += "\xB0\xA1";
        utf8Chinese += "\xE5\x95\x8A";
        utf16Chinese += u'\u554A';
    }
    test::TempDir dir;
    for (int shift = 0; shift < 4; ++shift) {
        SCOPED_TRACE(shift);
        const std::string pad(static_cast<std::size_t>(shift), 'p');
        // Room for the 100000-byte value and its terminator, so nothing is cut.
        const std::size_t big = 200000;
        const std::string cp936File = kHead + pad + "\r\n" + kReferers + "=" + chinese + "\r\n";
        EXPECT_EQ(readValue(dir.write("a.ini", cp936File), kSection, kReferers, big), chinese);
        const std::string utf8File = "\xEF\xBB\xBF[s]\n" + pad + "\nk=" + utf8Chinese + "\n";
        EXPECT_EQ(readValue(dir.write("b.ini", utf8File), "s", "k", big), chinese);
        const std::u16string text =
            u"[s]\n" + std::u16string(static_cast<std::size_t>(shift), u'p') + u"\nk=" + utf16Chinese + u"\n";
        EXPECT_EQ(readValue(dir.write("c.ini", utf16(text, false)), "s", "k", big), chinese);
    }
}

// The key comes after 100000 other keys, so it is found only after reading well past any single
// block.
TEST(ReadProfileValue, KeyAfterManyLines) {
    std::string file = kHead;
    for (int i = 0; i < 100000; ++i) file += "other" + std::to_string(i) + "=some value\r\n";
    file += kReferers + "=a\r\n";
    test::TempDir dir;
    EXPECT_EQ(readValue(dir.write("big.ini", file), kSection, kReferers), "a");
}

// A missing file, a directory, an empty file, a missing directory and an empty path all yield the
// empty value.
TEST(ReadProfileValue, FilesThatCannotBeRead) {
    test::TempDir dir;
    EXPECT_EQ(readValue(dir.file("missing.ini"), kSection, kReferers), "");
    EXPECT_EQ(readValue(dir.path(), kSection, kReferers), "");
    EXPECT_EQ(readValue(dir.write("empty.ini", ""), kSection, kReferers), "");
    EXPECT_EQ(readValue(dir.file("missing/settings.ini"), kSection, kReferers), "");
    EXPECT_EQ(readValue("", kSection, kReferers), "");
}

// A default comes back only where nothing was found: an empty value is found.
TEST(ReadProfileValue, DefaultStandsForAValueNotFound) {
    test::TempDir dir;
    const std::string path = dir.write("s.ini", kHead + kReferers + "=\r\n" + kSuffixes + "\r\n" + kRedirect +
                                                    "=/x.gif\r\n[other]\r\nk=v\r\n");
    const struct {
        const char* name;
        std::string path, section, key, want;
        // Rows leave the default buffer size unless they give one; only the last row cuts the
        // default to 4 bytes, "\nmi" plus the terminator.
        std::size_t bufferSize = kBufferSize;
    } rows[] = {
        {"empty value", path, kSection, kReferers, ""},
        {"value", path, kSection, kRedirect, "/x.gif"},
        {"key without '='", path, kSection, kSuffixes, "\nmissing"},
        {"key missing", path, kSection, "k", "\nmissing"},
        {"section missing", path, "absent", kReferers, "\nmissing"},
        {"file missing", dir.file("none.ini"), kSection, kReferers, "\nmissing"},
        {"directory", dir.path(), kSection, kReferers, "\nmissing"},
        {"default cut to the buffer", path, "absent", kReferers, "\nmi", 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One extra 'x' after the buffer shows any write past bufferSize, and
        // std::string(buffer.data()) needs the terminator inside the buffer.
        std::vector<char> buffer(row.bufferSize + 1, 'x');
        readProfileValue(row.section.c_str(), row.key.c_str(), row.path.c_str(), buffer.data(),
                         row.bufferSize, "\nmissing");
        EXPECT_EQ(std::string(buffer.data()), row.want);
        EXPECT_EQ(buffer[row.bufferSize], 'x') << "wrote past the buffer";
    }
}

// A bare name is resolved against the current directory. The old directory is restored before the
// check so that later tests run where they started.
TEST(ReadProfileValue, BareFileNameIsTakenFromTheWorkingDirectory) {
    test::TempDir dir;
    dir.write("bare.ini", kHead + kReferers + "=a\r\n");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string value = readValue("bare.ini", kSection, kReferers);
    std::filesystem::current_path(previous);
    EXPECT_EQ(value, "a");
}

// A null section, key or path writes the empty text.
TEST(ReadProfileValue, NullArgumentsGiveTheEmptyText) {
    test::TempDir dir;
    const std::string path = dir.write("s.ini", kHead + kReferers + "=a\r\n");
    char buffer[8] = "xxxxxxx";
    readProfileValue(nullptr, kReferers.c_str(), path.c_str(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    // The buffer is refilled before each call so that every call's write is seen afresh; eight
    // bytes include the literal's terminator.
    std::copy_n("xxxxxxx", 8, buffer);
    readProfileValue(kSection.c_str(), nullptr, path.c_str(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    std::copy_n("xxxxxxx", 8, buffer);
    readProfileValue(kSection.c_str(), kReferers.c_str(), nullptr, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    std::copy_n("xxxxxxx", 8, buffer);
    // With size 0 nothing may be written, not even a terminator, and a null buffer must not crash.
    readProfileValue(kSection.c_str(), kReferers.c_str(), path.c_str(), buffer, 0);
    EXPECT_STREQ(buffer, "xxxxxxx") << "a zero-size buffer is not touched";
    readProfileValue(kSection.c_str(), kReferers.c_str(), path.c_str(), nullptr, 8);  // no crash
}

}  // namespace
}  // namespace quorvane
