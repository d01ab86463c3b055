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
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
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

// A cover replaces only what the server already holds: nothing at the path, or the in-sync
// placeholder of the covered id. The covered file with the user's unsent edit changed on both
// sides: the edit moves aside as a conflict copy and goes up as a file of its own; without a
// copy it stays, and nothing is covered or uploaded over the service's version. Anything else
// is the user's (a new file, another item) and goes up the normal way.
bool mayCover(const SyncTask& task)
{
    if (!pathExists(task.path))
        return true;
    const bool coveredItem = qm::SyncFileHandler::getPlaceholderFileId(task.path) == task.info.fileId;
    if (coveredItem && CloudFiles::isInSyncPlaceholder(task.path))
        return true;
    if (coveredItem && !isDirectory(task.path))
        return !qm::keepConflictCopy(task.path).empty();
    spdlog::error("Cover refused, the local item is not the server's copy of file id {}: {}", task.info.fileId,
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
    case SyncTaskKind::ServerDelete:
    case SyncTaskKind::ServerRename:
    case SyncTaskKind::ServerMove:
        // Settled by itself: tried again after a pause, or put on the failed list.
        qm::sendQueuedChange(task);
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
    notifyItemChanged(utf8ToWide(task.path));
    return true;
}

bool SyncTaskExecutor::coverFile(const SyncTask& task)
{
    if (!mayCover(task))
        return true;
    // The new metadata and the dehydration are one change: a kill between them leaves it open,
    // and the next start dehydrates the old bytes the metadata no longer describes.
    // A file another program holds is left as it is: its new metadata must not be put on the
    // old bytes.
    const bool hydrated = pathExists(task.path) && !isSparseFile(task.path);
    if (hydrated && !openable(task.path))
        return false;
    const qm::OwnChange own(qm::OwnChangeKind::Dehydrate, task.path, task.info.fileId);
    qm::SyncFileHandler::createTaskPlaceholder(task);
    if (hydrated)
        dehydrateFile(task);
    refreshParent(task.path);
    return true;
}

bool SyncTaskExecutor::deleteFile(const SyncTask& task)
{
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
    return openable(task.secondPath) ? applyRename(task) : true;
}

bool SyncTaskExecutor::moveFile(const SyncTask& task)
{
    return openable(task.secondPath) ? applyMove(task) : true;
}

void SyncTaskExecutor::dehydrateFile(const SyncTask& task)
{
    CloudFiles::dehydratePlaceholder(task.path);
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
