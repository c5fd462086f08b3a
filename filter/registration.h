// filter/registration.h -- GetFilterVersion's work: the settings load and the filter's answer.
#pragma once

#include "filter/isapi.h"
#include "policy/settings.h"

namespace quorvane {

constexpr isapi::DWORD kFilterVersion = 0x00070005;
constexpr char kFilterDescription[] = "Quorvane";
constexpr isapi::DWORD kFilterFlags = isapi::SF_NOTIFY_ORDER_HIGH | isapi::SF_NOTIFY_PREPROC_HEADERS;
// Strict matching also judges the file a URL is mapped to, so it asks for the mapping too.
constexpr isapi::DWORD kStrictFilterFlags = kFilterFlags | isapi::SF_NOTIFY_URL_MAP;

// Loads `settings` from the settings file of `settingsLocation` (settingsFilePath) on every
// call, whatever `pVer` holds. The ANSI code page is fixed first, here and not at attach,
// where the loader lock forbids asking the platform for its case mapping. Returns FALSE for
// a null `pVer` or server version 0, writing nothing; otherwise writes the version, the
// description (zero-terminated at the field's start; the field's other bytes stay) and the
// flags (kStrictFilterFlags with strict matching, else kFilterFlags), and returns TRUE. An exhausted allocator throws std::bad_alloc and leaves
// `settings` as they were.
isapi::BOOL registerFilter(isapi::HTTP_FILTER_VERSION* pVer, std::string_view settingsLocation,
                           FilterSettings& settings);

}  // namespace quorvane
