// tools/quorvane/try_command.h -- `quorvane try`: one request decided as the filter decides it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "policy/policy.h"

namespace quorvane::cli {

// decideRequest's answer, with the entries that led to it, found by the same scans in the same
// order. -1 where no entry matched or the scan did not run.
struct Explanation {
    RequestOutcome outcome = RequestOutcome::Pass;  // decideRequest's own
    bool active = false;
    FetchSite fetchSite = FetchSite::Unknown;  // Sec-Fetch-Site as the decision weighed it
    bool fetchSiteWeighed = false;             // the switch is on and the request got that far
    std::string_view referer;                  // the Referer as judged: empty for Sec-Fetch-Site none
    std::int32_t authorizedEntry = -1;         // first authorized prefix that begins the Referer
    std::int32_t domainEntry = -1;             // else the first authorized domain of its host
    std::int32_t protectedEntry = -1;          // first protected suffix that ends the URL
    bool emptyRefererAllowed = false;          // the Referer is empty and the switch lets it pass
    std::int32_t pathEntry = -1;    // strict matching: first protected suffix that ends the decoded path
    SignatureCheck signature;       // the URL's auth_key as checkSignedLink read it at the time judged
    bool signatureWeighed = false;  // there are signing keys and the request got that far
};

Explanation explainRequest(const FilterSettings& settings, std::string_view referer, std::string_view url,
                           FetchSite fetchSite = FetchSite::Unknown, const SignatureCheck& signature = {});

// Runs the command on typed (UTF-8) values; returns the exit status.
int runTry(const std::string& path, const std::optional<std::string>& referer, const std::string& url,
           const std::optional<std::string>& address, const std::optional<std::string>& secFetchSite,
           const std::optional<std::string>& at);

}  // namespace quorvane::cli
