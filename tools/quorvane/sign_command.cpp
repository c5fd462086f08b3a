// tools/quorvane/sign_command.cpp -- the signed URL a site's pages would issue, made by the policy's
// own makeAuthKey so that the filter accepts exactly what the tool prints.
#include "tools/quorvane/sign_command.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "policy/code_page.h"
#include "policy/signed_link.h"
#include "policy/text.h"
#include "tools/quorvane/display.h"
#include "tools/quorvane/output.h"
#include "tools/quorvane/settings_file.h"
#include "tools/quorvane/system.h"
#include "tools/quorvane/unix_time.h"

namespace quorvane::cli {
namespace {

// Where the request target of `url` begins: at its start for "/...", after the host of an
// http:// or https:// address; npos when there is none to sign.
std::size_t targetStart(std::string_view url) {
    if (url.starts_with('/')) return 0;
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        const auto size = static_cast<std::int32_t>(scheme.size());
        if (!equalsIgnoreCase(leftView(url, size), scheme, codePage936())) continue;
        const std::size_t slash = url.find('/', scheme.size());
        return slash < url.find('?') ? slash : std::string_view::npos;
    }
    return std::string_view::npos;
}

// Exit status 2 is the same one returned when the settings file cannot be read.
int failure(const std::string& message) {
    printError(message);
    return 2;
}

}  // namespace

int runSign(const std::string& path, const std::string& typedUrl, const std::optional<std::string>& typedAt,
            const std::optional<std::string>& typedRand, const std::optional<std::string>& typedUid) {
    std::string url;
    std::string error;
    // The URL is converted to code-page-936 bytes before anything else, so every later search and
    // the hash work on the bytes the filter would see.
    if (!typedToCp936(typedUrl, url, error)) return failure("URL: " + error);
    std::int64_t at = 0;
    if (typedAt.has_value() && !readUnixSeconds(*typedAt, at)) {
        return failure("--at takes Unix seconds, 1 to 18 decimal digits, not \"" + *typedAt + "\"");
    }
    // The clock is read only when no --at was given; a given --at is used as parsed.
    if (!typedAt.has_value()) at = unixTimeNow();
    const std::string rand = typedRand.value_or("0");
    const std::string uid = typedUid.value_or("0");
    if (!isSignatureRand(rand))
        return failure("--rand takes 1 to 32 ASCII letters and digits, not \"" + rand + "\"");
    if (!isSignatureUid(uid)) return failure("--uid takes decimal digits, not \"" + uid + "\"");

    std::string bytes;
    FilterSettings settings;
    // readSettingsFile has already printed why it failed.
    if (!readSettingsFile(path, bytes, settings)) return 2;
    if (settings.signing.keys.size() == 0) {
        return failure(path + " has no signing key: " + showCp936(kSigningKeysKey) +
                       " is missing, empty or holds no key of printable ASCII");
    }

    // A fragment stays out of the request, so the parameter goes before it.
    const std::size_t hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    // When there is no '#', min(npos, size) leaves the URL unchanged.
    url.resize(std::min(hash, url.size()));
    const std::size_t start = targetStart(url);
    if (start == std::string::npos) {
        return failure("URL: [" + showCp936(url) +
                       "] is neither a path beginning with \"/\" nor an http:// or " +
                       "https:// address with one");
    }
    const std::string_view target = std::string_view(url).substr(start);
    // The time 0 matters only for checking whether an auth_key parameter is already present; any
    // state other than Absent counts as present.
    if (checkSignedLink(settings.signing, target, 0).state != SignatureState::Absent) {
        return failure("URL: [" + showCp936(url) + "] already has an auth_key parameter");
    }
    // Only the path before any '?' is signed, and it is signed with the first key the filter kept.
    const std::string_view signedPath = target.substr(0, target.find('?'));
    const std::string_view key = settings.signing.keys[0].view();
    const Text value = makeAuthKey(signedPath, at, rand, uid, key);
    if (value.size() == 0) {
        // An empty value has two possible causes; this recomputes how many bytes would be hashed
        // to tell them apart. For example, a 200-byte path, a 10-digit time, rand "0", uid "0" and
        // a 32-byte key give 200 + 10 + 1 + 1 + 32 + 4 = 248.
        const std::size_t hashed =
            signedPath.size() + std::to_string(at).size() + rand.size() + uid.size() + key.size() + 4;
        if (hashed > kSignedTextLimit) {
            return failure("URL: the path is too long to sign: with the key, " + std::to_string(hashed) +
                           " bytes would be hashed, and the filter hashes at most " +
                           std::to_string(kSignedTextLimit));
        }
        return failure("the system's MD5 (libcrypto) could not hash the link");
    }
    // "/a.jpg" gets "?", "/a.jpg?x=1" gets "&", and "/a.jpg?" or "/a.jpg?x=1&" gets nothing, so
    // the parameter never follows an empty one.
    const char* separator = url.find('?') == std::string::npos         ? "?"
                            : url.ends_with('?') || url.ends_with('&') ? ""
                                                                       : "&";
    // The fragment removed earlier goes back at the very end, after the new parameter.
    Printer(stdout).line(showCp936(url + separator + std::string(kSignatureParameter) + "=" +
                                   std::string(value.view()) + fragment));
    return 0;
}

}  // namespace quorvane::cli
