/*
 * Runs the first sync of a new root once. It shows the comparing state, then, inside a start pass,
 * hands passUntilThrough a try and a predicate. The try prepares the roots and, on success, runs
 * the start pass over them with their monitor watches. The predicate reports a stop or a cancelled
 * placeholder fetch. Afterwards it shows the idle state and the missing sync folders.
 */
#include "Corvane/src/workers/InitSyncFileThread.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/syncfile/CatchUpListing.h"
#include "Corvane/src/syncfile/MissingSyncFolders.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/PassAgain.h"
#include "Corvane/src/tasks/SettledState.h"

InitSyncFileThread::InitSyncFileThread() : ThreadInstance("Init sync file") {}

void InitSyncFileThread::stop()
{
    ThreadInstance::stop();
    qm::NetworkManager::stopUploadForThreadStop();
    cancelFetchPlaceholders.store(true);
    cancelUnsyncedScan.store(true);
    waitUntilFinished();
}

void InitSyncFileThread::setRootPath(const std::string& path)
{
    rootPath = path;
}

void InitSyncFileThread::setRoots(std::map<std::int64_t, std::string> folders)
{
    setPreparation(qm::fixedRoots(std::move(folders)));
}

void InitSyncFileThread::setPreparation(qm::RootsPreparation prepare)
{
    preparation = std::move(prepare);
}

void InitSyncFileThread::run()
{
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateComparing, QString());
    {
        const qm::CatchUpListing::StartPass pass;
        qm::passUntilThrough(
            "The first sync", rootPath,
            [this] {
                // A false preparation skips the pass for this try; roots then holds whatever the
                // preparation left in it.
                if (preparation(roots))
                    qm::SyncFileHandler::passAtStart(roots, qm::monitorWatches(roots));
            },
            [this] { return isStopped() || cancelFetchPlaceholders.load(); });
    }
    qm::showSettledState(SyncStateIdle);
    qm::MissingSyncFolders::show();
}
