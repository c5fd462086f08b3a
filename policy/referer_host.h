// policy/referer_host.h -- the one reading of a Referer's scheme and host, used by the
// decision (authorized domains) and by the tools. Portable; views into the text, no copies.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvane {

// The parts of an http or https address that name its site. Views into the text read.
struct RefererHost {
    bool found = false;          // the text is an http or https address with "//"; else all empty
    std::string_view scheme;     // "http" or "https" in the text's own letter case
    std::string_view authority;  // after "//", up to the first "/", "?", "#" or the end
    std::string_view host;       // the authority without user info and port, one trailing "." off
    std::string_view port;       // after the host's ":", empty when there is none
    std::size_t originEnd = 0;   // where the authority ends in the text: its path, query, ...
};

// Reads `referer` as an address: the scheme is the bytes before the first ":", "http" or
// "https" in any letter case, and "//" must follow that ":". The authority runs to the first
// "/", "?" or "#"; its user info (up to its last "@") goes; a host in "[...]" (IPv6) runs to
// its "]"; otherwise the host ends at its first ":", where the port begins. One trailing "."
// of the host is left out ("example.com." names example.com). Nothing is decoded or
// lower-cased: compare hosts with equalsIgnoreCase. `found` is false for anything else
// (another scheme, no "//", the empty text), and an empty host may be found ("http:///").
RefererHost readRefererHost(std::string_view referer) noexcept;

}  // namespace quorvane
