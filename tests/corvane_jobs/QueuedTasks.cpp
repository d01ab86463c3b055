/*
 * Empties the sync task queue in order into a vector: each head is copied under the queue's mutex
 * and popped after the lock is released, stopping when no head can be copied.
 */
#include "tests/corvane_jobs/QueuedTasks.h"

#include <mutex>

#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace queuedtasks {

std::vector<SyncTask> drainQueue()
{
    std::vector<SyncTask> tasks;
    for (;;) {
        SyncTask task;
        {
            std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
            if (!SyncTaskQueue::copyHeadWhileLocked(task))
                return tasks;
        }
        SyncTaskQueue::popFront();
        tasks.push_back(task);
    }
}

} // namespace queuedtasks
