#include "Corvane/src/tasks/SyncTaskExecutor.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/RenamePlan.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SentChanges.h"

namespace {

constexpr const char* kInUseLine = "另一个程序正在使用此文件，进程无法访问。{}";

void refreshParent(const std::string& path)
{
    const std::string::size_type slash = path.rfind('\\');
    notifyFolderChanged(utf8ToWide(slash == std::string::npos ? path : path.substr(0, slash)));
}

// Whether the item at the path can be opened; logs the in-use line when not.
bool openable(const std::string& path)
{
    if (canOpenForRead(path))
        return true;
    spdlog::error(kInUseLine, path);
    return false;
}

// A program holds the item: the service's change waits until it lets go, tried again after a
// growing pause (shown meanwhile).
void waitForItem(const SyncTask& task)
{
    qm::settleChange(task, qm::RequestOutcome::Passing);
}

// A service change that waited for its item is carried out only as the service holds the item
// now: its entry at the path, taken as it stands; an item no longer there (deleted, renamed,
// moved since, its own push telling) is left to that push or to the next listing. False when the
// change is dropped or waits again.
bool asTheServiceHoldsIt(SyncTask& task)
{
    if (!qm::RetryScheduler::triedBefore(task))
        return true;
    const qm::ServiceFacts service = qm::ServiceEntryLook().at(task.path);
    if (service.state == qm::ServiceFacts::State::Unread) {
        waitForItem(task);
        return false;
    }
    if (service.state == qm::ServiceFacts::State::Listed && service.entry.fileId == task.info.fileId) {
        task.info = service.entry;
        return true;
    }
    spdlog::info("The service no longer holds the item there; its waiting change is dropped. {}", task.path);
    qm::RetryScheduler::forget(task);
    return false;
}

// Nothing stands at a pushed rename's or move's old path here: its item is looked for by its id,
// a placeholder with its row at another path (the pushes came in another order than the changes,
// or one was lost), and follows the push from there where the service holds it at the new path
// now. False, after one line, when the push is not applied.
bool findMovedItem(SyncTask& task)
{
    const std::int64_t id = task.info.fileId;
    std::string holder;
    if (SyncDataStore::getInstance()->idHeldElsewhere(id, task.path, holder) && pathExists(holder) &&
        qm::SyncFileHandler::getPlaceholderFileId(holder) == id) {
        const qm::ServiceFacts service = qm::ServiceEntryLook().at(task.path);
        if (service.state == qm::ServiceFacts::State::Listed && service.entry.fileId == id) {
            spdlog::info("The service's rename or move finds its item at another path here: {} -> {}", holder,
                         task.path);
            task.secondPath = holder;
            return true;
        }
    }
    spdlog::info("The service's rename or move is not applied, nothing of the item stands at its old path here: "
                 "{} -> {}",
                 task.secondPath, task.path);
    return false;
}

// A pushed delete that met its item at another path than the service's (task.secondPath) is
// carried out only as the decision meets the service's listing at the item's path here: where
// it shows nothing there. Anything else (the item listed there, a listing that cannot be read)
// is left to the next listing.
bool deletedThere(const SyncTask& task)
{
    if (task.secondPath.empty())
        return true;
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(task.path);
    const qm::ServiceFacts service = qm::ServiceEntryLook().at(task.path);
    if (qm::decide(qm::Intent::Meet, row, qm::diskFactsAt(task.path, row), service) == qm::Action::RemoveHere)
        return true;
    spdlog::info("The service's delete at another path is not applied, the service may still hold the item here. {}",
                 task.path);
    return false;
}

} // namespace

bool SyncTaskExecutor::execute(SyncTask task)
{
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateSyncing,
                                                                   QString::fromStdString(getFileName(task.path)));
    // A target that does not really lie in a sync root is refused before anything is touched.
    if (!qm::acceptRootPath(task.path) || (!task.secondPath.empty() && !qm::acceptRootPath(task.secondPath)))
        return false;
    switch (task.kind) {
    case SyncTaskKind::Hydrate:
        return CloudFiles::hydratePlaceholder(task.path);
    // Settled by itself: tried again after a pause, or put on the failed list.
    case SyncTaskKind::ServerDelete:
        qm::sendQueuedChange(task);
        return true;
    case SyncTaskKind::ServerRename:
    case SyncTaskKind::ServerMove:
        qm::sendRenamesTogether({task});
        return true;
    case SyncTaskKind::Add:
        return addPlaceholder(task);
    case SyncTaskKind::Cover:
        return coverFile(task);
    case SyncTaskKind::Delete:
        return deleteFile(task);
    case SyncTaskKind::Rename:
        return renameFile(task);
    case SyncTaskKind::Move:
        return moveFile(task);
    default:
        return false;
    }
}

