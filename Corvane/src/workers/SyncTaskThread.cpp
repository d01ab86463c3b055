/*
 * Drains the shared sync task queue on one thread. run waits for a task, a pause or a retry's due
 * time, then runs the queue's head and pops it once it is settled. An upload answered with the
 * held code stays at the head and waits with a doubling delay. The queue's mutex also guards the
 * condition waits.
 */
#include "Corvane/src/workers/SyncTaskThread.h"

#include <algorithm>
#include <atomic>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/syncfile/UploadPreChecks.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/syncfile/RenamePlan.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/tasks/SentChanges.h"
#include "Corvane/src/tasks/SettledState.h"
#include "Corvane/src/tasks/SyncTaskExecutor.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace {

// An upload that reports this code stays at the head and is tried again after holdBack's delay.
constexpr int kHeldCode = 4015;

// These are shared by every instance and can be set from any thread through setHeldDelays; the
// values are milliseconds.
std::atomic<long long> firstHeldDelayMs{2000};
std::atomic<long long> longestHeldDelayMs{30000};

} // namespace

SyncTaskThread::SyncTaskThread() : ThreadInstance("Sync") {}

void SyncTaskThread::setHeldDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    firstHeldDelayMs.store(first.count());
    longestHeldDelayMs.store(longest.count());
}

void SyncTaskThread::stop()
{
    ThreadInstance::stop();
    uploadInProgress.store(false);
    qm::NetworkManager::withExistingInstance([](qm::NetworkManager& manager) { manager.endUploadWait(); });
}

void SyncTaskThread::wake()
{
    std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
    // Notifying under the queue lock keeps the wake from slipping in between a waiter's predicate
    // check and its sleep.
    condition.notify_all();
}

bool SyncTaskThread::hasWork() const
{
    // A pause counts as work, so the waits end and run can move on to waitWhilePaused.
    return !SyncTaskQueue::isEmptyWhileLocked() || paused.load();
}

void SyncTaskThread::run()
{
    nextHeldDelay = std::chrono::milliseconds(0);
    while (!stopRequested.load()) {
        SyncTask task;
        if (waitForTask(task))
            runTask(task);
        else if (paused.load())
            waitWhilePaused();
    }
}

bool SyncTaskThread::waitForTask(SyncTask& task)
{
    // What waited out its pause joins the queue; a change scheduled meanwhile ends the wait, so
    // its due time is waited for too.
    const std::uint64_t scheduled = qm::RetryScheduler::scheduledCount();
    const std::optional<qm::RetryClock::time_point> due = qm::RetryScheduler::releaseDue();
    std::unique_lock<std::mutex> lock(SyncTaskQueue::queueMutex());
    const auto ready = [this, scheduled] { return hasWork() || qm::RetryScheduler::scheduledCount() != scheduled; };
    if (due)
        condition.wait_until(lock, *due, ready);
    else
        condition.wait(lock, ready);
    if (paused.load()) {
        lock.unlock();
        spdlog::info("Sync thread pause.");
        return false;
    }
    // This is false on an empty queue, which happens after a due time passed or a new schedule;
    // run then loops and waits again.
    return SyncTaskQueue::copyHeadWhileLocked(task);
}

void SyncTaskThread::waitWhilePaused()
{
    std::unique_lock<std::mutex> lock(SyncTaskQueue::queueMutex());
    condition.wait(lock, [this] { return !paused.load() || stopRequested.load(); });
}

void SyncTaskThread::runTask(const SyncTask& task)
{
    if (task.kind == SyncTaskKind::Upload) {
        runUpload(task);
    } else {
        // A failed task is marked and still popped; it is not retried here.
        if (!SyncTaskExecutor::getInstance()->execute(task))
            task.markFailed();
        SyncTaskQueue::popFront();
    }
    if (SyncTaskQueue::isEmpty())
        showQueueEmpty();
}

void SyncTaskThread::runUpload(const SyncTask& task)
{
    if (qm::alreadySent(task.path) || qm::goneBeforeUpload(task.path)) {
        SyncTaskQueue::popFront();
        return;
    }
    if (!qm::sendRenamesAround(task.path)) {
        spdlog::info("Upload waits for the rename or move of its item, of a folder above it, or of the item that "
                     "held its name: {}",
                     task.path);
        SyncTaskQueue::popFront();
        qm::settleChange(task, qm::RequestOutcome::Passing);
        return;
    }
    int code = -1;
    const qm::OutcomeScope scope;
    qm::sendUpload(&code, task);
    if (code == kHeldCode) {
        holdBack();
        return;
    }
    // Any answer other than the held code resets the backoff, so the next hold starts again at the
    // first delay.
    nextHeldDelay = std::chrono::milliseconds(0);
    // The file, or a folder above it, got a new path while it was sent: the head names it
    // there now and goes again.
    if (SyncTaskQueue::headFollowedNewPath(task))
        return;
    SyncTaskQueue::popFront();
    // Code 0 settles as Done whatever the scope saw; any other code is Passing only when the scope
    // recorded a passing outcome, otherwise Refused.
    const qm::RequestOutcome outcome = scope.outcome() == qm::RequestOutcome::Passing ? qm::RequestOutcome::Passing
                                                                                   : qm::RequestOutcome::Refused;
    qm::settleChange(task, code == 0 ? qm::RequestOutcome::Done : outcome);
}

// Finished only when nothing is unsent.
void SyncTaskThread::showQueueEmpty()
{
    qm::showSettledState(SyncStateFinished);
}

void SyncTaskThread::holdBack()
{
    const std::chrono::milliseconds longest(longestHeldDelayMs.load());
    // With the defaults of 2000 and 30000, the delays run 2000, 4000, 8000, 16000, 30000 and then
    // 30000 ms.
    nextHeldDelay = nextHeldDelay.count() == 0 ? std::chrono::milliseconds(firstHeldDelayMs.load())
                                               : std::min(nextHeldDelay * 2, longest);
    std::unique_lock<std::mutex> lock(SyncTaskQueue::queueMutex());
    const std::size_t queued = SyncTaskQueue::sizeWhileLocked();
    // The wait ends early on a pause, a stop or any change in the queue's size, after which run
    // takes the head again.
    condition.wait_for(lock, nextHeldDelay, [this, queued] {
        return paused.load() || stopRequested.load() || SyncTaskQueue::sizeWhileLocked() != queued;
    });
}
