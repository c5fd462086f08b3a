// policy/referer_host.cpp -- readRefererHost. Portable.
#include "policy/referer_host.h"

#include <array>
#include <cstdint>

namespace quorvane {
namespace {

// Whether `byte` is `lower` in either case; exact for a letter, since only its two cases
// differ from it in bit 5 alone.
constexpr bool isLetter(char byte, char lower) noexcept { return (byte | 0x20) == lower; }

// What a byte does in an authority, looked up once a byte: the replay reads every refused
// request's Referer through here, and a scan per character class would cost it a tenth.
constexpr std::uint8_t kEnd = 1, kAt = 2, kColon = 4;
constexpr auto kAuthorityBytes = [] {
    std::array<std::uint8_t, 256> kinds{};
    kinds['/'] = kinds['?'] = kinds['#'] = kEnd;
    kinds['@'] = kAt;
    kinds[':'] = kColon;
    return kinds;
}();

}  // namespace

RefererHost readRefererHost(std::string_view referer) noexcept {
    RefererHost parts;
    const std::size_t size = referer.size();
    if (size < 7 || !isLetter(referer[0], 'h') || !isLetter(referer[1], 't') || !isLetter(referer[2], 't') ||
        !isLetter(referer[3], 'p'))
        return parts;
    const std::size_t colon = isLetter(referer[4], 's') ? 5 : 4;
    if (size < colon + 3 || referer[colon] != ':' || referer[colon + 1] != '/' || referer[colon + 2] != '/')
        return parts;

    // One pass: the host follows the last '@', its port the first ':' after that.
    const std::size_t start = colon + 3;
    std::size_t end = start, hostStart = start, hostEnd = std::string_view::npos;
    for (; end < size; ++end) {
        const std::uint8_t kind = kAuthorityBytes[static_cast<unsigned char>(referer[end])];
        if (kind == 0) continue;
        if (kind == kEnd) break;
        if (kind == kAt) {
            hostStart = end + 1;
            hostEnd = std::string_view::npos;
        } else if (hostEnd == std::string_view::npos) {
            hostEnd = end;
        }
    }
    const char* const text = referer.data();          // views built in place: every bound is known
    if (hostStart < end && text[hostStart] == '[') {  // IPv6: its colons are no port's
        const std::size_t bracket = std::string_view(text + hostStart, end - hostStart).find(']');
        if (bracket != std::string_view::npos) hostEnd = hostStart + bracket + 1;
    }
    if (hostEnd == std::string_view::npos) hostEnd = end;
    std::string_view host(text + hostStart, hostEnd - hostStart);
    std::string_view port(text + hostEnd, end - hostEnd);
    if (port.starts_with(':')) port.remove_prefix(1);
    if (host.ends_with('.')) host.remove_suffix(1);

    parts.found = true;
    parts.scheme = std::string_view(text, colon);
    parts.authority = std::string_view(text + start, end - start);
    parts.host = host;
    parts.port = port;
    parts.originEnd = end;
    return parts;
}

}  // namespace quorvane
