#include "Corvane/src/tasks/RetryScheduler.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/tasks/PathAfterMove.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncTaskThread.h"

namespace qm {
namespace {

std::atomic<long long> firstPauseMs{2000};
std::atomic<long long> longestPauseMs{180000};

struct Waiting {
    SyncTask task;
    RetryClock::time_point due;
};

using TaskKey = std::pair<std::int32_t, std::string>;

struct RetryLists {
    std::mutex mutex;
    std::deque<Waiting> waiting;  // by due time
    std::map<TaskKey, RetryPause> pauses;
    std::multiset<std::string> movesBeingSent;   // their old paths
    std::multiset<std::string> movesBeingSentTo; // their new paths
    std::atomic<std::uint64_t> scheduled{0};
};

RetryLists& retryLists()
{
    static RetryLists* const lists = new RetryLists();
    return *lists;
}

TaskKey keyOf(const SyncTask& task)
{
    return {task.kind, task.path};
}

bool isRename(const SyncTask& task)
{
    return task.kind == SyncTaskKind::ServerRename || task.kind == SyncTaskKind::ServerMove;
}

// A rename or move whose new path is `path` or a folder above it.
bool renamesAbove(const SyncTask& task, const std::string& path)
{
    return isRename(task) && isSubPathOf(task.path, path);
}

// Takes the waiting changes that `taken` picks out of the waits, in the order they were due.
std::vector<SyncTask> takeWaiting(const std::function<bool(const SyncTask&)>& taken)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    const auto kept = std::stable_partition(lists.waiting.begin(), lists.waiting.end(),
                                            [&](const Waiting& waiting) { return !taken(waiting.task); });
    std::vector<SyncTask> tasks;
    for (auto waiting = kept; waiting != lists.waiting.end(); ++waiting)
        tasks.push_back(std::move(waiting->task));
    lists.waiting.erase(kept, lists.waiting.end());
    return tasks;
}

// Made before main runs, as the task lists are.
[[maybe_unused]] RetryLists& retryListsBeforeMain = retryLists();

void queueAll(const std::vector<SyncTask>& tasks)
{
    for (const SyncTask& task : tasks)
        SyncTaskQueue::push(task);
}

} // namespace

std::chrono::milliseconds RetryPause::next()
{
    const std::chrono::milliseconds longest(longestPauseMs.load());
    last = last.count() == 0 ? std::chrono::milliseconds(firstPauseMs.load()) : std::min(last * 2, longest);
    return last;
}

void RetryPause::setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    firstPauseMs.store(first.count());
    longestPauseMs.store(longest.count());
}

void RetryScheduler::schedule(const SyncTask& task)
{
    RetryLists& lists = retryLists();
    {
        std::lock_guard<std::mutex> lock(lists.mutex);
        const auto [pause, first] = lists.pauses.try_emplace(keyOf(task));
        const RetryClock::time_point due = RetryClock::now() + pause->second.next();
        if (first)
            spdlog::warn("Not sent for a passing cause, tried again after a growing pause until it goes through: {}",
                         task.path);
        lists.waiting.erase(std::remove_if(lists.waiting.begin(), lists.waiting.end(),
                                           [&](const Waiting& other) { return sameTask(other.task, task); }),
                            lists.waiting.end());
        const auto later = std::find_if(lists.waiting.begin(), lists.waiting.end(),
                                        [&](const Waiting& other) { return other.due > due; });
        lists.waiting.insert(later, Waiting{task, due});
        ++lists.scheduled;
    }
    emit SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError,
                                                               QString::fromStdString(shownPath(task)));
    SyncTaskThread::getInstance()->wake();
}

void RetryScheduler::forget(const SyncTask& task)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    if (std::any_of(lists.waiting.begin(), lists.waiting.end(),
                    [&](const Waiting& waiting) { return sameTask(waiting.task, task); }))
        return;
    if (lists.pauses.erase(keyOf(task)) != 0)
        spdlog::info("Sent after a passing failure: {}", task.path);
}

bool RetryScheduler::triedBefore(const SyncTask& task)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    return lists.pauses.count(keyOf(task)) != 0;
}

std::optional<RetryClock::time_point> RetryScheduler::releaseDue()
{
    std::vector<SyncTask> due;
    std::optional<RetryClock::time_point> next;
    {
        RetryLists& lists = retryLists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        const RetryClock::time_point now = RetryClock::now();
        while (!lists.waiting.empty() && lists.waiting.front().due <= now) {
            due.push_back(std::move(lists.waiting.front().task));
            lists.waiting.pop_front();
        }
        if (!lists.waiting.empty())
            next = lists.waiting.front().due;
    }
    queueAll(due);
    return next;
}

