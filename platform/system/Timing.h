// Sleeping and the tick count of the system.
#pragma once

#include "platform/base/WinTypes.h"

// Suspends the calling thread for the time; INFINITE never returns.
void Sleep(DWORD milliseconds);
// Milliseconds since the system started, wrapping every 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
