// tests/apache/browser_sites_test.cpp -- headless Chromium over HTTPS against mod_quorvane,
// with the owner's site and a hotlinking site as names on one Apache: what each page
// receives, read from the page, beside the headers the server saw for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apache/apache_server.h"
#include "apache/chromium.h"
#include "policy/policy.h"
#include "policy/settings.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate for the test's names, and the hash of its public key by which
// Chromium is told to trust it and no other.
class Certificate {
public:
    Certificate() {
        const std::vector<std::vector<std::string>> steps = {
            {QUORVANE_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", "key.pem", "-out", "cert.pem", "-days", "2", "-subj", "/CN=www.owner.test",
             "-addext", "subjectAltName=DNS:*.owner.test,DNS:*.hotlinker.test"},
            {QUORVANE_OPENSSL, "pkey", "-in", "key.pem", "-pubout", "-outform", "der", "-out", "key.der"},
            {QUORVANE_OPENSSL, "dgst", "-sha256", "-binary", "-out", "key.sha256", "key.der"},
            {QUORVANE_OPENSSL, "base64", "-A", "-in", "key.sha256"}};
        for (const std::vector<std::string>& step : steps) {
            const ProgramRun run = runProgram(step, dir_.path());
            EXPECT_EQ(run.status, 0) << step[1] << ": " << run.err;
            publicKeyHash_ = run.out;
        }
    }
    std::string file(std::string_view name) const { return dir_.file(name); }
    // Base64 of the SHA-256 of its SubjectPublicKeyInfo.
    const std::string& publicKeyHash() const { return publicKeyHash_; }

private:
    TempDir dir_;
    std::string publicKeyHash_;
};

// Made once for every server of the run.
const Certificate& certificate() {
    static const Certificate made;
    return made;
}

// Two sites on one server: the owner's (www. and another subdomain) and a hotlinker's.
constexpr const char* kOwnerDomain = "owner.test";
constexpr const char* kOwnerWww = "www.owner.test";
constexpr const char* kOwnerBlog = "blog.owner.test";
constexpr const char* kHotlinker = "www.hotlinker.test";

// What reaches a page: the real file, or what the filter sends instead.
enum class Shown { Real, Blocked };

// One way of serving what the filter keeps from other sites.
struct Variant {
    const char* name;
    const char* redirect;  // 重定向到; empty for the refusal page
    bool http2;            // h2 over TLS: Chromium shows a refusal only as a real response
};

void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

std::string variantName(const ::testing::TestParamInfo<Variant>& info) { return info.param.name; }

// The substitute, 120 wide where the photos are 240, with a title the DOM shows.
constexpr std::string_view kSubstitute =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"90\"><title>substitute</title>"
    "<rect width=\"120\" height=\"90\" fill=\"#b33a3a\"/></svg>\n";

