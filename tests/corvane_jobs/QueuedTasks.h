// The tasks the engine queued, for the tests of the jobs and the reconciliation.
#pragma once

#include <vector>

#include "Corvane/src/model/SyncTask.h"

namespace queuedtasks {

// Takes every queued task, in order, leaving the queue empty.
std::vector<SyncTask> drainQueue();

} // namespace queuedtasks