bool RetryScheduler::releaseAll()
{
    std::vector<SyncTask> all;
    {
        RetryLists& lists = retryLists();
        std::lock_guard<std::mutex> lock(lists.mutex);
        for (Waiting& waiting : lists.waiting)
            all.push_back(std::move(waiting.task));
        lists.waiting.clear();
    }
    queueAll(all);
    return !all.empty();
}

void RetryScheduler::clear()
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    lists.waiting.clear();
    lists.pauses.clear();
}

std::size_t RetryScheduler::followNewPath(const std::string& oldPath, const std::string& newPath)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    std::size_t changed = 0;
    for (Waiting& waiting : lists.waiting) {
        SyncTask& task = waiting.task;
        const std::string moved = task.kind == SyncTaskKind::Upload ? pathAfterMove(task.path, oldPath, newPath) : std::string();
        if (moved.empty())
            continue;
        const auto pause = lists.pauses.find(keyOf(task));
        task.path = moved;
        if (pause != lists.pauses.end()) {
            lists.pauses[keyOf(task)] = pause->second;
            lists.pauses.erase(pause);
        }
        ++changed;
    }
    return changed;
}

std::vector<SyncTask> RetryScheduler::takeRenamesAbove(const std::string& path)
{
    return takeWaiting([&](const SyncTask& task) { return renamesAbove(task, path); });
}

std::vector<SyncTask> RetryScheduler::takeRenames()
{
    return takeWaiting(isRename);
}

bool RetryScheduler::holdsRenameAbove(const std::string& path)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    return std::any_of(lists.waiting.begin(), lists.waiting.end(),
                       [&](const Waiting& waiting) { return renamesAbove(waiting.task, path); });
}

namespace {

// Whether a waiting rename or move, or one being sent, has an old path that `from` picks out.
bool holdsMove(const std::function<bool(const std::string&)>& from)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    const auto picked = [&from](const std::string& oldPath) { return !oldPath.empty() && from(oldPath); };
    return std::any_of(lists.waiting.begin(), lists.waiting.end(),
                       [&](const Waiting& waiting) { return isRename(waiting.task) && picked(waiting.task.secondPath); }) ||
           std::any_of(lists.movesBeingSent.begin(), lists.movesBeingSent.end(), picked);
}

} // namespace

bool RetryScheduler::holdsMoveFrom(const std::string& folder)
{
    return holdsMove([&folder](const std::string& oldPath) { return isSubPathOf(folder, oldPath); });
}

bool RetryScheduler::holdsMoveOf(const std::string& path)
{
    return holdsMove([&path](const std::string& oldPath) { return oldPath == path; });
}

bool RetryScheduler::holdsMoveTo(const std::string& path)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    return lists.movesBeingSentTo.count(path) != 0 ||
           std::any_of(lists.waiting.begin(), lists.waiting.end(),
                       [&](const Waiting& waiting) { return isRename(waiting.task) && waiting.task.path == path; });
}

MovesBeingSent::MovesBeingSent(const std::vector<SyncTask>& tasks)
{
    for (const SyncTask& task : tasks) {
        oldPaths.push_back(task.secondPath);
        newPaths.push_back(task.path);
    }
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    lists.movesBeingSent.insert(oldPaths.begin(), oldPaths.end());
    lists.movesBeingSentTo.insert(newPaths.begin(), newPaths.end());
}

MovesBeingSent::~MovesBeingSent()
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    const auto drop = [](std::multiset<std::string>& sending, const std::vector<std::string>& paths) {
        for (const std::string& path : paths)
            if (const auto sent = sending.find(path); sent != sending.end())
                sending.erase(sent);
    };
    drop(lists.movesBeingSent, oldPaths);
    drop(lists.movesBeingSentTo, newPaths);
}

std::string RetryScheduler::firstWaiting()
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    return lists.waiting.empty() ? std::string() : shownPath(lists.waiting.front().task);
}

std::uint64_t RetryScheduler::scheduledCount()
{
    return retryLists().scheduled.load();
}

void settleChange(const SyncTask& task, RequestOutcome outcome)
{
    if (outcome == RequestOutcome::Passing) {
        RetryScheduler::schedule(task);
        return;
    }
    RetryScheduler::forget(task);
    if (outcome == RequestOutcome::Refused)
        task.markFailed();
}

} // namespace qm