// Half a second of 8 kHz 8-bit silence: a file a <video> element plays, and so tells apart
// from a substitute or a refusal, which it cannot.
std::string silentWave() {
    constexpr unsigned samples = 4000;
    auto le = [](unsigned value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    return "RIFF" + le(36 + samples, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
           le(8000, 4) + le(1, 2) + le(8, 2) + "data" + le(samples, 4) + std::string(samples, '\x80');
}

// The owner's files, each protected. The background is another photo so that its size
// differs from the image's.
struct Embedded {
    const char* path;
    const char* source;  // in the sample site, or null for the wave
};
constexpr Embedded kEmbedded[] = {{"img/photo.jpg", "img/photo.jpg"},
                                  {"img/background.jpg", "img/garden.jpg"},
                                  {"media/clip.wav", nullptr}};

// Keeps the browser from asking for /favicon.ico, which would only add to the log.
constexpr const char* kNoIcon = "<link rel=\"icon\" href=\"data:,\">\n";

// How a page keeps its Referer to itself.
enum class Hiding { None, MetaTag, Attribute };

// A page embedding the owner's photo as an <img>, another as a CSS background (from a
// data: stylesheet: Chromium keeps the page's origin for inline styles whatever the policy)
// and a <video>; once all have loaded or failed it writes in <pre id="seen"> what it
// received of each: the image's natural width and each file's bytes (Resource Timing; the
// server allows other sites to read them), and whether the video plays.
std::string embeddingPage(const std::string& owner, Hiding hiding) {
    const char* attribute = hiding == Hiding::Attribute ? " referrerpolicy=\"no-referrer\"" : "";
    return std::string("<!DOCTYPE html><html><head>\n") + kNoIcon +
           (hiding == Hiding::MetaTag ? "<meta name=\"referrer\" content=\"no-referrer\">\n" : "") +
           "<link rel=\"stylesheet\" href=\"data:text/css,%23background%7Bwidth:10px;height:10px;"
           "background-image:url(" +
           owner + "img/background.jpg)%7D\">\n</head><body>\n<img id=\"photo\" src=\"" + owner +
           "img/photo.jpg\"" + attribute +
           "><div id=\"background\"></div>\n<video id=\"clip\" preload=\"auto\" src=\"" + owner +
           "media/clip.wav\"></video>\n"
           "<script>\n"
           "const clip = document.getElementById('clip');\n"
           "const played = new Promise(done => {\n"
           "  clip.addEventListener('loadedmetadata', () => done('plays'));\n"
           "  clip.addEventListener('error', () => done('fails'));\n"
           "});\n"
           "const bytes = path => {\n"
           "  const entry = performance.getEntriesByType('resource').find(e => e.name.endsWith(path));\n"
           "  return entry ? entry.decodedBodySize : 'unseen';\n"
           "};\n"
           "window.addEventListener('load', async () => {\n"
           "  const video = await played;\n"
           "  const out = document.createElement('pre');\n"
           "  out.id = 'seen';\n"
           "  out.textContent = 'image ' + document.getElementById('photo').naturalWidth + ' ' +\n"
           "    bytes('/img/photo.jpg') + ', background ' + bytes('/img/background.jpg') + ', video ' + "
           "video;\n"
           "  document.body.appendChild(out);\n"
           "});\n"
           "</script></body></html>\n";
}

// A page that follows its link to the owner's download as soon as it has loaded.
std::string linkingPage(const std::string& owner, bool noReferrer) {
    return std::string("<!DOCTYPE html><html><head>") + kNoIcon + "</head><body>\n<a id=\"link\" href=\"" +
           owner + "files/sample.zip\"" + (noReferrer ? " rel=\"noreferrer\"" : "") +
           ">sample</a>\n"
           "<script>window.addEventListener('load', () => "
           "document.getElementById('link').click());</script>\n"
           "</body></html>\n";
}

class BrowserSites : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        const Variant& variant = GetParam();
        // The owner lists no origin: the domain covers www. and every other subdomain.
        std::string settings = settingsFileBytes("", ".jpg|.wav|.zip", variant.redirect);
        settings += std::string(kAuthorizedDomainsKey) + "=" + kOwnerDomain + "\r\n";
        settings += std::string(kAllowEmptyRefererKey) + "=1\r\n";
        settings += std::string(kFetchMetadataKey) + "=1\r\n";
        const Certificate& tls = certificate();
        std::string config =
            "LoadModule mime_module " QUORVANE_HTTPD_MODULES
            "/mod_mime.so\n"
            "TypesConfig /etc/mime.types\n"
            // Shown, not saved, so that the page tells what a navigation received.
            "AddType text/plain .zip\n"
            "LoadModule headers_module " QUORVANE_HTTPD_MODULES
            "/mod_headers.so\n"
            "Header always set Timing-Allow-Origin \"*\"\n"
            "LoadModule ssl_module " QUORVANE_HTTPD_MODULES
            "/mod_ssl.so\n"
            "SSLEngine on\n"
            "SSLCertificateFile " +
            tls.file("cert.pem") + "\n" + "SSLCertificateKeyFile " + tls.file("key.pem") + "\n" +
            "LogFormat \"%{Host}i \\\"%r\\\" Referer=\\\"%{Referer}i\\\" Sec-Fetch-Site=%{Sec-Fetch-Site}i "
            "Sec-Fetch-Dest=%{Sec-Fetch-Dest}i Sec-Fetch-Mode=%{Sec-Fetch-Mode}i -> %U %>s %b\" seen\n"
            "CustomLog \"@ROOT@/logs/seen.log\" seen\n";
        if (variant.http2) {
            config +=
                "LoadModule http2_module " QUORVANE_HTTPD_MODULES "/mod_http2.so\nProtocols h2 http/1.1\n";
        }
        settings_ = settings;
        server_ =
            std::make_unique<ApacheServer>(ApacheSetup{.settings = settings_.c_str(), .config = config});
        ASSERT_EQ(server_->startError(), "");

        const TempDir& root = server_->root();
        for (const Embedded& file : kEmbedded) {
            fs::create_directories(fs::path(root.file("htdocs/" + std::string(file.path))).parent_path());
            if (file.source == nullptr) {
                root.write("htdocs/" + std::string(file.path), silentWave());
            } else {
                fs::copy_file(fs::path(QUORVANE_SAMPLE_SITE) / file.source,
                              root.file("htdocs/" + std::string(file.path)),
                              fs::copy_options::overwrite_existing);
            }
        }
        root.write("htdocs/substitute.svg", kSubstitute);
        const std::string owner = origin(kOwnerWww);
        root.write("htdocs/embeds.html", embeddingPage(owner, Hiding::None));
        root.write("htdocs/embeds-meta.html", embeddingPage(owner, Hiding::MetaTag));
        root.write("htdocs/embeds-attribute.html", embeddingPage(owner, Hiding::Attribute));
        root.write("htdocs/link.html", linkingPage(owner, false));
        root.write("htdocs/link-noreferrer.html", linkingPage(owner, true));
    }

    std::string origin(const char* host) const {
        return "https://" + std::string(host) + ":" + std::to_string(server_->port()) + "/";
    }

    // The page at `url` opened in a new profile (nothing cached); returns its DOM and
    // prints, under `name`, the requests the server saw meanwhile (kept in `seen`).
    std::string visit(const std::string& name, const std::string& url, std::string* seen = nullptr) {
        const std::size_t seenBefore = seenLog().size();
        const TempDir profile;
        const std::string dom =
            chromiumDom(profile, url,
                        {"--host-resolver-rules=MAP *.owner.test 127.0.0.1, MAP *.hotlinker.test 127.0.0.1",
                         "--ignore-certificate-errors-spki-list=" + certificate().publicKeyHash()});
        // Apache logs a request when it has finished with it, which may be just after the
        // browser has gone: wait until the log stops growing.
        for (std::size_t size = seenLog().size(), waited = 0; waited < 20; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t now = seenLog().size();
            if (now == size) break;
            size = now;
        }
        printSeen(name, seenBefore);
        if (seen != nullptr) *seen = seenLog().substr(std::min(seenBefore, seenLog().size()));
        return dom;
    }

    void printSeen(const std::string& name, std::size_t from) const {
        std::printf("%s (%s):\n", name.c_str(), GetParam().name);
        const std::string seen = seenLog().substr(std::min(from, seenLog().size()));
        std::size_t at = 0;
        for (std::size_t end; (end = seen.find('\n', at)) != std::string::npos; at = end + 1) {
            std::printf("  %s\n", seen.substr(at, end - at).c_str());
        }
        std::fflush(stdout);
    }

    std::string seenLog() const { return readText(server_->root().file("logs/seen.log")); }

    // What a page's <pre id="seen"> says, put in words: each embedded file "real" or
    // "blocked" (the variant's substitute or refusal), or the numbers as the page gave them.
    // A refusal over HTTP/2 goes out before mod_headers allows the page to read its size, so
    // there the page sees nothing of any file and the server's log (`seen`) must show that
    // each got the refusal page.
    std::string embedsShown(const std::string& dom, const std::string& seen) const {
        const std::string photo = std::to_string(fs::file_size(server_->root().file("htdocs/img/photo.jpg")));
        const std::string background =
            std::to_string(fs::file_size(server_->root().file("htdocs/img/background.jpg")));
        const std::string text = preText(dom, "seen");
        const std::string real = "image 240 " + photo + ", background " + background + ", video plays";
        const bool refusal = *GetParam().redirect == '\0';
        const std::string bytes = refusal ? "0" : std::to_string(kSubstitute.size());
        const std::string blocked = "image " + std::string(refusal ? "0 " : "120 ") + bytes +
                                    ", background " + bytes + ", video fails";
        const std::string refused = " 403 " + std::to_string(buildRefusalPage("127.0.0.1").size());
        if (text == real) return "real";
        if (text == blocked &&
            (!refusal || countLines(seen, refused) == static_cast<int>(std::size(kEmbedded))))
            return "blocked";
        return text + " (real: " + real + "; blocked: " + blocked + ")";
    }

    // What a navigation to the download showed: the file itself, or what the filter sent.
    std::string navigationShown(const std::string& dom) const {
        if (dom.find(siteFile("files/sample.zip")) != std::string::npos) return "real";
        const bool substitute = dom.find("<title>substitute</title>") != std::string::npos;
        const bool refusal =
            dom.find(std::string(kRefusalPageTail.substr(kRefusalPageTail.rfind("Quorvane")))) !=
            std::string::npos;
        if (*GetParam().redirect != '\0' ? substitute : refusal) return "blocked";
        return "something else:\n" + dom;
    }

    void expectEmbeds(Shown shown);

    std::string settings_;
    std::unique_ptr<ApacheServer> server_;
};

