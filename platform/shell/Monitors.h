// Monitors and their DPI. The machine has one monitor whose effective DPI is the machine fact
// "display" {"dpi": 96}; the same fact can say there is no monitor ("monitor": false) or make
// GetDpiForMonitor fail ("dpiResult": an HRESULT). All members are optional.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

using HMONITOR = void*;

#define MONITOR_DEFAULTTONULL 0x0u
#define MONITOR_DEFAULTTOPRIMARY 0x1u
#define MONITOR_DEFAULTTONEAREST 0x2u

enum MONITOR_DPI_TYPE {
    MDT_EFFECTIVE_DPI = 0,
    MDT_ANGULAR_DPI = 1,
    MDT_RAW_DPI = 2,
    MDT_DEFAULT = MDT_EFFECTIVE_DPI,
};

// The desktop window: a fixed handle that stands for the whole screen.
HWND GetDesktopWindow();
// The machine's monitor (every window is on it); null when the machine has none.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// The monitor's DPI, the same horizontally and vertically for every kind. E_INVALIDARG for a
// handle that is no monitor, a null output or an unknown kind; the fact's "dpiResult" when set.
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX, UINT* dpiY);
