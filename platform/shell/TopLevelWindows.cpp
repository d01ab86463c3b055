/*
 * Answers window queries as on a desktop with no windows: lookups return null or zero and set a
 * last error, enumeration visits nothing, and output buffers are cleared before returning.
 */
#include "platform/shell/TopLevelWindows.h"

#include "platform/base/LastError.h"

HWND FindWindowW(LPCWSTR, LPCWSTR)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC, LPARAM)
{
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND, LPDWORD processId)
{
    if (processId != nullptr)
        *processId = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

int GetClassNameW(HWND, LPWSTR className, int maxCount)
{
    if (className != nullptr && maxCount > 0)
        className[0] = 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}

HWND GetForegroundWindow()
{
    return nullptr;
}
