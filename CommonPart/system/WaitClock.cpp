/*
 * One WaitClock for the whole process, built on first call.
 */
#include "CommonPart/system/WaitClock.h"

namespace qm {

WaitClock& systemWaitClock()
{
    static WaitClock clock;
    return clock;
}

} // namespace qm
