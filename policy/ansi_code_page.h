// policy/ansi_code_page.h -- the module's ANSI code page record, and how the record of a
// double-byte code page is made from the platform's conversions. Portable: the conversions
// are a parameter, so Linux tests run the rule on a code page of their own.
#pragma once

#include <cstddef>

#include "policy/code_page.h"

namespace quorvane {

// Fixes the ANSI code page for the life of the module: the first call builds the record,
// later calls keep it. Called at registration, before the settings are loaded, so that
// attach only allocates. Windows: the platform's ANSI code page (platform::queryAnsiCodePage)
// and, for a double-byte one, makeDoubleByteCodePage over the platform's conversions, whose
// rows come from allocateBlock (an exhausted allocator throws and leaves the record as it
// was). Elsewhere: nothing to do.
void prepareAnsiCodePage();

// Gives back what prepareAnsiCodePage took. Called once, at detach.
void releaseAnsiCodePage() noexcept;

// The ANSI code page, fixed for the life of the module. Off Windows it is code page 936.
// Windows: as prepareAnsiCodePage found it (before that, a single-byte record numbered 0);
// a double-byte code page follows its own lead bytes and the platform's case mapping, any
// other (single-byte, or UTF-8) the single-byte rule.
const CodePage& ansiCodePage() noexcept;

// A code page's conversions as the platform answers them, on UTF-16 units. Each returns
// how many units (or bytes) it wrote, 0 when it fails.
struct CodePageConversions {
    // `bytes` to one unit per character. Strict: refuses the whole text when any part of it
    // is no character; otherwise such a part gets the platform's default character.
    int (*toUnicode)(unsigned codePage, bool strict, const char* bytes, int byteCount, char16_t* units,
                     int unitCount) noexcept;
    // The upper-case form of each unit, in the language that goes with the code page.
    int (*toUpperCase)(unsigned codePage, const char16_t* units, int count, char16_t* upper) noexcept;
    // Units back to bytes; a unit the code page cannot hold gets the platform's default
    // character or a look-alike.
    int (*fromUnicode)(unsigned codePage, const char16_t* units, int count, char* bytes,
                       int byteCount) noexcept;
};

// The record of double-byte code page `number`: lead bytes from `leadByteRanges` (pairs of
// first and last byte, ending at a zero pair or after `rangeBytes` bytes), and the
// upper-case form of every character from `convert`. Only bytes 40..7E and 80..FE can end a
// character. A form that does not convert back to exactly the upper-case unit (the platform
// gave its default character or a look-alike) is not taken: that character keeps its own
// form, so two different characters never compare equal; with no case mapping at all, every
// character keeps its own. The rows are one block from allocateBlock that the caller gives
// back with releaseBlock(page.pairUpper); an exhausted allocator throws std::bad_alloc.
CodePage makeDoubleByteCodePage(unsigned number, const unsigned char* leadByteRanges, std::size_t rangeBytes,
                                const CodePageConversions& convert);

}  // namespace quorvane
