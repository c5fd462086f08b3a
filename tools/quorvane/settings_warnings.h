// tools/quorvane/settings_warnings.h -- loaded settings that make the filter silently wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "policy/settings.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/warning.h"

namespace quorvane::cli {

// Empty lists, empty entries, blanks, protected entries without a dot, authorized prefixes
// that match other hosts, miss browsers' Referers or are covered by a domain, domains that
// match no host or every site under a public suffix, and a protected redirect target
// (under required signatures, by its decoded path too, since the rewrite carries no signature).
std::vector<Warning> settingsWarnings(const FilterSettings& settings);

// The switches: values the filter takes as 0, and report-only mode, which enforces nothing.
// `values` holds the switch values as read, in the order of kSwitchKeys.
std::vector<Warning> switchWarnings(const FilterSettings& settings,
                                    const std::string_view (&values)[kSwitchCount]);

// What the switches as set leave open or let through, for administrators to weigh: these are
// choices, not faults, so they are notes and not warnings.
std::vector<std::string> switchNotes(const FilterSettings& settings);

// Signed links, from the values of 签名密钥, 签名有效期 and 必须签名 as read: keys shorter than
// kShortestKey, entries that are no key, a lifetime of 0, over kLongestLifetime or no number, a
// required signature without a key or with a switch value other than 0 or 1.
struct SigningValues {
    std::string_view keys, lifetime, required;
};
constexpr std::size_t kShortestKey = 16;
constexpr std::uint32_t kLongestLifetime = 7 * 24 * 3600;
std::vector<Warning> signingWarnings(const FilterSettings& settings, const SigningValues& values);

// Values longer than the filter reads. `uncut` holds the values whole, in the order
// authorized referers, protected suffixes, redirect target, authorized domains.
constexpr std::size_t kCutKeyCount = 4;
std::vector<Warning> lengthWarnings(const FilterSettings& settings,
                                    const std::string_view (&uncut)[kCutKeyCount]);

}  // namespace quorvane::cli
