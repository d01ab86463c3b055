/*
 * Holds changes whose requests met a passing failure in a deque ordered by due time. Each (kind,
 * path) key has its own doubling pause, and all of it sits in one never-destroyed RetryLists
 * behind a mutex. schedule places a change by its due time, replaces any earlier wait for the same
 * task, signals the error state and wakes the sync task thread. releaseDue and releaseAll push
 * waits back into SyncTaskQueue outside the lock. forget drops a key's pause once its change is
 * settled, unless the change waits again. Renames and moves can be looked at or taken out, and
 * MovesBeingSent keeps those in flight visible under tickets.
 */
#include "Corvane/src/tasks/RetryScheduler.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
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

// Defaults of 2 s first and 180 s longest; atomics, so setPauses and next may run on different
// threads.
std::atomic<long long> firstPauseMs{2000};
std::atomic<long long> longestPauseMs{180000};

// A waiting change and the moment its pause ends.
struct Waiting {
    SyncTask task;
    RetryClock::time_point due;
};

using TaskKey = std::pair<std::int32_t, std::string>;

struct RetryLists {
    std::mutex mutex;
    // Kept sorted by ascending due time, so releaseDue and firstWaiting only look at the front.
    std::deque<Waiting> waiting;  // by due time
    // Survives its wait, so a repeated failure keeps doubling; only forget, clear or followNewPath
    // remove an entry.
    std::map<TaskKey, RetryPause> pauses;
    std::map<std::uint64_t, SyncTask> movesBeingSent; // by the ticket of their MovesBeingSent
    std::uint64_t nextTicket = 0;
    // Atomic so scheduledCount can read it without taking the mutex.
    std::atomic<std::uint64_t> scheduled{0};
};

RetryLists& retryLists()
{
    // Allocated once and never deleted, so calls made while other statics are destroyed still find
    // the lists.
    static RetryLists* const lists = new RetryLists();
    return *lists;
}

TaskKey keyOf(const SyncTask& task)
{
    return {task.kind, task.path};
}

// How the lines of a wait name what the change does: sends the user's change, fetches a file's
// bytes, or carries out the service's change here.
struct WaitWords {
    const char* notDone;
    const char* done;
};

WaitWords waitWordsOf(const SyncTask& task)
{
    if (task.kind == SyncTaskKind::Hydrate)
        return {"Not fetched", "Fetched"};
    // Depends on the kind values: every kind from Add upward counts as the service's change
    // applied here.
    if (task.kind >= SyncTaskKind::Add)
        return {"Not applied here", "Applied here"};
    return {"Not sent", "Sent"};
}

bool isRename(const SyncTask& task)
{
    return task.kind == SyncTaskKind::ServerRename || task.kind == SyncTaskKind::ServerMove;
}

// Takes the waiting changes that `taken` picks out of the waits, in the order they were due.
std::vector<SyncTask> takeWaiting(const std::function<bool(const SyncTask&)>& taken)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    // stable_partition moves the picked waits to the tail with both groups kept in due order; the
    // tail is then moved out and erased.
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
    // The first call returns firstPauseMs and each later call doubles, clamped to longestPauseMs:
    // 2000, 4000, ..., 128000, then min(256000, 180000) = 180000 from then on.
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
        // try_emplace leaves an existing pause as it is; `first` is true only for a new key, so
        // the warning logs once per run of failures.
        const auto [pause, first] = lists.pauses.try_emplace(keyOf(task));
        const RetryClock::time_point due = RetryClock::now() + pause->second.next();
        if (first)
            spdlog::warn("{} for a passing cause, tried again after a growing pause until it goes through: {}",
                         waitWordsOf(task).notDone, task.path);
        // Drops any earlier wait that sameTask matches, so a task never waits twice.
        lists.waiting.erase(std::remove_if(lists.waiting.begin(), lists.waiting.end(),
                                           [&](const Waiting& other) { return sameTask(other.task, task); }),
                            lists.waiting.end());
        // Inserts before the first wait that is due strictly later, so equal due times keep their
        // scheduling order and the deque stays sorted.
        const auto later = std::find_if(lists.waiting.begin(), lists.waiting.end(),
                                        [&](const Waiting& other) { return other.due > due; });
        lists.waiting.insert(later, Waiting{task, due});
        ++lists.scheduled;
    }
    // Signalled and woken after the lock is released, so neither call runs while the retry mutex
    // is held.
    emit SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError,
                                                               QString::fromStdString(shownPath(task)));
    SyncTaskThread::getInstance()->wake();
}

