// policy/ansi_code_page_win32.cpp -- the ANSI code page in the Windows build: the platform's,
// made into a record by the portable rule. No <windows.h>: the platform is asked through the seam.
#include <cstddef>

#include "platform/platform.h"
#include "policy/ansi_code_page.h"

namespace quorvane {
namespace {

// Written once, at the first registration; only read afterwards.
CodePage ansi;

constexpr CodePageConversions kPlatformConversions{platform::toUnicode, platform::toUpperCase,
                                                   platform::fromUnicode};

}  // namespace

void prepareAnsiCodePage() {
    if (ansi.number != 0) return;
    const platform::CodePageInfo info = platform::queryAnsiCodePage();
    // UTF-8 and the single-byte code pages take the single-byte rule.
    if (info.maxCharSize != 2) {
        ansi = makeSingleByteCodePage(info.number);
        return;
    }
    ansi = makeDoubleByteCodePage(info.number, info.leadByteRanges, sizeof info.leadByteRanges,
                                  kPlatformConversions);
}

void releaseAnsiCodePage() noexcept {
    platform::releaseBlock(const_cast<std::uint16_t*>(ansi.pairUpper));
    ansi = CodePage();
}

const CodePage& ansiCodePage() noexcept { return ansi; }

}  // namespace quorvane
