// bench/policy_bench.cpp -- cost of one decision, typical and longest lists, signed links, against memcmp.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "policy/policy.h"
#include "policy/signed_link.h"
#include "support/settings_builder.h"

namespace {

using quorvane::codePage936;
using quorvane::decideRequest;
using quorvane::FilterSettings;
using quorvane::RequestOutcome;
using quorvane::SignatureState;
using quorvane::platform::currentUnixTime;

const char kForeignReferer[] = "https://elsewhere.example/forum/thread/12345?page=2";
const char kAuthorizedReferer[] = "https://www.ours.example/gallery/2026/index.html";
const char kUrl[] = "/gallery/2026/photos/holiday-beach-0042.jpg";

FilterSettings typicalSettings() {
    return quorvane::test::makeSettings(
        {"http://www.ours.example/", "https://www.ours.example/", "https://partner.example/"},
        {".gif", ".png", ".zip", ".rar", ".jpg"}, "");
}

FilterSettings typicalScanned() {
    return quorvane::test::makeSettings(
        {"http://www.ours.example/", "https://www.ours.example/", "https://partner.example/"},
        {".gif", ".png", ".zip", ".rar", ".jpg"}, "", nullptr);
}

// As many entries as one 10239-byte value holds: prefixes of about 26 bytes, suffixes of 5.
std::vector<std::string> longestList(const std::string& stem, std::size_t entryBytes) {
    std::vector<std::string> entries;
    std::size_t used = 0;
    for (int i = 0; used + entryBytes + 1 <= 10239; ++i) {
        std::string entry = stem + std::to_string(i);
        entry.resize(entryBytes, 'x');
        used += entry.size() + 1;
        entries.push_back(entry);
    }
    return entries;
}

FilterSettings longestSettings() {
    std::vector<std::string> referers = longestList("https://partner", 26);
    referers.back() = "https://www.ours.example/";
    std::vector<std::string> suffixes = longestList(".t", 5);
    suffixes.back() = ".jpg";
    return quorvane::test::makeSettings(referers, suffixes, "");
}

void decide(benchmark::State& state, const FilterSettings& settings, const char* referer) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(decideRequest(settings, referer, kUrl, codePage936()));
    }
}

void BM_Typical_Pass(benchmark::State& state) { decide(state, typicalSettings(), kAuthorizedReferer); }
void BM_Typical_Refuse(benchmark::State& state) { decide(state, typicalSettings(), kForeignReferer); }
// The same lists never compiled: the typical decision must be no slower than this.
void BM_Scan_Typical_Pass(benchmark::State& state) { decide(state, typicalScanned(), kAuthorizedReferer); }
void BM_Scan_Typical_Refuse(benchmark::State& state) { decide(state, typicalScanned(), kForeignReferer); }
void BM_Longest_Pass(benchmark::State& state) {
    const FilterSettings settings = longestSettings();
    state.counters["referers"] = settings.authorizedReferers.size();
    state.counters["suffixes"] = settings.protectedSuffixes.size();
    decide(state, settings, kAuthorizedReferer);
}
void BM_Longest_Refuse(benchmark::State& state) { decide(state, longestSettings(), kForeignReferer); }

// Strict matching: a URL that is protected as it stands costs what it costs without it; one
// that is not is also tested by its decoded path, read in place from its end.
const char kUnprotectedUrl[] = "/gallery/2026/photos/holiday-beach-0042.png?size=large";
const char kEscapedUrl[] = "/gallery/2026/photos/holiday-beach-0042.jp%67?size=large";

FilterSettings strict(FilterSettings settings) {
    settings.switches.strictMatching = true;
    return settings;
}

void decideUrl(benchmark::State& state, const FilterSettings& settings, const char* url) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(decideRequest(settings, kForeignReferer, url, codePage936()));
    }
}

void BM_Typical_Unprotected(benchmark::State& state) { decideUrl(state, typicalSettings(), kUnprotectedUrl); }
void BM_Typical_Escaped(benchmark::State& state) { decideUrl(state, typicalSettings(), kEscapedUrl); }
void BM_Strict_Typical_Refuse(benchmark::State& state) { decideUrl(state, strict(typicalSettings()), kUrl); }
void BM_Strict_Typical_Unprotected(benchmark::State& state) {
    decideUrl(state, strict(typicalSettings()), kUnprotectedUrl);
}
void BM_Strict_Typical_Escaped(benchmark::State& state) {
    decideUrl(state, strict(typicalSettings()), kEscapedUrl);
}
void BM_Strict_Longest_Unprotected(benchmark::State& state) {
    decideUrl(state, strict(longestSettings()), kUnprotectedUrl);
}
void BM_Strict_Longest_Escaped(benchmark::State& state) {
    decideUrl(state, strict(longestSettings()), kEscapedUrl);
}
// A path of 8,000 bytes: the walk from the end stops within the longest entry's length.
void BM_Strict_Typical_LongPath(benchmark::State& state) {
    const std::string url = "/" + std::string(8000, 'a') + ".jp%67?size=large";
    decideUrl(state, strict(typicalSettings()), url.c_str());
}

