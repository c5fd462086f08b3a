// tests/support/replay_page.h -- reading quorvane replay's HTML page back: its figures, chart
// bars and tables, and whether they equal the JSON report's.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace quorvane::test {

// The page's figures: data-json="KEY" and the element's text ("bytes.pass" for a member of
// JSON's "bytes"). Also works on a DOM as Chromium serializes it.
inline std::map<std::string, std::string> pageFigures(const std::string& page) {
    std::map<std::string, std::string> figures;
    const std::regex figure("data-json=\"([a-z_.]+)\">([^<]*)<");
    for (std::sregex_iterator it(page.begin(), page.end(), figure), end; it != end; ++it)
        figures[(*it)[1]] = (*it)[2];
    return figures;
}

// JSON's value of `key` as text: the first "key": at the top level, or "outer.key" inside the
// object "outer".
inline std::string jsonValue(const std::string& json, const std::string& key) {
    std::size_t from = 0;
    std::string name = key;
    if (const std::size_t dot = key.find('.'); dot != std::string::npos) {
        from = json.find("\"" + key.substr(0, dot) + "\": {");
        name = key.substr(dot + 1);
    }
    const std::size_t at = from == std::string::npos ? from : json.find("\"" + name + "\": ", from);
    if (at == std::string::npos) return "(no " + key + ")";
    const std::size_t start = at + name.size() + 4;
    return json.substr(start, json.find_first_of(",}", start) - start);
}

// The text of JSON's array `key`, strings skipped over for their brackets.
inline std::string jsonArray(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size() + 4;
    int depth = 0;
    bool inString = false;
    for (std::size_t i = start; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return json.substr(start, i + 1 - start);
        }
    }
    return "";
}

// Every match of `pattern`'s first group in `text`.
inline std::vector<std::string> allOf(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it)
        found.push_back((*it)[1]);
    return found;
}

// What lies between `open` and the next `close` after it; empty when `open` is not there.
inline std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t at = text.find(open);
    if (at == std::string::npos) return "";
    const std::size_t from = at + open.size();
    return text.substr(from, text.find(close, from) - from);
}

// One bar of the chart: its name and its counts by outcome.
struct ChartBar {
    std::string start;
    std::uint64_t counts[3];
};

inline std::vector<ChartBar> chartBars(const std::string& page) {
    std::vector<ChartBar> bars;
    const std::regex bar(
        "<g class=\"bar\" data-start=\"([^\"]*)\" data-pass=\"([0-9]+)\" data-redirect=\"([0-9]+)\" "
        "data-refuse=\"([0-9]+)\"");
    for (std::sregex_iterator it(page.begin(), page.end(), bar), end; it != end; ++it) {
        bars.push_back({(*it)[1], {std::stoull((*it)[2]), std::stoull((*it)[3]), std::stoull((*it)[4])}});
    }
    return bars;
}

// That every figure, group row and top table of the page is the JSON report's, and that the
// chart's bars with the requests without a time add up to each outcome.
inline void expectPageEqualsJson(const std::string& page, const std::string& json) {
    const std::map<std::string, std::string> figures = pageFigures(page);
    for (const char* key :
         {"requests", "pass", "redirect", "refuse", "bytes.pass", "bytes.redirect", "bytes.refuse",
          "without_referer", "own_traffic_requests", "unparsed", "without_request"}) {
        const auto figure = figures.find(key);
        ASSERT_NE(figure, figures.end()) << "no figure " << key;
        EXPECT_EQ(figure->second, jsonValue(json, key)) << key;
    }
    if (const auto strict = figures.find("strict_matching_adds"); strict != figures.end()) {
        EXPECT_EQ(strict->second, jsonValue(json, "strict_matching_adds"));
    } else {
        EXPECT_EQ(jsonValue(json, "strict_matching_adds"), "null");
    }

    const std::string groups = jsonArray(json, "without_referer_groups");
    const std::vector<std::string> names = allOf(groups, "\"group\": \"([^\"]*)\"");
    EXPECT_FALSE(names.empty()) << json;
    for (const std::string& name : names) {
        const std::string row = between(page, "<tr data-group=\"" + name + "\">", "</tr>");
        const std::string object = between(groups, "\"group\": \"" + name + "\"", "}");
        for (const char* outcome : {"requests", "pass", "redirect", "refuse"}) {
            EXPECT_EQ(between(row, "data-outcome=\"" + std::string(outcome) + "\">", "<"),
                      jsonValue(object + "}", outcome))
                << name << " " << outcome;
        }
    }

    for (const char* list : {"referer_origins", "urls", "own_traffic", "strict_matching_urls"}) {
        const std::string section =
            between(page, "<section data-list=\"" + std::string(list) + "\">", "</section>");
        EXPECT_EQ(allOf(section, "data-count=\"([0-9]+)\""),
                  allOf(jsonArray(json, list), "\"count\": ([0-9]+)"))
            << list;
    }

    std::uint64_t drawn[3] = {};
    for (const ChartBar& bar : chartBars(page)) {
        for (int i = 0; i < 3; ++i) drawn[i] += bar.counts[i];
    }
    const char* outcomes[3] = {"pass", "redirect", "refuse"};
    for (int i = 0; i < 3; ++i) {
        const std::string undated = between(page, "data-undated-" + std::string(outcomes[i]) + "=\"", "\"");
        ASSERT_FALSE(undated.empty()) << outcomes[i];
        EXPECT_EQ(std::to_string(drawn[i] + std::stoull(undated)), jsonValue(json, outcomes[i]))
            << outcomes[i];
    }
}

}  // namespace quorvane::test