void RetryScheduler::forget(const SyncTask& task)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    // If the run being settled scheduled the change again, it keeps its growing pause instead of
    // starting from the first.
    if (std::any_of(lists.waiting.begin(), lists.waiting.end(),
                    [&](const Waiting& waiting) { return sameTask(waiting.task, task); }))
        return;
    if (lists.pauses.erase(keyOf(task)) != 0)
        spdlog::info("{} after a passing failure: {}", waitWordsOf(task).done, task.path);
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
        // Stops at the first wait not yet due; the sort order guarantees that nothing after it is
        // due either.
        while (!lists.waiting.empty() && lists.waiting.front().due <= now) {
            due.push_back(std::move(lists.waiting.front().task));
            lists.waiting.pop_front();
        }
        if (!lists.waiting.empty())
            next = lists.waiting.front().due;
    }
    // Pushed after the lock is released, so SyncTaskQueue::push never runs under the retry mutex.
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
    // movesBeingSent is left alone; its entries belong to live MovesBeingSent objects.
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
        // Only uploads follow a move; a wait of any other kind keeps its path.
        const std::string moved = task.kind == SyncTaskKind::Upload ? pathAfterMove(task.path, oldPath, newPath) : std::string();
        if (moved.empty())
            continue;
        const auto pause = lists.pauses.find(keyOf(task));
        task.path = moved;
        if (pause != lists.pauses.end()) {
            // The pause moves to the new key so doubling continues there; an existing pause under
            // the new key is overwritten.
            lists.pauses[keyOf(task)] = pause->second;
            lists.pauses.erase(pause);
        }
        ++changed;
    }
    return changed;
}

std::vector<SyncTask> RetryScheduler::takeRenames()
{
    return takeWaiting(isRename);
}

std::vector<SyncTask> RetryScheduler::movesWhere(const std::function<bool(const SyncTask&)>& picked)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    std::vector<SyncTask> moves;
    for (const Waiting& waiting : lists.waiting)
        if (isRename(waiting.task) && picked(waiting.task))
            moves.push_back(waiting.task);
    return moves;
}

std::vector<SyncTask> RetryScheduler::movesBeingSentWhere(const std::function<bool(const SyncTask&)>& picked)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    std::vector<SyncTask> moves;
    for (const auto& [ticket, task] : lists.movesBeingSent)
        if (picked(task))
            moves.push_back(task);
    return moves;
}

std::vector<SyncTask> RetryScheduler::takeMoves(const std::function<bool(const SyncTask&)>& picked)
{
    // `picked` sees only renames and moves; moves already handed to MovesBeingSent are no longer
    // in the waits.
    return takeWaiting([&picked](const SyncTask& task) { return isRename(task) && picked(task); });
}

MovesBeingSent::MovesBeingSent(const std::vector<SyncTask>& tasks)
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    for (const SyncTask& task : tasks) {
        if (!isRename(task))
            continue;
        // Tickets only grow, so the same task registered twice gets two separate entries.
        tickets.push_back(lists.nextTicket++);
        lists.movesBeingSent.emplace(tickets.back(), task);
    }
}

MovesBeingSent::~MovesBeingSent()
{
    RetryLists& lists = retryLists();
    std::lock_guard<std::mutex> lock(lists.mutex);
    // Each object erases only the tickets it added, so other senders' entries remain.
    for (const std::uint64_t ticket : tickets)
        lists.movesBeingSent.erase(ticket);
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
        // A passing failure waits out its pause, and the error state is shown for it.
        RetryScheduler::schedule(task);
        return;
    }
    RetryScheduler::forget(task);
    // Every outcome other than Passing forgets the pause; only Refused also puts the change on the
    // failed list.
    if (outcome == RequestOutcome::Refused)
        task.markFailed();
}

} // namespace qm