struct EmbedCase {
    const char* name;
    const char* host;  // whose page
    const char* page;
    Shown want;
};

const EmbedCase kEmbedCases[] = {
    {"owner's page on www.", kOwnerWww, "embeds.html", Shown::Real},
    {"owner's page on another subdomain", kOwnerBlog, "embeds.html", Shown::Real},
    {"owner's page on www., sending no Referer", kOwnerWww, "embeds-meta.html", Shown::Real},
    {"owner's page on another subdomain, sending no Referer", kOwnerBlog, "embeds-meta.html", Shown::Real},
    {"hotlinking page, default policy", kHotlinker, "embeds.html", Shown::Blocked},
    {"hotlinking page, no-referrer meta tag", kHotlinker, "embeds-meta.html", Shown::Blocked},
    {"hotlinking page, no-referrer attribute", kHotlinker, "embeds-attribute.html", Shown::Blocked},
};

// The rows of kEmbedCases that want `shown`; a test each, so that each stays well within
// the time a test may take (a browser run is a few seconds on a loaded machine).
void BrowserSites::expectEmbeds(Shown shown) {
    for (const EmbedCase& c : kEmbedCases) {
        if (c.want != shown) continue;
        SCOPED_TRACE(c.name);
        std::string seen;
        const std::string dom = visit(c.name, origin(c.host) + c.page, &seen);
        EXPECT_EQ(embedsShown(dom, seen), c.want == Shown::Real ? "real" : "blocked");
    }
}

