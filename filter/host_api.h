// filter/host_api.h -- what the Linux shared library offers an embedding host besides the
// three entry points of the filter interface, and where the filter looks for its settings.
#pragma once

#include "policy/text.h"

namespace quorvane {

// Where the settings file is looked for, as a path from which settingsFilePath removes
// "Quorvane.dll" and to which it appends "Quorvane.ini". Windows: the full path of the
// module loaded as Quorvane.dll, or of the process's executable when there is none (2048
// blanks when the platform names neither). Elsewhere: the directory named with
// QuorvaneSetSettingsDirectory, or else that of the shared object or program that holds the
// filter, with its final "/"; empty when neither is known.
Text querySettingsLocation();

}  // namespace quorvane

extern "C" {
// Makes the filter look for Quorvane.ini in `directory` instead of the directory of the
// shared object that holds it. Call before GetFilterVersion; null or "" restores the
// default. Returns 1, or 0 when the name could not be stored (out of memory).
int QuorvaneSetSettingsDirectory(const char* directory);
}
