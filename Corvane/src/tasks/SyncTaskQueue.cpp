#include "Corvane/src/tasks/SyncTaskQueue.h"

#include <vector>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncTaskThread.h"

namespace {

bool stillNeedsWork(const SyncTask& task)
{
    return pathExists(task.path) && !SyncDataStore::getInstance()->getSandboxRoot(task.path).empty() &&
           !CloudFiles::isInSyncPlaceholder(task.path);
}

} // namespace

void SyncTaskQueue::push(const SyncTask& task)
{
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        if (!appendOrMerge(taskLists(), task))
            return;
    }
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
    taskLists().queue.clear();
    taskLists().lastUploads.clear();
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
        moved.swap(taskLists().failed);
    }
    if (moved.empty())
        return false;
    for (const SyncTask& task : moved)
        push(task);
    return true;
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
