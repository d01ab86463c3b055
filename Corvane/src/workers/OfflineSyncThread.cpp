#include "Corvane/src/workers/OfflineSyncThread.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/UsnJournalReader.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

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
    ioContext.stop();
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
    roots = std::move(folders);
}

void OfflineSyncThread::run()
{
    // A stop from here on leaves the context stopped, so the loop below returns at once.
    ioContext.restart();
    showState(SyncStateComparing);
    OfflineSyncScanner().run(rootPath);
    showState(SyncStateComparing);
    if (offlineSyncQuit.load()) {
        setRunning(false);
        spdlog::info("------Offline sync thread quit.");
        return;
    }
    qm::SyncFileHandler::fetchPlaceholders(roots, true);
    qm::SyncFileHandler::scanUnsyncedFiles(roots);
    showState(SyncStateIdle);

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

void OfflineSyncThread::onUsnTimer()
{
    spdlog::info("Update all sync folder latest USN record.");
    UsnJournalReader::getInstance()->updateAllLatestUsn();
}
