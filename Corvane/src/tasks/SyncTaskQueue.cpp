/*
 * Static operations on the process-wide queue and failed list from taskLists(). Producers push
 * tasks. The sync task thread copies the head under queueMutex() and removes it with popFront, and
 * failed tasks come back through pruneFailed or retryFailed. followNewPath moves waiting uploads
 * to an item's new path and rewrites the merge numbers with them, while movesWhere and takeMoves
 * read or pull renames and moves out of both lists. Each operation locks one list's mutex at a
 * time and releases it before locking the other or waking the thread.
 */
#include "Corvane/src/tasks/SyncTaskQueue.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/PathAfterMove.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncTaskThread.h"

namespace {

// Decides which failed tasks pruneFailed keeps. Any kind other than a server delete is kept only
// while its item exists, lies under a sync root (a non-empty sandbox root) and is not yet an
// in-sync placeholder.
bool stillNeedsWork(const SyncTask& task)
{
    // A delete the service has not taken: the item is still gone here and its row still there.
    if (task.kind == SyncTaskKind::ServerDelete)
        return !pathExists(task.path) && !SyncDataStore::getInstance()->getFileRecord(task.path).file_path.empty();
    return pathExists(task.path) && !SyncDataStore::getInstance()->getSandboxRoot(task.path).empty() &&
           !CloudFiles::isInSyncPlaceholder(task.path);
}

} // namespace

void SyncTaskQueue::pushUpload(const std::string& path)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    push(task);
}

void SyncTaskQueue::push(const SyncTask& task)
{
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        if (!appendOrMerge(taskLists(), task))
            return;
    }
    // The wake comes after the lock's scope ends, so the woken thread can take the queue mutex at
    // once. A merged upload wakes nobody, since the upload it joined is already queued.
    SyncTaskThread::getInstance()->wake();
}

bool SyncTaskQueue::isEmpty()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    return taskLists().queue.empty();
}

void SyncTaskQueue::popFront()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    removeHead(taskLists());
}

void SyncTaskQueue::clear()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    // lastUploads goes with the queue because its numbers stand for queued positions; appended
    // keeps counting.
    taskLists().queue.clear();
    taskLists().lastUploads.clear();
    qm::RetryScheduler::clear();
}

bool SyncTaskQueue::isFailedEmpty()
{
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    return taskLists().failed.empty();
}

void SyncTaskQueue::pruneFailed()
{
    std::vector<SyncTask> kept;
    {
        std::lock_guard<std::mutex> lock(taskLists().failedMutex);
        std::deque<SyncTask>& failed = taskLists().failed;
        while (!failed.empty()) {
            SyncTask task = failed.front();
            failed.pop_front();
            // markFailed locks the failed mutex itself, and std::mutex is not recursive, so the
            // survivors are gathered first and marked only after the lock is released. Marking
            // also shows each one's error in the window again.
            if (stillNeedsWork(task))
                kept.push_back(std::move(task));
        }
    }
    for (const SyncTask& task : kept)
        task.markFailed();
}

bool SyncTaskQueue::retryFailed()
{
    std::deque<SyncTask> moved;
    {
        std::lock_guard<std::mutex> lock(taskLists().failedMutex);
        // The swap empties the failed list in one step. push takes the queue mutex, so it runs
        // only after the failed mutex is released.
        moved.swap(taskLists().failed);
    }
    for (const SyncTask& task : moved)
        push(task);
    // What waits out a pause after a passing failure goes now too.
    const bool waited = qm::RetryScheduler::releaseAll();
    return !moved.empty() || waited;
}

void SyncTaskQueue::followNewPath(const std::string& oldPath, const std::string& newPath)
{
    std::size_t queued = 0;
    {
        TaskLists& lists = taskLists();
        std::lock_guard<std::mutex> lock(lists.queueMutex);
        queued = ::followNewPath(lists.queue, oldPath, newPath);
        // The merge looks an upload up by its path: the numbers go with the paths.
        std::unordered_map<std::string, std::uint64_t> lastUploads;
        // An empty result from pathAfterMove keeps the key as it is. When two keys land on one
        // path, the higher number wins, so a merge still finds the latest upload.
        for (auto& [path, number] : lists.lastUploads) {
            const std::string moved = qm::pathAfterMove(path, oldPath, newPath);
            std::uint64_t& last = lastUploads[moved.empty() ? path : moved];
            last = std::max(last, number);
        }
        lists.lastUploads.swap(lastUploads);
    }
    std::size_t failed = 0;
    {
        std::lock_guard<std::mutex> lock(taskLists().failedMutex);
        failed = ::followNewPath(taskLists().failed, oldPath, newPath);
    }
    // What waits out a pause after a passing failure goes there too.
    const std::size_t waiting = qm::RetryScheduler::followNewPath(oldPath, newPath);
    if (queued + failed + waiting > 0)
        spdlog::info("Uploads follow the new path {} of {}: {} queued, {} failed, {} waiting after a failure", newPath,
                     oldPath, queued, failed, waiting);
}

