// What the window is shown once a piece of work has nothing more to do for now. "Nothing to do"
// or "done" shows only while the sync program holds nothing for the user: a failed change, a
// change waiting out its pause after a passing failure, the start's pass waiting out one, and a
// refused name still lying there each keep the error state, which names them.
#pragma once

#include "Corvane/src/model/SyncStateType.h"

namespace qm {

// Shows `quiet` (SyncStateIdle, SyncStateNoTask or SyncStateFinished) unless work is held, else
// the error state: the failed list shows itself again (pruned of what needs no more work), or the
// first other held item is named.
void showSettledState(enumSyncStateType quiet);

} // namespace qm