TEST_P(BrowserSites, TheOwnersPagesGetTheRealFiles) { expectEmbeds(Shown::Real); }

TEST_P(BrowserSites, HotlinkingPagesGetTheSubstituteOrTheRefusal) { expectEmbeds(Shown::Blocked); }

TEST_P(BrowserSites, DownloadsAreForDirectVisitsOnly) {
    const std::string download = origin(kOwnerWww) + "files/sample.zip";
    EXPECT_EQ(navigationShown(visit("link on another site, followed", origin(kHotlinker) + "link.html")),
              "blocked");
    EXPECT_EQ(navigationShown(visit("link on another site with rel=noreferrer, followed",
                                    origin(kHotlinker) + "link-noreferrer.html")),
              "blocked");
    EXPECT_EQ(navigationShown(visit("address typed in a new browser", download)), "real");

    // A client that sends neither Referer nor Sec-Fetch-Site, as apps do.
    const std::size_t seenBefore = seenLog().size();
    const TempDir out;
    const std::string port = std::to_string(server_->port());
    const ProgramRun curl =
        runProgram({QUORVANE_CURL, "-s", "-k", "--max-time", "10", "--resolve",
                    std::string(kOwnerWww) + ":" + port + ":127.0.0.1", "-o", out.file("body"), download},
                   out.path(), 30);
    printSeen("curl", seenBefore);
    EXPECT_EQ(curl.status, 0) << curl.err;
    EXPECT_EQ(readText(out.file("body")), siteFile("files/sample.zip"));
}

const Variant kVariants[] = {
    {"Substitute", "/substitute.svg", false},
    {"RefusalOverHttp2", "", true},
};
INSTANTIATE_TEST_SUITE_P(Variants, BrowserSites, ::testing::ValuesIn(kVariants), variantName);

}  // namespace
}  // namespace quorvane::test
