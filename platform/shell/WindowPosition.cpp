/*
 * Accepts window moves and z-order changes by writing them to the shell event log; no window is
 * moved here.
 */
#include "platform/shell/WindowPosition.h"

#include "platform/base/LastError.h"
#include "platform/shelllog/ShellEventLog.h"

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    if (window == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Handles are logged as integers, so HWND_TOPMOST appears as -1, HWND_BOTTOM as 1 and HWND_TOP
    // as 0, while coordinates, size and flags go in unchanged.
    standin::recordShellEvent({{"event", "SetWindowPos"},
                               {"window", reinterpret_cast<LONG_PTR>(window)},
                               {"insertAfter", reinterpret_cast<LONG_PTR>(insertAfter)},
                               {"x", x},
                               {"y", y},
                               {"width", width},
                               {"height", height},
                               {"flags", flags}});
    return TRUE;
}