// A site's traffic, not one request over and over: the Referer and URL change every call, so
// the entry a comparison stops at changes too. 60 % protected files, 30 % foreign Referers,
// 10 % none, the rest the site's own pages over http and https, with and without "www.".
void BM_Mixed_Traffic(benchmark::State& state) {
    const FilterSettings settings =
        quorvane::test::makeSettings({"http://www.example.com/"}, {".jpg", ".png", ".gif", ".zip"}, "");
    std::mt19937 random(12);
    const auto draw = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const char* const files[] = {".jpg", ".png", ".gif", ".zip", ".JPG"};
    const char* const pages[] = {".html", "/", ".php?id=7", ".css", ".js"};
    const char* const own[] = {"http://www.example.com", "https://www.example.com", "https://example.com"};
    const char* const foreign[] = {"http://", "https://", "http://www.", "https://m."};
    std::vector<std::pair<std::string, std::string>> requests(4096);
    for (auto& [referer, url] : requests) {
        url = "/gallery-" + std::to_string(draw(10000)) + "/img_" + std::to_string(draw(1000000)) +
              (draw(10) < 6 ? files[draw(5)] : pages[draw(5)]);
        const std::size_t kind = draw(10);
        referer = kind < 3 ? std::string(foreign[draw(4)]) + "site" + std::to_string(draw(200000)) + ".net/p"
                  : kind < 4
                      ? ""
                      : std::string(own[draw(3)]) + "/photos/page-" + std::to_string(draw(5000)) + ".html";
    }
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [referer, url] = requests[next++ & 4095];
        benchmark::DoNotOptimize(decideRequest(settings, referer, url, codePage936()));
    }
}

// Authorized domains (授权域名): the Referer's host read once, then matched from its end. The
// typical site names its own domain and a partner's; the longest list is the domains one
// 10239-byte value holds (about 630 of 16 bytes), walked in its trie.
const char kSubdomainReferer[] = "https://img.www.ours.example:8443/gallery/2026/index.html";

FilterSettings domainSettings(bool compiled = true) {
    return quorvane::test::makeDomainSettings({}, {"ours.example", "partner.example"},
                                              {".gif", ".png", ".zip", ".rar", ".jpg"}, "",
                                              compiled ? &codePage936() : nullptr);
}

FilterSettings longestDomainSettings() {
    std::vector<std::string> domains = longestList("partner", 15);
    for (std::string& domain : domains) domain += ".example";  // 23 bytes: 426 of them
    domains.resize(10239 / 24);
    domains.back() = "ours.example";
    return quorvane::test::makeDomainSettings({}, domains, {".gif", ".png", ".zip", ".rar", ".jpg"}, "");
}

void BM_Domains_Typical_Pass(benchmark::State& state) { decide(state, domainSettings(), kSubdomainReferer); }
void BM_Domains_Typical_Refuse(benchmark::State& state) { decide(state, domainSettings(), kForeignReferer); }
void BM_Domains_Longest_Pass(benchmark::State& state) {
    const FilterSettings settings = longestDomainSettings();
    state.counters["domains"] = settings.authorizedDomains.size();
    decide(state, settings, kSubdomainReferer);
}
void BM_Domains_Longest_Refuse(benchmark::State& state) { decide(state, longestDomainSettings(), kForeignReferer); }
// Both lists: the typical prefixes first, then the domains for a Referer none of them begins.
void BM_Domains_WithPrefixes_Refuse(benchmark::State& state) {
    FilterSettings settings = typicalSettings();
    settings.authorizedDomains = quorvane::test::makeList({"ours.example", "partner.example"});
    quorvane::compileFilterSettings(settings, codePage936());
    decide(state, settings, kForeignReferer);
}

