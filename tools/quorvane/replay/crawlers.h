// tools/quorvane/replay/crawlers.h -- the search engines' crawlers replay names by their User-Agent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::cli {

// A crawler and the words its User-Agent holds (any one of them, letter case as they send it).
struct Crawler {
    const char* name;
    std::string_view words[3];
};

// Crawlers send no Referer, so for an image site refusing them means disappearing from
// image search: the table the replay splits requests without a Referer by.
inline constexpr Crawler kCrawlers[] = {
    {"Google", {"Googlebot", "Google-InspectionTool", "Storebot-Google"}},
    {"Bing", {"bingbot", "BingPreview", "msnbot"}},
    {"Baidu", {"Baiduspider"}},
    {"Sogou", {"Sogou"}},
    {"360", {"360Spider", "HaosouSpider"}},
    {"Shenma/Yisou", {"YisouSpider"}},
    {"Bytedance", {"Bytespider"}},
    {"Yandex", {"YandexBot", "YandexImages"}},
};
inline constexpr std::size_t kCrawlerCount = std::size(kCrawlers);

// Groups of requests without a Referer: each crawler, then HEAD requests, then the others.
inline constexpr std::size_t kHeadGroup = kCrawlerCount, kOtherGroup = kCrawlerCount + 1;
inline constexpr std::size_t kClientGroupCount = kCrawlerCount + 2;

// The group of a request without a Referer; a crawler's HEAD request is the crawler's.
std::size_t clientGroup(std::string_view method, std::string_view userAgent) noexcept;

// clientGroup with the agents seen remembered: a log repeats a few hundred agents over and
// over, and looking for every crawler's words in a long agent costs more than parsing its
// line. A slot is found by a hash of the whole agent, so agents that differ in one version
// number only do not take each other's slot. Agents longer than kLongestKept are looked at
// each time: the slots' memory stays bounded whatever a log holds.
class ClientGroups {
public:
    static constexpr std::size_t kLongestKept = 512;
    std::size_t of(std::string_view method, std::string_view userAgent);

private:
    struct Slot {
        std::string agent;
        std::size_t hash = 0;
        std::size_t crawler = kOtherGroup;  // its group, or kOtherGroup for none
    };
    std::array<Slot, 1024> slots_;
};

// The group's name in reports: the crawler's, "HEAD requests" or "others".
const char* clientGroupName(std::size_t group) noexcept;

}  // namespace quorvane::cli
