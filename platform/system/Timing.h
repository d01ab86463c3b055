// Sleeping and the tick count of the system. The machine fact "clockSpeed" (a whole number,
// default 1) makes the machine's time run that many times faster for every process: sleeps
// and finite waits for handles last that much less, ticks advance that much more. Tests use it
// so that waits of seconds in programs pass at once; a change of the fact takes effect at once.
#pragma once

#include "platform/base/WinTypes.h"

// Suspends the calling thread for the time; INFINITE never returns.
void Sleep(DWORD milliseconds);
// Milliseconds since the system started, wrapping every 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

namespace standin {

// The real duration of a machine time span (INFINITE stays INFINITE).
DWORD realDuration(DWORD milliseconds);

} // namespace standin
