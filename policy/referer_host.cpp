// policy/referer_host.cpp -- readRefererHost. Portable.
#include "policy/referer_host.h"

#include "policy/code_page.h"

namespace quorvane {
namespace {

bool isScheme(std::string_view text, std::string_view lowerName) noexcept {
    if (text.size() != lowerName.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(text[i])) != lowerName[i]) return false;
    }
    return true;
}

}  // namespace

RefererHost readRefererHost(std::string_view referer) noexcept {
    RefererHost parts;
    const std::size_t colon = referer.find(':');
    if (colon == std::string_view::npos) return parts;
    const std::string_view scheme = referer.substr(0, colon);
    if (!isScheme(scheme, "http") && !isScheme(scheme, "https")) return parts;
    if (referer.substr(colon + 1, 2) != "//") return parts;

    const std::size_t start = colon + 3;
    std::size_t end = referer.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = referer.size();
    const std::string_view authority = referer.substr(start, end - start);
    const std::size_t at = authority.rfind('@');
    std::string_view hostAndPort = at == std::string_view::npos ? authority : authority.substr(at + 1);

    std::size_t hostEnd = std::string_view::npos;
    if (hostAndPort.starts_with('[')) {
        const std::size_t bracket = hostAndPort.find(']');
        if (bracket != std::string_view::npos) hostEnd = bracket + 1;
    }
    if (hostEnd == std::string_view::npos) hostEnd = hostAndPort.find(':');
    if (hostEnd == std::string_view::npos) hostEnd = hostAndPort.size();
    std::string_view host = hostAndPort.substr(0, hostEnd);
    std::string_view port = hostAndPort.substr(hostEnd);
    if (port.starts_with(':')) port.remove_prefix(1);
    if (host.ends_with('.')) host.remove_suffix(1);

    parts.found = true;
    parts.scheme = scheme;
    parts.authority = authority;
    parts.host = host;
    parts.port = port;
    parts.originEnd = end;
    return parts;
}

}  // namespace quorvane
