// The process-wide task queue (first in, first out; only the sync task thread removes single
// tasks; uploads of one path waiting in it merge into one) and the failed list (one task per kind and path). Both live for the whole process and
// are never destroyed, since detached threads may still use them at exit. The two mutexes are
// never held together by these operations.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"

class SyncTaskQueue {
public:
    // Appends the task and wakes the sync task thread (after the queue mutex is released); an
    // upload whose path already waits behind the head, with only uploads after it, is left out.
    static void push(const SyncTask& task);
    // The same for the upload of the item at the path.
    static void pushUpload(const std::string& path);
    static bool isEmpty();
    // Removes the head task; nothing on an empty queue.
    static void popFront();
    // Removes every queued task and every one waiting to be tried again; the failed list stays.
    static void clear();
    static bool isFailedEmpty();
    // Drops the failed tasks that need no more work (gone, outside every sync root, or an
    // in-sync placeholder) silently and shows the others again, in order.
    static void pruneFailed();
    // Moves every failed task back into the queue, in order, and those waiting to be tried again
    // after a passing failure (RetryScheduler); false when there was none.
    static bool retryFailed();
    // The item at oldPath is now at newPath (renamed or moved, by the user or the service): the
    // uploads of it and of what lies below it, queued (the running head too) or failed, follow
    // it to the new path.
    static void followNewPath(const std::string& oldPath, const std::string& newPath);
    // The moves and renames that `picked` picks out, queued (the running head too) or on the
    // failed list.
    static std::vector<SyncTask> movesWhere(const std::function<bool(const SyncTask&)>& picked);
    // The moves and renames that `picked` picks out, taken out of the queue (behind the head) and
    // the failed list.
    static std::vector<SyncTask> takeMoves(const std::function<bool(const SyncTask&)>& picked);
    // The renames and moves queued behind the head, taken out of the queue in their order (the
    // head's rename or move plans them with its own).
    static std::vector<SyncTask> takeRenamesBehindHead();
    // Whether the head, an upload the sync task thread copied as `task`, was made to follow a
    // new path since (see followNewPath): it is then sent again under that path.
    static bool headFollowedNewPath(const SyncTask& task);

    // For the sync task thread's wait: the queue mutex, and the head under it.
    static std::mutex& queueMutex();
    // The caller holds queueMutex().
    static bool isEmptyWhileLocked();
    static std::size_t sizeWhileLocked();
    // Copies the head task; false on an empty queue. The caller holds queueMutex().
    static bool copyHeadWhileLocked(SyncTask& task);
};
