// policy/url_path.cpp -- reading a URL's decoded path in place. Portable.
#include "policy/url_path.h"

#include <cstring>

namespace quorvane {
namespace {

struct Escape {
    int byte = -1;  // the byte it stands for; -1 when no escape starts there
    std::size_t size = 0;
};

// The escape at raw[at]: "%XX", or "%uXXXX" (IIS's form) for a value from 1 to 7F.
Escape escapeAt(std::string_view raw, std::size_t at) noexcept {
    if (at >= raw.size() || raw[at] != '%') return {};
    if (at + 2 < raw.size()) {
        const int high = hexValue(static_cast<unsigned char>(raw[at + 1]));
        const int low = hexValue(static_cast<unsigned char>(raw[at + 2]));
        if (high >= 0 && low >= 0) return (high | low) == 0 ? Escape{} : Escape{high << 4 | low, 3};
    }
    if (at + 5 < raw.size() && (raw[at + 1] == 'u' || raw[at + 1] == 'U')) {
        int value = 0;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            const int digit = hexValue(static_cast<unsigned char>(raw[i]));
            if (digit < 0) return {};
            value = value << 4 | digit;
        }
        if (value > 0 && value < 0x80) return {value, 6};
    }
    return {};
}

// How many of the first `size` bytes of `text` come before the first `byte`.
std::size_t lengthBefore(std::string_view text, std::size_t size, char byte) noexcept {
    const void* found = size == 0 ? nullptr : std::memchr(text.data(), byte, size);
    return found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

bool isIgnoredAtEnd(unsigned char byte) noexcept { return byte == '.' || byte == ' '; }

// The decoded bytes of raw[pos, end), first first: the text compared with an entry.
class DecodedBytes {
public:
    DecodedBytes(std::string_view raw, std::size_t pos, std::size_t end) noexcept
        : raw_(raw.substr(0, end)), pos_(pos) {}

    // readFolded's rule over the decoded bytes.
    int readFolded(const CodePage& codePage) noexcept {
        if (pos_ >= raw_.size()) return kTextEnd;
        const unsigned char byte = take();
        if (!codePage.isLeadByte(byte)) return asciiLower(byte);
        if (pos_ >= raw_.size()) return kTextEnd;  // a lead byte that ends the text takes no part
        const unsigned char trail = take();
        const std::uint16_t upper = codePage.upperPair(byte, trail);
        return upper == 0 ? kNotACharacter : upper;
    }

private:
    unsigned char take() noexcept {
        const Escape escape = escapeAt(raw_, pos_);
        if (escape.byte >= 0) {
            pos_ += escape.size;
            return static_cast<unsigned char>(escape.byte);
        }
        return static_cast<unsigned char>(raw_[pos_++]);
    }

    std::string_view raw_;
    std::size_t pos_;
};

}  // namespace

unsigned char DecodedBytesFromEnd::previous() noexcept {
    const std::string_view before = raw_.substr(0, pos_);
    for (const std::size_t size : {std::size_t{3}, std::size_t{6}}) {
        if (pos_ < size) break;
        const Escape escape = escapeAt(before, pos_ - size);
        if (escape.size == size) {
            pos_ -= size;
            return static_cast<unsigned char>(escape.byte);
        }
    }
    return static_cast<unsigned char>(raw_[--pos_]);
}

UrlPath urlPathOf(std::string_view url) noexcept {
    UrlPath path;
    // The fragment is sought only before the query; memchr keeps both scans at memory speed.
    path.raw = url.substr(0, lengthBefore(url, lengthBefore(url, url.size(), '?'), '#'));
    path.end = path.raw.size();
    DecodedBytesFromEnd bytes(path);
    while (!bytes.atStart() && isIgnoredAtEnd(bytes.previous())) path.end = bytes.position();
    return path;
}

bool decodedPathEndEquals(const UrlPath& path, std::string_view entry, const CodePage& codePage) noexcept {
    // The cut: entry.size() decoded bytes back from the end, or the whole path.
    DecodedBytesFromEnd back(path);
    for (std::size_t n = 0; n < entry.size() && !back.atStart(); ++n) back.previous();
    DecodedBytes cut(path.raw, back.position(), path.end);
    std::size_t j = 0;
    for (;;) {
        const int x = cut.readFolded(codePage);
        const int y = readFolded(entry, j, codePage);
        if (x == kNotACharacter || y == kNotACharacter || x != y) return false;
        if (x == kTextEnd) return true;
    }
}

std::string_view fileNameOfPath(std::string_view physicalPath) noexcept {
    // ':' is no trail byte in any code page the filter reads, and no stream name holds one.
    auto trimmed = [](std::string_view path) {
        while (!path.empty() && isIgnoredAtEnd(static_cast<unsigned char>(path.back()))) path.remove_suffix(1);
        return path;
    };
    std::string_view path = trimmed(physicalPath);
    constexpr std::string_view kDataType = ":$DATA";
    if (path.size() < kDataType.size()) return path;
    const std::string_view type = path.substr(path.size() - kDataType.size());
    for (std::size_t i = 0; i < type.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(type[i])) != asciiLower(static_cast<unsigned char>(kDataType[i])))
            return path;
    }
    const std::string_view before = path.substr(0, path.size() - kDataType.size());
    const std::size_t colon = before.rfind(':');
    if (colon == std::string_view::npos) return path;
    if (before.find_first_of("\\/", colon) != std::string_view::npos) return path;
    return trimmed(before.substr(0, colon));
}

}  // namespace quorvane