namespace {

bool isMove(const SyncTask& task)
{
    return (task.kind == SyncTaskKind::ServerMove || task.kind == SyncTaskKind::ServerRename) &&
           !task.secondPath.empty();
}

// Copies, and does not remove, the renames and moves that have an old path (secondPath) and that
// picked accepts.
void addMoves(const std::deque<SyncTask>& tasks, const std::function<bool(const SyncTask&)>& picked,
              std::vector<SyncTask>& moves)
{
    for (const SyncTask& task : tasks)
        if (isMove(task) && picked(task))
            moves.push_back(task);
}

// Moves the tasks from `first` on that `picked` picks out into `taken`, in their order.
void takeFrom(std::deque<SyncTask>& tasks, std::deque<SyncTask>::iterator first,
              const std::function<bool(const SyncTask&)>& picked, std::vector<SyncTask>& taken)
{
    // stable_partition keeps both groups in their order. The tasks that stay come first, and the
    // picked ones gather at the tail, which is moved into taken and erased.
    const auto kept = std::stable_partition(first, tasks.end(),
                                            [&picked](const SyncTask& task) { return !(isMove(task) && picked(task)); });
    taken.insert(taken.end(), std::make_move_iterator(kept), std::make_move_iterator(tasks.end()));
    tasks.erase(kept, tasks.end());
}

} // namespace

std::vector<SyncTask> SyncTaskQueue::movesWhere(const std::function<bool(const SyncTask&)>& picked)
{
    std::vector<SyncTask> moves;
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        addMoves(taskLists().queue, picked, moves);
    }
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    addMoves(taskLists().failed, picked, moves);
    return moves;
}

std::vector<SyncTask> SyncTaskQueue::takeMoves(const std::function<bool(const SyncTask&)>& picked)
{
    std::vector<SyncTask> taken;
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        std::deque<SyncTask>& queue = taskLists().queue;
        // The head stays because the sync task thread may be running it; an empty queue gives
        // nothing. The failed list is searched from its start.
        if (!queue.empty())
            takeFrom(queue, queue.begin() + 1, picked, taken);
    }
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    std::deque<SyncTask>& failed = taskLists().failed;
    takeFrom(failed, failed.begin(), picked, taken);
    return taken;
}

std::vector<SyncTask> SyncTaskQueue::takeRenamesBehindHead()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    std::deque<SyncTask>& queue = taskLists().queue;
    std::vector<SyncTask> taken;
    if (queue.empty())
        return taken;
    // Unlike takeMoves, every ServerMove and ServerRename behind the head is taken, whether or not
    // it has an old path, and no filter applies.
    const auto kept = std::stable_partition(queue.begin() + 1, queue.end(), [](const SyncTask& task) {
        return task.kind != SyncTaskKind::ServerMove && task.kind != SyncTaskKind::ServerRename;
    });
    taken.assign(std::make_move_iterator(kept), std::make_move_iterator(queue.end()));
    queue.erase(kept, queue.end());
    return taken;
}

bool SyncTaskQueue::headFollowedNewPath(const SyncTask& task)
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    const std::deque<SyncTask>& queue = taskLists().queue;
    // True only when both the copy and the current head are uploads and their paths differ; no
    // other field is compared.
    return task.kind == SyncTaskKind::Upload && !queue.empty() && queue.front().kind == SyncTaskKind::Upload &&
           queue.front().path != task.path;
}

std::mutex& SyncTaskQueue::queueMutex()
{
    return taskLists().queueMutex;
}

bool SyncTaskQueue::isEmptyWhileLocked()
{
    return taskLists().queue.empty();
}

std::size_t SyncTaskQueue::sizeWhileLocked()
{
    return taskLists().queue.size();
}

bool SyncTaskQueue::copyHeadWhileLocked(SyncTask& task)
{
    if (taskLists().queue.empty())
        return false;
    task = taskLists().queue.front();
    return true;
}
