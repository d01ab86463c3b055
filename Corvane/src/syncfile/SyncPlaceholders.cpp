// Making items in-sync placeholders with their rows, and the bookkeeping of finished tasks.
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

// The sync folder's path under the cache path, when the record may name one.
bool sandboxPathOf(const fileInfo_t& info, std::string& path)
{
    if (!acceptName(info.filename))
        return false;
    const std::string cachePath = SyncDataStore::getInstance()->getCachePath();
    bool registered = false;
    if (!cachePath.empty())
        CloudFiles::isSyncRoot(utf8ToWide(cachePath), registered);
    path = cachePath + "\\" + info.filename;
    if (!registered || !liesReallyInside(cachePath, path))
        spdlog::error("Sync item refused, the path is outside every sync folder. path={}", path);
    return registered && liesReallyInside(cachePath, path);
}

void notifyItem(const std::string& path)
{
    notifyItemChanged(utf8ToWide(path));
}

} // namespace

void SyncFileHandler::createSandboxPlaceholder(const fileInfo_t& info)
{
    if (info.fileId == 0) {
        spdlog::error("Sync sandbox placeholder failed. fileId=0.");
        return;
    }
    std::string path;
    if (!sandboxPathOf(info, path))
        return;
    SyncDataStore::getInstance()->createSandboxTables(info.fileId, path);
    if (!pathExists(path)) {
        const OwnChange own(OwnChangeKind::Create, path, info.fileId);
        CloudFiles::createPlaceholder(SyncDataStore::getInstance()->getCachePath(), info, false);
    } else if (CloudFiles::getPlaceholderInfo(path)) {
        const OwnChange own(OwnChangeKind::Update, path, info.fileId);
        CloudFiles::updatePlaceholder(path, info, false);
    } else {
        const OwnChange own(OwnChangeKind::Convert, path, info.fileId);
        CloudFiles::convertToPlaceholder(path, info, false);
    }
    notifyItem(path);
}

bool SyncFileHandler::createTaskPlaceholder(const SyncTask& task)
{
    PlaceholderPage page;
    page.add(task);
    return page.finish();
}

void SyncFileHandler::createPlaceholder(const SyncTask& task, int unpopulated)
{
    if (!mayTouchPlaceholder(task) || !acceptSyncPath(task.path))
        return;
    if (CloudFiles::getPlaceholderInfo(task.path)) {
        const OwnChange own(OwnChangeKind::Update, task.path, task.info.fileId);
        CloudFiles::updatePlaceholder(task.path, task.info, unpopulated != 0);
    } else {
        const OwnChange own(OwnChangeKind::Convert, task.path, task.info.fileId);
        CloudFiles::convertToPlaceholder(task.path, task.info, unpopulated != 0);
    }
    notifyItem(task.path);
}

void SyncFileHandler::applyTaskResult(const SyncTask& task, int unpopulated)
{
    if (!acceptSyncPath(task.path))
        return;
    SyncDataStore* store = SyncDataStore::getInstance();
    switch (task.kind) {
    case SyncTaskKind::Upload:
        if (pathExists(task.path))
            createPlaceholder(task, unpopulated);
        store->insertFileRecord(task, unpopulated);
        return;
    case SyncTaskKind::ServerDelete:
        store->deleteFileRecord(task.path, task.info.type);
        return;
    case SyncTaskKind::ServerRename:
    case SyncTaskKind::Rename:
        store->updateFileRecord(task);
        break;
    case SyncTaskKind::ServerMove:
    case SyncTaskKind::Move:
        store->moveFileData(task);
        break;
    default:
        return;
    }
    // After the server's own rename or move a plain file at the new path is a copy holding a
    // change the server does not have yet: it goes up as the user's and is not marked here.
    const bool serverChange = task.kind == SyncTaskKind::Rename || task.kind == SyncTaskKind::Move;
    if (pathExists(task.path) && (!serverChange || isDirectory(task.path) || CloudFiles::getPlaceholderInfo(task.path)))
        createPlaceholder(task, unpopulated);
}

} // namespace qm
