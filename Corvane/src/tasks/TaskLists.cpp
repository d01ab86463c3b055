#include "Corvane/src/tasks/TaskLists.h"

#include <algorithm>

#include "Corvane/src/app/SignalStation.h"

namespace {

bool showsOldPath(std::int32_t kind)
{
    return kind == SyncTaskKind::ServerRename || kind == SyncTaskKind::ServerMove ||
           kind == SyncTaskKind::Rename || kind == SyncTaskKind::Move;
}

bool holds(const std::deque<SyncTask>& list, const SyncTask& task)
{
    return std::any_of(list.begin(), list.end(), [&](const SyncTask& other) { return sameTask(other, task); });
}

// Made before main runs, so that no producer can meet the lists half made.
[[maybe_unused]] TaskLists& listsBeforeMain = taskLists();

} // namespace

TaskLists& taskLists()
{
    static TaskLists* const lists = new TaskLists();
    return *lists;
}

bool sameTask(const SyncTask& a, const SyncTask& b)
{
    return a.kind == b.kind && a.path == b.path;
}

bool SyncTask::isQueued() const
{
    return holds(taskLists().queue, *this);
}

bool SyncTask::isFailedQueued() const
{
    return holds(taskLists().failed, *this);
}

void SyncTask::markFailed() const
{
    TaskLists& lists = taskLists();
    std::lock_guard<std::mutex> lock(lists.failedMutex);
    if (!isFailedQueued())
        lists.failed.push_back(*this);
    const std::string& shown = showsOldPath(kind) ? secondPath : path;
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError, QString::fromStdString(shown));
}
