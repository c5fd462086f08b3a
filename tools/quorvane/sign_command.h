// tools/quorvane/sign_command.h -- `quorvane sign`: a URL signed with the settings file's first key.
#pragma once

#include <optional>
#include <string>

namespace quorvane::cli {

// Prints `typedUrl` (UTF-8, as try takes it) with its auth_key parameter, made at `at` (Unix
// seconds; the clock when not given) with `rand` and `uid` ("0" when not given) and the first
// signing key of the settings file `path`. Returns the exit status: 0 printed, 2 an error.
int runSign(const std::string& path, const std::string& typedUrl, const std::optional<std::string>& at,
            const std::optional<std::string>& rand, const std::optional<std::string>& uid);

}  // namespace quorvane::cli
