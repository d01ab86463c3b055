#include "Corvane/src/workers/InitSyncFileThread.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"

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
    roots = std::move(folders);
}

void InitSyncFileThread::run()
{
    // Not built yet: the initial placeholder fetch and unsynced-file scan.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
