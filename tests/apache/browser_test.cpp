// tests/apache/browser_test.cpp -- a real browser (headless Chromium) and its cache against
// mod_quorvane's substitutes: what the page shows is read from the page itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "apache/apache_server.h"
#include "apache/chromium.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;

// The width each image on a page shows, space-separated, as the page itself reports it
// once loaded. `profile` keeps the browser's cache from one visit to the next.
std::string imageWidthsShown(const TempDir& profile, const std::string& url) {
    return preText(chromiumDom(profile, url), "widths");
}

// A page embedding the site's two photos from `site`, reporting their natural widths.
std::string photoPage(const std::string& site) {
    return "<!DOCTYPE html><html><body>\n"
           "<img src=\"" +
           site + "img/photo.jpg\"><img src=\"" + site +
           "img/garden.jpg\">\n"
           "<script>\n"
           "window.addEventListener('load', () => {\n"
           "  const out = document.createElement('pre');\n"
           "  out.id = 'widths';\n"
           "  out.textContent = [...document.images].map(image => image.naturalWidth).join(' ');\n"
           "  document.body.appendChild(out);\n"
           "});\n"
           "</script></body></html>\n";
}

// The owner's page, a hotlinking page on another origin of the same site (so the browser's
// cache is shared between them, and it sends only that origin as the Referer), then the
// owner's page again: it must show the real photos, not a substitute kept in the cache.
// The photos are new and the substitute a year old, as on a site in use: a cache may then
// keep the substitute for weeks on heuristic freshness unless the response forbids it.
TEST(Browser, OwnersPageShowsTheRealImagesAfterAHotlinkingPage) {
    const int ownerPort = freeLoopbackPort();
    const std::string owner = "http://127.0.0.1:" + std::to_string(ownerPort) + "/";
    const std::string settings = settingsFileBytes(owner, ".jpg", "/substitute.svg");
    ApacheServer server({.settings = settings.c_str(),
                         .config = "Listen 127.0.0.1:" + std::to_string(ownerPort) +
                                   "\n"
                                   "LoadModule mime_module " QUORVANE_HTTPD_MODULES "/mod_mime.so\n"
                                   "TypesConfig /etc/mime.types\n"});
    ASSERT_EQ(server.startError(), "");
    const std::string hotlinker = "http://127.0.0.1:" + std::to_string(server.port()) + "/";

    const fs::path htdocs = server.root().file("htdocs");
    for (const char* photo : {"img/photo.jpg", "img/garden.jpg"}) {
        fs::copy_file(fs::path(QUORVANE_SAMPLE_SITE) / photo, htdocs / photo,
                      fs::copy_options::overwrite_existing);
    }
    // 240 wide, like the photos would be; this one is 120 so that the page tells them apart.
    server.root().write("htdocs/substitute.svg",
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"90\">"
                        "<rect width=\"120\" height=\"90\" fill=\"#b33a3a\"/></svg>\n");
    fs::last_write_time(htdocs / "substitute.svg",
                        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    server.root().write("htdocs/owner.html", photoPage(owner));
    server.root().write("htdocs/hotlink.html", photoPage(owner));

    const TempDir profile;
    EXPECT_EQ(imageWidthsShown(profile, owner + "owner.html"), "240 240") << "the owner's page, first visit";
    EXPECT_EQ(imageWidthsShown(profile, hotlinker + "hotlink.html"), "120 120") << "the hotlinking page";
    EXPECT_EQ(imageWidthsShown(profile, owner + "owner.html"), "240 240") << "the owner's page again";
    EXPECT_EQ(countLines(server.accessLog(), " /substitute.svg"), 2) << server.accessLog();
}

}  // namespace
}  // namespace quorvane::test
