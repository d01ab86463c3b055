#include "Corvane/src/workers/OfflineSyncThread.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"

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
    // Not built yet: the offline reconciliation and the change-journal timer loop.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
