// tools/quorvane/replay/crawlers.cpp -- a request without a Referer put into its group.
#include "tools/quorvane/replay/crawlers.h"

#include <cstring>

namespace quorvane::cli {

std::size_t clientGroup(std::string_view method, std::string_view userAgent) noexcept {
    // Each word is looked for in turn: agents are short, and only requests without a
    // Referer come here.
    if (!userAgent.empty()) {
        for (std::size_t i = 0; i < kCrawlerCount; ++i) {
            for (const std::string_view word : kCrawlers[i].words) {
                if (!word.empty() && userAgent.find(word) != std::string_view::npos) return i;
            }
        }
    }
    return method == "HEAD" ? kHeadGroup : kOtherGroup;
}

std::size_t ClientGroups::of(std::string_view method, std::string_view userAgent) {
    if (userAgent.empty()) return clientGroup(method, userAgent);
    // The slot by the length and a few bytes from the middle and the end, where agents differ.
    std::uint64_t middle = 0, last = 0;
    std::memcpy(&middle, userAgent.data() + userAgent.size() / 2,
                std::min<std::size_t>(8, userAgent.size() / 2));
    std::memcpy(&last, userAgent.data() + userAgent.size() - std::min<std::size_t>(8, userAgent.size()),
                std::min<std::size_t>(8, userAgent.size()));
    const std::uint64_t hash =
        (userAgent.size() * 0x9E3779B97F4A7C15u) ^ (middle * 0xC2B2AE3D27D4EB4Fu) ^ last;
    Slot& slot = slots_[(hash ^ hash >> 29 ^ hash >> 47) % slots_.size()];
    if (!slot.used || slot.agent != userAgent) {
        slot.agent.assign(userAgent);
        slot.crawler = clientGroup({}, userAgent);
        slot.used = true;
    }
    if (slot.crawler < kCrawlerCount) return slot.crawler;
    return method == "HEAD" ? kHeadGroup : kOtherGroup;
}

const char* clientGroupName(std::size_t group) noexcept {
    if (group < kCrawlerCount) return kCrawlers[group].name;
    return group == kHeadGroup ? "HEAD requests" : "others";
}

}  // namespace quorvane::cli
