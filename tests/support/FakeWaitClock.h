// A clock for tests of programs that wait: sleeping advances the ticks at once and is noted.
#pragma once

#include <functional>
#include <vector>

#include "CommonPart/system/WaitClock.h"

namespace qmtest {

class FakeWaitClock : public qm::WaitClock {
public:
    DWORD ticks() override { return now; }
    void sleep(DWORD milliseconds) override
    {
        sleeps.push_back(milliseconds);
        now += milliseconds;
        if (onSleep)
            onSleep();
    }

    DWORD now = 5000;
    std::vector<DWORD> sleeps;
    std::function<void()> onSleep; // runs after each sleep, e.g. to change the world meanwhile
};

} // namespace qmtest
