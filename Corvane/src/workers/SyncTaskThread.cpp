#include "Corvane/src/workers/SyncTaskThread.h"

#include <algorithm>
#include <atomic>

#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/tasks/SyncTaskExecutor.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace {

constexpr int kHeldCode = 4015;

std::atomic<long long> firstHeldDelayMs{2000};
std::atomic<long long> longestHeldDelayMs{30000};

void showFinished()
{
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateFinished, QString());
}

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
    condition.notify_all();
}

bool SyncTaskThread::hasWork() const
{
    return !SyncTaskQueue::isEmptyWhileLocked() || paused.load();
}

void SyncTaskThread::run()
{
    nextHeldDelay = std::chrono::milliseconds(0);
    while (!stopRequested.load()) {
        SyncTask task;
        if (waitForTask(task))
            runTask(task);
        else
            waitWhilePaused();
    }
}

bool SyncTaskThread::waitForTask(SyncTask& task)
{
    std::unique_lock<std::mutex> lock(SyncTaskQueue::queueMutex());
    condition.wait(lock, [this] { return hasWork(); });
    if (paused.load()) {
        lock.unlock();
        spdlog::info("Sync thread pause.");
        return false;
    }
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
    int code = -1;
    qm::NetworkManager::getInstance()->requestUpload(&code, task);
    if (code == kHeldCode) {
        holdBack();
        return;
    }
    nextHeldDelay = std::chrono::milliseconds(0);
    // The file, or a folder above it, got a new path while it was sent: the head names it
    // there now and goes again.
    if (SyncTaskQueue::headFollowedNewPath(task))
        return;
    SyncTaskQueue::popFront();
    if (code != 0)
        task.markFailed();
}

void SyncTaskThread::showQueueEmpty()
{
    showFinished();
    SyncTaskQueue::pruneFailed();
    if (SyncTaskQueue::isFailedEmpty())
        showFinished();
}

void SyncTaskThread::holdBack()
{
    const std::chrono::milliseconds longest(longestHeldDelayMs.load());
    nextHeldDelay = nextHeldDelay.count() == 0 ? std::chrono::milliseconds(firstHeldDelayMs.load())
                                               : std::min(nextHeldDelay * 2, longest);
    std::unique_lock<std::mutex> lock(SyncTaskQueue::queueMutex());
    const std::size_t queued = SyncTaskQueue::sizeWhileLocked();
    condition.wait_for(lock, nextHeldDelay, [this, queued] {
        return paused.load() || stopRequested.load() || SyncTaskQueue::sizeWhileLocked() != queued;
    });
}
