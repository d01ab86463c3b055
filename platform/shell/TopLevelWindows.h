// Top-level windows. This machine has no desktop windows: every search finds nothing.
#pragma once

#include "platform/base/WinTypes.h"

using LPARAM = LONG_PTR;
using WNDENUMPROC = BOOL (*)(HWND window, LPARAM parameter);

// Null, with ERROR_FILE_NOT_FOUND as the last error.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Calls the visitor for no window and returns TRUE.
BOOL EnumWindows(WNDENUMPROC visitor, LPARAM parameter);
// 0 with ERROR_INVALID_WINDOW_HANDLE.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
int GetClassNameW(HWND window, LPWSTR className, int maxCount);
// Null: no window has the focus.
HWND GetForegroundWindow();
