#include "Corvane/src/workers/SyncTaskThread.h"

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"

SyncTaskThread::SyncTaskThread() : ThreadInstance("Sync") {}

void SyncTaskThread::stop()
{
    ThreadInstance::stop();
    uploadInProgress.store(false);
}

void SyncTaskThread::run()
{
    // Not built yet: the task loop.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
