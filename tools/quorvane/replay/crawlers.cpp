// tools/quorvane/replay/crawlers.cpp -- a request without a Referer put into its group.
#include "tools/quorvane/replay/crawlers.h"

#include <functional>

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
    if (userAgent.empty() || userAgent.size() > kLongestKept) return clientGroup(method, userAgent);
    const std::size_t hash = std::hash<std::string_view>{}(userAgent);
    Slot& slot = slots_[hash % slots_.size()];
    if (slot.hash != hash || slot.agent != userAgent) {
        slot.agent.assign(userAgent);
        slot.hash = hash;
        slot.crawler = clientGroup({}, userAgent);
    }
    if (slot.crawler < kCrawlerCount) return slot.crawler;
    return method == "HEAD" ? kHeadGroup : kOtherGroup;
}

const char* clientGroupName(std::size_t group) noexcept {
    if (group < kCrawlerCount) return kCrawlers[group].name;
    return group == kHeadGroup ? "HEAD requests" : "others";
}

}  // namespace quorvane::cli
