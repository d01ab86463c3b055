// The final path of an open item: where it really lies, with every link on the way followed.
#pragma once

#include "platform/base/WinTypes.h"

// Flags of GetFinalPathNameByHandleW: the normalized name with the drive letter (both 0).
#define FILE_NAME_NORMALIZED 0x0u
#define VOLUME_NAME_DOS 0x0u

// The path of the open item with every link on the way followed, in the "\\?\C:\..." form.
// Only FILE_NAME_NORMALIZED | VOLUME_NAME_DOS (0) is served; other flags fail with
// ERROR_CALL_NOT_IMPLEMENTED, an item that lies on no drive with ERROR_PATH_NOT_FOUND. The
// buffer rule of GetFullPathNameW applies (size in characters).
DWORD GetFinalPathNameByHandleW(HANDLE file, LPWSTR filePath, DWORD size, DWORD flags);
