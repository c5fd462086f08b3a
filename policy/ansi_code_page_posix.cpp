// policy/ansi_code_page_posix.cpp -- the ANSI code page off Windows: always code page 936,
// from its generated table.
#include "policy/ansi_code_page.h"

namespace quorvane {

void prepareAnsiCodePage() {}

void releaseAnsiCodePage() noexcept {}

const CodePage& ansiCodePage() noexcept { return codePage936(); }

}  // namespace quorvane
