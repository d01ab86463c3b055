// From a Windows path given to a file call to the Linux path it names, with the Win32 error
// the call reports when that fails.
#pragma once

#include <string>

#include <sys/stat.h>

#include "platform/base/WinTypes.h"

namespace standin {

// Checks the Windows name rules (no control characters and none of <>:"|?* inside a segment;
// with allowWildcards '*' and '?' may appear in the last segment) and maps the path. On failure
// sets ERROR_INVALID_NAME (bad name) or ERROR_PATH_NOT_FOUND (empty, unknown drive, not a file
// path) and returns false.
bool resolveFilePath(LPCWSTR windowsPath, std::string& linuxPath, bool allowWildcards = false);

// resolveFilePath, then lstat of the item. When the item cannot be reached sets the last error as
// setLastErrorForPath does and returns false.
bool resolveExistingPath(LPCWSTR windowsPath, std::string& linuxPath, struct stat& st);

// Sets the last error for a failed call on a path: a missing item is ERROR_FILE_NOT_FOUND when
// its folder exists and ERROR_PATH_NOT_FOUND when it does not. Returns the code.
DWORD setLastErrorForPath(int err, const std::string& linuxPath);

// The folder part of a Linux path ("/" for "/x").
std::string linuxParent(const std::string& linuxPath);

} // namespace standin
