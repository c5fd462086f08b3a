// tests/referer_host_test.cpp -- readRefererHost: which texts are http(s) addresses, and
// where their host begins and ends.
#include "policy/referer_host.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane {
namespace {

// Table-driven test of readRefererHost. Each row gives a Referer and either the scheme, host, port
// and origin end it must yield, or found false with every part empty and an origin end of 0. The
// scheme must be exactly http or https in any case, followed directly by "//". The host ends at
// the first "/", "?" or "#", begins after the last "@" before that point, and loses one trailing
// dot. All offsets count bytes, so a two-byte host is counted two bytes per character.
struct HostCase {
    const char* name;
    std::string referer;
    bool found;
    std::string scheme, host, port;
    std::size_t originEnd;
};

TEST(ReadRefererHost, FindsSchemeHostAndPort) {
    const HostCase cases[] = {
        {"origin only", "https://a.example/", true, "https", "a.example", "", 17},
        {"scheme in upper case", "HTTP://A.Example/x", true, "HTTP", "A.Example", "", 16},
        {"mixed case https", "hTtPs://a.example", true, "hTtPs", "a.example", "", 17},
        {"no path", "http://a.example", true, "http", "a.example", "", 16},
        {"port", "http://a.example:8080/p", true, "http", "a.example", "8080", 21},
        {"user info", "http://user:pw@a.example/p", true, "http", "a.example", "", 24},
        {"last @ ends the user info", "http://a.example@evil.example/", true, "http", "evil.example", "", 29},
        {"@ in the path is not user info", "http://a.example/@evil.example", true, "http", "a.example", "", 16},
        {"query right after the host", "http://a.example?x=http://b/", true, "http", "a.example", "", 16},
        {"fragment right after the host", "http://a.example#b.example", true, "http", "a.example", "", 16},
        {"one trailing dot", "http://a.example./", true, "http", "a.example", "", 17},
        {"only one trailing dot", "http://a.example../", true, "http", "a.example.", "", 18},
        {"trailing dot before the port", "http://a.example.:81/", true, "http", "a.example", "81", 20},
        {"IPv6 literal with port", "http://[::1]:8080/", true, "http", "[::1]", "8080", 17},
        {"IPv6 literal", "https://[2001:db8::1]/", true, "https", "[2001:db8::1]", "", 21},
        {"IPv4 address", "http://192.0.2.7:80/", true, "http", "192.0.2.7", "80", 19},
        {"empty host", "http:///path", true, "http", "", "", 7},
        {"nothing after //", "https://", true, "https", "", "", 8},
        {"two-byte host", "http://\xD6\xD0\xCE\xC4.cn/", true, "http", "\xD6\xD0\xCE\xC4.cn", "", 14},
        {"other scheme", "ftp://a.example/", false, "", "", "", 0},
        {"scheme with a blank", " http://a.example/", false, "", "", "", 0},
        {"longer scheme", "httpss://a.example/", false, "", "", "", 0},
        {"no //", "http:a.example/", false, "", "", "", 0},
        {"one /", "http:/a.example/", false, "", "", "", 0},
        {"backslashes", "http:\\\\a.example\\", false, "", "", "", 0},
        {"no scheme", "a.example/", false, "", "", "", 0},
        {"empty", "", false, "", "", "", 0},
        {"colon later on", "www.a.example:80/", false, "", "", "", 0},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RefererHost parts = readRefererHost(c.referer);
        EXPECT_EQ(parts.found, c.found);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(parts.originEnd, c.originEnd);
        if (c.found) {
            const std::size_t start = parts.scheme.size() + 3;
            EXPECT_EQ(parts.authority, c.referer.substr(start, c.originEnd - start));
        }
    }
}

}  // namespace
}  // namespace quorvane
