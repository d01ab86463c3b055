// The clock the programs wait by: ticks and sleeps. The programs use the system's; a test
// hands in its own, so that waits of many seconds pass at once.
#pragma once

#include "platform/win32.h"

namespace qm {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual DWORD ticks() { return GetTickCount(); }
    virtual void sleep(DWORD milliseconds) { Sleep(milliseconds); }
};

// The system's clock.
WaitClock& systemWaitClock();

} // namespace qm
