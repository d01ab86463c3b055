#include "Corvane/src/workers/OfflineSyncThread.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/UsnJournalReader.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/syncfile/CatchUpListing.h"
#include "Corvane/src/syncfile/MissingSyncFolders.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/PassAgain.h"
#include "Corvane/src/tasks/SettledState.h"

namespace {

constexpr std::uint64_t kUsnRefreshMs = 600000;

void showState(enumSyncStateType state)
{
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(state, QString());
}

} // namespace

OfflineSyncThread::OfflineSyncThread() : ThreadInstance("Offline sync") {}

void OfflineSyncThread::stop()
{
    ThreadInstance::stop();
    {
        // After the stop request, so a run that restarts the context later sees the request.
        std::lock_guard<std::mutex> lock(contextMutex);
        ioContext.stop();
    }
    qm::NetworkManager::stopUploadForThreadStop();
    offlineSyncQuit.store(true);
    cancelFetchPlaceholders.store(true);
    waitUntilFinished();
}

void OfflineSyncThread::setRootPath(const std::string& path)
{
    rootPath = path;
}

void OfflineSyncThread::setRoots(std::map<std::int64_t, std::string> folders)
{
    setPreparation(qm::fixedRoots(std::move(folders)));
}

void OfflineSyncThread::setPreparation(qm::RootsPreparation prepare)
{
    preparation = std::move(prepare);
}

void OfflineSyncThread::run()
{
    if (!restartContext()) {
        spdlog::info("------Offline sync thread quit.");
        return;
    }
    showState(SyncStateComparing);
    // The start's listing runs inside the reconciliation, after the moves and renames and
    // before the new items and the deletions; a listing after a lost push channel waits for it.
    // A pass that met a passing failure runs again, as a start would, until it goes through.
    {
        const qm::CatchUpListing::StartPass pass;
        qm::passUntilThrough(
            "The start's reconciliation", rootPath,
            [this] {
                if (!preparation(roots))
                    return;
                OfflineSyncScanner().run(rootPath, [this](const qm::HeldDeletions& held, const std::function<void()>& after) {
                    showState(SyncStateComparing);
                    if (!isStopped())
                        qm::SyncFileHandler::passAtStart(roots, qm::monitorWatches(roots), &held, after);
                });
            },
            [this] { return offlineSyncQuit.load() || isStopped(); });
    }
    if (offlineSyncQuit.load() || isStopped()) {
        setRunning(false);
        spdlog::info("------Offline sync thread quit.");
        return;
    }
    qm::showSettledState(SyncStateIdle);
    qm::MissingSyncFolders::show();

    RepeatingTimer timer(ioContext, kUsnRefreshMs);
    usnTimer = &timer;
    timer.setCallback([this](const std::error_code& error) {
        if (!error)
            onUsnTimer();
    });
    timer.start();
    ioContext.run();
    timer.stop();
    usnTimer = nullptr;
}

bool OfflineSyncThread::restartContext()
{
    // Under the lock of the stop: either the stop came first and the run ends here, or the
    // stop's ioContext.stop() follows the restart and the loop below returns at once.
    std::lock_guard<std::mutex> lock(contextMutex);
    if (isStopped())
        return false;
    ioContext.restart();
    return true;
}

void OfflineSyncThread::onUsnTimer()
{
    spdlog::info("Update all sync folder latest USN record.");
    UsnJournalReader::getInstance()->updateAllLatestUsn();
}
