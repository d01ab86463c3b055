// Full, long and short path names and the current directory, in Windows form.
//
// Buffer rule of these calls, as on Windows: when the result fits (size > length) it is copied
// with its null and the length without the null is returned; otherwise nothing is copied and
// the size needed, null included, is returned. 0 means failure (see GetLastError).
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

// The absolute form of a path: '/' becomes '\', "." and ".." are resolved (never above the
// root), a relative path is taken against the current directory, "\x" lies on the current
// directory's drive and "D:x" is taken against the current directory when it is on D, else
// against "D:\". "\\?\" and "\\.\" paths are returned as they are. *filePart (when asked)
// points at the last segment inside the buffer, or is null when the path ends with '\'.
// Fails with ERROR_INVALID_NAME for an empty name and ERROR_PATH_NOT_FOUND when the current
// directory lies on no drive.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD size, LPWSTR buffer, LPWSTR* filePart);

// The long form of an existing path. Linux file names have no short (8.3) aliases, so the long
// and the short form are the path as given. Fails with ERROR_FILE_NOT_FOUND when the last
// segment is missing and ERROR_PATH_NOT_FOUND when a folder on the way is missing or the
// drive is unknown.
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size);

// The current directory in Windows form ("C:\work"; a drive root keeps its backslash).
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);

namespace standin {

// Hands a text back under the buffer rule above.
DWORD copyPathResult(const std::wstring& text, LPWSTR buffer, DWORD size);

} // namespace standin
