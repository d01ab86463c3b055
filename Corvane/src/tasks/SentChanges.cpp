#include "Corvane/src/tasks/SentChanges.h"

#include <mutex>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/DeletesToSend.h"
#include "Corvane/src/syncfile/RenamesToSend.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

SyncTask changeTask(std::int32_t kind, const std::string& path, const std::string& secondPath)
{
    SyncTask task;
    task.kind = kind;
    task.path = path;
    task.secondPath = secondPath;
    return task;
}

// The service has not taken the delete: the item is gone here and its row is still there.
bool deleteUnsent(const std::string& path)
{
    return !pathExists(path) && !SyncDataStore::getInstance()->getFileRecord(path).file_path.empty();
}

// The item's row names it at its new path already: the service holds it there (an earlier try,
// or the rename or move of a folder above it, carried it), and nothing is left to send.
bool alreadyThere(const SyncTask& task)
{
    const std::int64_t id = SyncFileHandler::getPlaceholderFileId(task.path);
    return id > 0 && SyncDataStore::getInstance()->getFileRecord(task.path).id == id;
}

// A move or rename out of the removed folder (or of the item itself) still waits to be sent.
bool movesOutWait(const std::string& path)
{
    return UnsentMoves::outOf(path);
}

// Whether the rename or move is met with its item gone from the new name for the first time. It
// is given one more pause then: a removal of the item there, heard meanwhile, folds it into one
// delete of the item where the service holds it (a later rename of the item goes by its id). Met
// gone again, it is dropped.
bool firstMetGone(const SyncTask& task)
{
    static std::mutex mutex;
    static auto* const met = new std::set<std::pair<std::string, std::string>>();
    std::lock_guard<std::mutex> lock(mutex);
    const std::pair<std::string, std::string> key{task.secondPath, task.path};
    if (met->erase(key) != 0)
        return false;
    met->insert(key);
    return true;
}

// A rename or move whose item is gone from its new name, while the service still holds the item
// at its old one (its row is still there).
bool leftNewNameUnsent(const SyncTask& task)
{
    return task.kind != SyncTaskKind::ServerDelete && !task.secondPath.empty() &&
           !SyncDataStore::getInstance()->getFileRecord(task.secondPath).file_path.empty() && firstMetGone(task);
}

} // namespace

void sendDeletes(std::list<FileChangeEvent>& events)
{
    const OutcomeScope scope;
    sendLocalDeletes(events);
    const RequestOutcome outcome = scope.outcome();
    for (const FileChangeEvent& event : events) {
        const SyncTask task = changeTask(SyncTaskKind::ServerDelete, toBackslashes(event.path), {});
        settleChange(task, outcome != RequestOutcome::Done && deleteUnsent(task.path) ? outcome : RequestOutcome::Done);
    }
}

RequestOutcome sendRename(const std::string& path, const std::string& oldPath)
{
    const SyncTask task = changeTask(SyncTaskKind::ServerRename, toBackslashes(path), oldPath);
    const MovesBeingSent sending({task});
    const OutcomeScope scope;
    tellServiceOfRename(path);
    settleChange(task, scope.outcome());
    return scope.outcome();
}

RequestOutcome sendMove(const SyncTask& task)
{
    const OutcomeScope scope;
    SyncTask sent = task;
    tellServiceOfMove(sent);
    settleChange(task, scope.outcome());
    return scope.outcome();
}

void sendQueuedChange(const SyncTask& task)
{
    const bool stands = pathExists(task.path);
    if (task.kind != SyncTaskKind::ServerDelete && stands && alreadyThere(task)) {
        spdlog::info("Nothing left to send, the service holds the item at its new path: {}", task.path);
        RetryScheduler::forget(task);
    } else if (task.kind == SyncTaskKind::ServerDelete && !stands && movesOutWait(task.path)) {
        spdlog::info("Delete waits until the items moved out of it are moved on the service: {}", task.path);
        settleChange(task, RequestOutcome::Passing);
    } else if (task.kind == SyncTaskKind::ServerDelete && !stands) {
        std::list<FileChangeEvent> events{removalEvent(task.path)};
        sendDeletes(events);
    } else if (task.kind == SyncTaskKind::ServerRename && stands) {
        sendRename(task.path, task.secondPath);
    } else if (task.kind == SyncTaskKind::ServerMove && stands) {
        sendMove(task);
    } else if (!stands && leftNewNameUnsent(task)) {
        spdlog::info("Rename or move waits, its item left the new name again before the service took it: {} -> {}",
                     task.secondPath, task.path);
        settleChange(task, RequestOutcome::Passing);
    } else {
        RetryScheduler::forget(task);
    }
}

} // namespace qm