// 浏览器来源: what the decision adds once the handler has read Sec-Fetch-Site, and what the
// handler's question (does its value matter?) costs before it reads anything.
FilterSettings fetchMetadata(FilterSettings settings) {
    settings.switches.fetchMetadata = true;
    return settings;
}

void decideSite(benchmark::State& state, const FilterSettings& settings, const char* referer,
                quorvane::FetchSite site) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(decideRequest(settings, referer, kUrl, codePage936(), site));
    }
}

void BM_FetchSite_Off_CrossSite_Refuse(benchmark::State& state) {
    decideSite(state, typicalSettings(), kForeignReferer, quorvane::FetchSite::CrossSite);
}
void BM_FetchSite_CrossSite_Refuse(benchmark::State& state) {
    decideSite(state, fetchMetadata(typicalSettings()), kForeignReferer, quorvane::FetchSite::CrossSite);
}
void BM_FetchSite_SameOrigin_Pass(benchmark::State& state) {
    decideSite(state, fetchMetadata(typicalSettings()), kForeignReferer, quorvane::FetchSite::SameOrigin);
}
void BM_FetchSite_None_Refuse(benchmark::State& state) {
    decideSite(state, fetchMetadata(typicalSettings()), kAuthorizedReferer, quorvane::FetchSite::None);
}
void BM_FetchSite_Matters_Foreign(benchmark::State& state) {
    const FilterSettings settings = fetchMetadata(typicalSettings());
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvane::fetchSiteMatters(settings, kForeignReferer, kUrl, codePage936()));
    }
}
void BM_FetchSite_Matters_Authorized(benchmark::State& state) {
    FilterSettings settings = fetchMetadata(typicalSettings());
    settings.switches.allowEmptyReferer = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvane::fetchSiteMatters(settings, kAuthorizedReferer, kUrl, codePage936()));
    }
}

// Signed links, as the handler verifies them: whether the signature matters, then the clock,
// the check (an MD5 per key tried, through the system's libcrypto) and the decision. Two keys,
// a foreign Referer; the link is made at the start of the run and stays valid through it.
const char kSignedPath[] = "/gallery/2026/photos/holiday-beach-0042.jpg";

FilterSettings signing(FilterSettings settings, bool required) {
    settings.signing.keys = quorvane::test::makeList({"aliyunliveexp1234", "N3w!key#2026~backup"});
    settings.signing.required = required;
    settings.switches.strictMatching = true;  // a signed URL ends with its query, not the suffix
    return settings;
}

std::string signedUrl(const char* key) {
    const quorvane::Text value =
        quorvane::makeAuthKey(kSignedPath, currentUnixTime(), "477b3bbc253f467b8def6711128c7bec", "0", key);
    return std::string(kSignedPath) + "?auth_key=" + std::string(value.view());
}

void verified(benchmark::State& state, const FilterSettings& settings, const std::string& url,
              RequestOutcome expected) {
    const auto once = [&] {
        SignatureState signature = SignatureState::Absent;
        if (quorvane::signatureMatters(settings, kForeignReferer, url, codePage936()))
            signature = quorvane::checkSignedLink(settings.signing, url, currentUnixTime()).state;
        return decideRequest(settings, kForeignReferer, url, codePage936(), quorvane::FetchSite::Unknown,
                             signature);
    };
    if (once() != expected) state.SkipWithError("unexpected outcome");
    for (auto _ : state) benchmark::DoNotOptimize(once());
}

void BM_Signed_Valid_Pass(benchmark::State& state) {
    verified(state, signing(typicalSettings(), false), signedUrl("aliyunliveexp1234"), RequestOutcome::Pass);
}
// Valid with the second key: the first key's hash is computed and compared in vain first.
void BM_Signed_SecondKey_Pass(benchmark::State& state) {
    verified(state, signing(typicalSettings(), false), signedUrl("N3w!key#2026~backup"),
             RequestOutcome::Pass);
}
// A wrong hash tries both keys, then the Referer rules refuse.
void BM_Signed_WrongHash_Refuse(benchmark::State& state) {
    verified(state, signing(typicalSettings(), false), signedUrl("someone-elses-key"),
             RequestOutcome::Refuse);
}
// No auth_key: a query without one is searched; a URL without a query is not read at all.
void BM_Signed_Absent_Refuse(benchmark::State& state) {
    verified(state, signing(typicalSettings(), false), std::string(kSignedPath) + "?size=large",
             RequestOutcome::Refuse);
}
void BM_Signed_NoQuery_Refuse(benchmark::State& state) {
    verified(state, signing(typicalSettings(), false), kSignedPath, RequestOutcome::Refuse);
}
void BM_Signed_Required_Valid_Pass(benchmark::State& state) {
    verified(state, signing(typicalSettings(), true), signedUrl("aliyunliveexp1234"), RequestOutcome::Pass);
}
// The parts alone: the system's MD5 of the hashed text, and the clock.
void BM_Signed_Md5Only(benchmark::State& state) {
    const std::string text =
        std::string(kSignedPath) + "-1765000000-477b3bbc253f467b8def6711128c7bec-0-aliyunliveexp1234";
    unsigned char digest[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvane::platform::md5Digest(text.data(), text.size(), digest));
        benchmark::ClobberMemory();
    }
}
void BM_Signed_ClockOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(currentUnixTime());
}

