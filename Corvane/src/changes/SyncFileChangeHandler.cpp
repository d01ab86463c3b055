#include "Corvane/src/changes/SyncFileChangeHandler.h"

// Placeholder bodies so that the engine links: the handler's strand, its timers and every job
// come with the local change handler itself (issue of the local change handler), which
// replaces this file. Until then events and touched paths are not looked at.
namespace qm {

SyncFileChangeHandler* SyncFileChangeHandler::getInstance()
{
    static SyncFileChangeHandler* const instance = new SyncFileChangeHandler();
    return instance;
}

void SyncFileChangeHandler::run()
{
}

void SyncFileChangeHandler::postEvent(const FileChangeEvent&)
{
}

void SyncFileChangeHandler::ignorePath(const std::string&)
{
}

} // namespace qm
