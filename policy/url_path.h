// policy/url_path.h -- a URL's path as strict matching reads it: the part before the first
// "?" or "#", percent-decoded once, without the trailing dots and blanks that Windows file
// names ignore. Read in place, from either end, so that no decoded copy is ever made.
// Portable.
#pragma once

#include <cstddef>
#include <string_view>

#include "policy/code_page.h"

namespace quorvane {

// "%XX" with two hex digits is one decoded byte, except "%00": a zero byte would end a
// text, so that escape stays as it stands, as does every other byte. "%uXXXX" (or "%U"),
// which IIS decodes too, is one byte when its value is from 1 to 7F; above that it would be
// a character of no code page byte, and it stays. Neither "%" nor "u" is a hex digit, so
// whether an escape starts at a "%" does not depend on what precedes it: the text decodes
// the same read forwards or backwards.
struct UrlPath {
    std::string_view raw;  // the URL up to its first "?" or "#"
    std::size_t end = 0;   // where the decoded bytes kept end in `raw`, trailing dots and blanks cut
};

UrlPath urlPathOf(std::string_view url) noexcept;

// The decoded bytes of raw[0, end), last first.
class DecodedBytesFromEnd {
public:
    explicit DecodedBytesFromEnd(const UrlPath& path) noexcept : raw_(path.raw), pos_(path.end) {}
    bool atStart() const noexcept { return pos_ == 0; }
    std::size_t position() const noexcept { return pos_; }
    // Moves back over one decoded byte and returns it; not at the start.
    unsigned char previous() noexcept;

private:
    std::string_view raw_;
    std::size_t pos_;
};

// equalsIgnoreCase(the decoded path cut to its last entry.size() bytes, entry).
bool decodedPathEndEquals(const UrlPath& path, std::string_view entry, const CodePage& codePage) noexcept;

// The file name a physical path names as the file system reads it: without an NTFS stream
// suffix ("::$DATA", ":name:$DATA", any letter case), which names the file's own bytes, and
// without the trailing dots and blanks that Windows ignores. Not decoded: a path is no URL.
// A named stream of another type, or a suffix with a path separator in its name, stays.
std::string_view fileNameOfPath(std::string_view physicalPath) noexcept;

}  // namespace quorvane
