#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"

#include <spdlog/spdlog.h>

SyncFileChangeHandlerThread::SyncFileChangeHandlerThread() : ThreadInstance("Sync file change handler") {}

void SyncFileChangeHandlerThread::run()
{
    // Not built yet: running the change handler's event loop.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
