// The process's DPI awareness. There is no display: the setting is recorded in the shell event
// log as {"event": "SetProcessDpiAwareness", "value"} and kept for GetProcessDpiAwareness-like
// checks by tests.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

enum PROCESS_DPI_AWARENESS {
    PROCESS_DPI_UNAWARE = 0,
    PROCESS_SYSTEM_DPI_AWARE = 1,
    PROCESS_PER_MONITOR_DPI_AWARE = 2,
};

// S_OK the first time; E_ACCESSDENIED once the awareness has been set in this process (as on
// Windows); E_INVALIDARG for a value outside the enumeration. Every call is recorded.
HRESULT SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value);
