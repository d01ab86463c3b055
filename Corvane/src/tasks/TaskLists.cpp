/*
 * Holds the one TaskLists instance and the numbering that lets an appended upload merge into one
 * already waiting. Each appended task takes the next number from appended. Because tasks leave
 * only at the head, a number becomes a queue position by subtracting the head's number. markFailed
 * lists a task at most once per kind and path.
 */
#include "Corvane/src/tasks/TaskLists.h"

#include <algorithm>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/tasks/PathAfterMove.h"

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
    // Allocated and never deleted, so no exit-time destructor can tear the lists down under a
    // detached thread.
    static TaskLists* const lists = new TaskLists();
    return *lists;
}

const std::string& shownPath(const SyncTask& task)
{
    return showsOldPath(task.kind) && !task.secondPath.empty() ? task.secondPath : task.path;
}

bool sameTask(const SyncTask& a, const SyncTask& b)
{
    return a.kind == b.kind && a.path == b.path;
}

namespace {

// The queue position of the upload of the path that an appended upload may merge into.
bool waitingUpload(const TaskLists& lists, const std::string& path, std::size_t& position)
{
    const auto last = lists.lastUploads.find(path);
    // There is no merge when no upload of the path is recorded, or when a non-upload was appended
    // after it: the new upload must then run after that task.
    if (last == lists.lastUploads.end() || last->second < lists.afterLastOther)
        return false;
    // For example, with appended at 10 and a queue of 4, the queue holds tasks 6 to 9 and the head
    // is 6. An upload numbered 8 then sits at position 2.
    const std::uint64_t head = lists.appended - lists.queue.size();
    if (last->second <= head)
        return false;  // taken off already, or at the head
    position = static_cast<std::size_t>(last->second - head);
    // The numbering holds while tasks leave only at the head; the task itself is checked too.
    const SyncTask& waiting = lists.queue[position];
    return waiting.kind == SyncTaskKind::Upload && waiting.path == path;
}

} // namespace

bool appendOrMerge(TaskLists& lists, const SyncTask& task)
{
    std::size_t position = 0;
    if (task.kind == SyncTaskKind::Upload && waitingUpload(lists, task.path, position))
        return false;
    const std::uint64_t number = lists.appended++;
    if (task.kind == SyncTaskKind::Upload)
        lists.lastUploads[task.path] = number;
    else
        lists.afterLastOther = number + 1;
    lists.queue.push_back(task);
    return true;
}

void removeHead(TaskLists& lists)
{
    if (!lists.queue.empty())
        lists.queue.pop_front();
    // Once the queue is empty, no number in lastUploads can point into it, so the map is emptied
    // while appended keeps counting.
    if (lists.queue.empty())
        lists.lastUploads.clear();
}

std::size_t followNewPath(std::deque<SyncTask>& tasks, const std::string& oldPath, const std::string& newPath)
{
    std::size_t changed = 0;
    for (SyncTask& task : tasks) {
        if (task.kind != SyncTaskKind::Upload)
            continue;
        std::string moved = qm::pathAfterMove(task.path, oldPath, newPath);
        if (moved.empty())
            continue;
        task.path = std::move(moved);
        ++changed;
    }
    return changed;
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
    // The signal goes out even when the task was already listed, so the window shows the error
    // again.
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError,
                                                                   QString::fromStdString(shownPath(*this)));
}