// The floor: the same bytes compared exactly, with no case folding and no code page.
void memcmpFloor(benchmark::State& state, const FilterSettings& settings, const char* referer) {
    const std::string_view ref(referer);
    const std::string_view url(kUrl);
    for (auto _ : state) {
        bool matched = false;
        for (const quorvane::Text& prefix : settings.authorizedReferers) {
            const std::size_t n = std::min(prefix.size(), ref.size());
            if (n == prefix.size() && std::memcmp(ref.data(), prefix.cString(), n) == 0) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            for (const quorvane::Text& suffix : settings.protectedSuffixes) {
                const std::size_t n = std::min(suffix.size(), url.size());
                if (n == suffix.size() && std::memcmp(url.data() + url.size() - n, suffix.cString(), n) == 0)
                    break;
            }
        }
        benchmark::DoNotOptimize(matched);
        benchmark::ClobberMemory();
    }
}

void BM_Memcmp_Typical_Refuse(benchmark::State& state) {
    memcmpFloor(state, typicalSettings(), kForeignReferer);
}
void BM_Memcmp_Longest_Pass(benchmark::State& state) {
    memcmpFloor(state, longestSettings(), kAuthorizedReferer);
}
void BM_Memcmp_Longest_Refuse(benchmark::State& state) {
    memcmpFloor(state, longestSettings(), kForeignReferer);
}

BENCHMARK(BM_Mixed_Traffic);
BENCHMARK(BM_Typical_Pass);
BENCHMARK(BM_Typical_Refuse);
BENCHMARK(BM_Scan_Typical_Pass);
BENCHMARK(BM_Scan_Typical_Refuse);
BENCHMARK(BM_Longest_Pass);
BENCHMARK(BM_Longest_Refuse);
BENCHMARK(BM_Typical_Unprotected);
BENCHMARK(BM_Typical_Escaped);
BENCHMARK(BM_Strict_Typical_Refuse);
BENCHMARK(BM_Strict_Typical_Unprotected);
BENCHMARK(BM_Strict_Typical_Escaped);
BENCHMARK(BM_Strict_Longest_Unprotected);
BENCHMARK(BM_Strict_Longest_Escaped);
BENCHMARK(BM_Strict_Typical_LongPath);
BENCHMARK(BM_Domains_Typical_Pass);
BENCHMARK(BM_Domains_Typical_Refuse);
BENCHMARK(BM_Domains_Longest_Pass);
BENCHMARK(BM_Domains_Longest_Refuse);
BENCHMARK(BM_Domains_WithPrefixes_Refuse);
BENCHMARK(BM_FetchSite_Off_CrossSite_Refuse);
BENCHMARK(BM_FetchSite_CrossSite_Refuse);
BENCHMARK(BM_FetchSite_SameOrigin_Pass);
BENCHMARK(BM_FetchSite_None_Refuse);
BENCHMARK(BM_FetchSite_Matters_Foreign);
BENCHMARK(BM_FetchSite_Matters_Authorized);
BENCHMARK(BM_Signed_Valid_Pass);
BENCHMARK(BM_Signed_SecondKey_Pass);
BENCHMARK(BM_Signed_WrongHash_Refuse);
BENCHMARK(BM_Signed_Absent_Refuse);
BENCHMARK(BM_Signed_NoQuery_Refuse);
BENCHMARK(BM_Signed_Required_Valid_Pass);
BENCHMARK(BM_Signed_Md5Only);
BENCHMARK(BM_Signed_ClockOnly);
BENCHMARK(BM_Memcmp_Typical_Refuse);
BENCHMARK(BM_Memcmp_Longest_Pass);
BENCHMARK(BM_Memcmp_Longest_Refuse);

}  // namespace

BENCHMARK_MAIN();