bool SyncTaskExecutor::addPlaceholder(const SyncTask& task)
{
    qm::SyncFileHandler::createTaskPlaceholder(task);
    qm::recordPushedTag(task.path, task.info);
    notifyItemChanged(utf8ToWide(task.path));
    return true;
}

bool SyncTaskExecutor::coverFile(const SyncTask& pushed)
{
    SyncTask task = pushed;
    if (!asTheServiceHoldsIt(task))
        return true;
    // A file another program holds is left as it is until it lets go: its bytes can be neither
    // replaced nor moved aside now.
    if (pathExists(task.path) && !isDirectory(task.path) && !isSparseFile(task.path) && !openable(task.path)) {
        waitForItem(task);
        return true;
    }
    // The service's newer version meets the local item as a listing's entry would: it takes an
    // item without a change of its own (dehydrated, fetched at the next read); a file the user
    // changed meanwhile moves aside as a conflict copy; anything else of the user's stays.
    qm::SyncFileHandler::createTaskPlaceholder(task);
    qm::recordPushedTag(task.path, task.info);
    refreshParent(task.path);
    qm::RetryScheduler::forget(task);
    return true;
}

bool SyncTaskExecutor::deleteFile(const SyncTask& task)
{
    // The delete names an identity: an item that no longer carries it (its folder made again for
    // the user's move into it meanwhile) is not the one the service deleted.
    if (!task.sign && task.info.fileId > 0 && pathExists(task.path) &&
        qm::SyncFileHandler::getPlaceholderFileId(task.path) != task.info.fileId) {
        spdlog::info("Delete skipped, the item at the path no longer carries the deleted id {}: {}", task.info.fileId,
                     task.path);
        return true;
    }
    if (!deletedThere(task))
        return true;
    // Recorded before the row goes (see PlaceholderPage::dropRemovedRows); the row goes before
    // the item: a row that outlived its item would read as the user's deletion.
    const qm::OwnChange own(qm::OwnChangeKind::Delete, task.path, task.info.fileId);
    SyncDataStore* store = SyncDataStore::getInstance();
    if (!(task.sign ? store->dropSandboxTables(task.path) : store->deleteFileRecord(task.path, task.info.type))) {
        spdlog::error("Delete stopped, the row of the item could not be removed: {}", task.path);
        return false;
    }
    if (!(task.sign ? qm::SyncFileHandler::deleteSyncFolderForServer(task.path)
                    : qm::SyncFileHandler::deleteForServer(task.path)))
        return false;
    refreshParent(task.path);
    return true;
}

bool SyncTaskExecutor::renameFile(const SyncTask& task)
{
    return moveWhenFree(task, &SyncTaskExecutor::applyRename);
}

bool SyncTaskExecutor::moveFile(const SyncTask& task)
{
    return moveWhenFree(task, &SyncTaskExecutor::applyMove);
}

bool SyncTaskExecutor::moveWhenFree(const SyncTask& pushed, bool (SyncTaskExecutor::*apply)(const SyncTask&))
{
    SyncTask task = pushed;
    if (!asTheServiceHoldsIt(task))
        return true;
    if (!pathExists(task.secondPath) && !findMovedItem(task))
        return true;
    if (!openable(task.secondPath)) {
        waitForItem(task);
        return true;
    }
    qm::RetryScheduler::forget(task);
    return (this->*apply)(task);
}

bool SyncTaskExecutor::applyRename(const SyncTask& task)
{
    if (!qm::SyncFileHandler::renameLocal(task.secondPath, task.path))
        return false;
    qm::SyncFileHandler::applyTaskResult(task, 0);
    refreshParent(task.path);
    return true;
}

bool SyncTaskExecutor::applyMove(const SyncTask& task)
{
    if (!qm::SyncFileHandler::moveLocal(task))
        return false;
    qm::SyncFileHandler::applyTaskResult(task, 0);
    refreshParent(task.path);
    return true;
}
