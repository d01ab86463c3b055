/*
 * Gives the change handler singleton a thread; run returns only when the handler's run does.
 */
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"

#include "Corvane/src/changes/SyncFileChangeHandler.h"

SyncFileChangeHandlerThread::SyncFileChangeHandlerThread() : ThreadInstance("Sync file change handler") {}

void SyncFileChangeHandlerThread::run()
{
    qm::SyncFileChangeHandler::getInstance()->run();
}
