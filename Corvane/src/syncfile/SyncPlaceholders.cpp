// Making items in-sync placeholders with their rows, and the bookkeeping of finished tasks.
#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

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

// What became of a placeholder's mark.
enum class Mark {
    Made,    // in sync, or not the engine's to touch
    Changed, // the item changed after `usn` was read: left as it is
    Failed,  // the call failed for another cause (a full disk)
};

// The task's item becomes an in-sync placeholder; a usn (not 0) marks it only while it still has
// that USN.
Mark markPlaceholder(const SyncTask& task, int unpopulated, std::int64_t usn)
{
    if (!mayTouchPlaceholder(task) || !acceptSyncPath(task.path))
        return Mark::Made;
    bool marked = false;
    if (CloudFiles::getPlaceholderInfo(task.path)) {
        const OwnChange own(OwnChangeKind::Update, task.path, task.info.fileId);
        marked = CloudFiles::updatePlaceholder(task.path, task.info, unpopulated != 0, usn);
    } else {
        const OwnChange own(OwnChangeKind::Convert, task.path, task.info.fileId);
        marked = CloudFiles::convertToPlaceholder(task.path, task.info, unpopulated != 0, usn);
    }
    notifyItem(task.path);
    if (marked)
        return Mark::Made;
    return usn != 0 && CloudFiles::fileUsn(task.path) != usn ? Mark::Changed : Mark::Failed;
}

// The item's row as it was before a rename or move: at the old path, or for the user's own
// rename (whose old path the reply does not tell) the row of its id.
SandboxObject rowBeforeRename(const SyncTask& task)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    if (!task.secondPath.empty())
        return store->getFileRecord(task.secondPath);
    const std::string table = sandboxObjectTableName(store->getSandboxRoot(task.path));
    const std::vector<std::string> paths = getSandboxObjectPathsOfId(table, task.info.fileId);
    return paths.empty() ? SandboxObject() : getSandboxObject(table, paths.front());
}

void queueUpload(const std::string& path)
{
    spdlog::info("The file holds a change the service does not have and is uploaded under its new name. {}", path);
    SyncTaskQueue::pushUpload(path);
}

// A pushed rename or move names no content: the item's row keeps the version it names (what
// the disk holds), and the file meets the service's entry as the reply to the user's own does.
SyncTask withRowsVersion(const SyncTask& task, const SandboxObject& before)
{
    if ((task.kind != SyncTaskKind::Rename && task.kind != SyncTaskKind::Move) || before.id != task.info.fileId)
        return task;
    SyncTask kept = task;
    kept.info = rowsVersion(before, task.info);
    return kept;
}

// Neither the reply to the user's rename or move nor the service's push of one names content,
// and the service may hold another version of the file by now (another device's, its push late
// or lost). The file, which holds no change of its own, is marked as the row's version (under
// the USN read before the look) and then meets the service's entry at its new name as a
// listing's would: another version takes the path, and the old bytes are never left marked as
// it. An entry that cannot be read leaves the file unmarked until a listing settles it. False
// when the mark could not be made.
bool markRenamedFile(const SyncTask& task, const SandboxObject& before, int unpopulated, std::int64_t usn)
{
    const ServiceFacts service = ServiceEntryLook().at(task.path);
    if (service.state != ServiceFacts::State::Listed || service.entry.fileId != task.info.fileId) {
        spdlog::info("The renamed file's entry could not be read; it is not marked in sync. {}", task.path);
        CloudFiles::markNotInSync(task.path);
        return true;
    }
    if (!SyncFileHandler::createPlaceholder(task, unpopulated, usn))
        return false;
    if (versionOf(before, service.entry) == Version::Same)
        return true;
    spdlog::info("The renamed file is another version on the service: {}", task.path);
    SyncTask met;
    met.kind = SyncTaskKind::Add;
    met.path = task.path;
    met.info = service.entry;
    met.info.filename = getFileName(task.path);
    SyncFileHandler::createTaskPlaceholder(met);
    return true;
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

bool SyncFileHandler::createPlaceholder(const SyncTask& task, int unpopulated, std::int64_t usn)
{
    return markPlaceholder(task, unpopulated, usn) != Mark::Changed;
}

void SyncFileHandler::applyTaskResult(const SyncTask& done, int unpopulated)
{
    if (!acceptSyncPath(done.path))
        return;
    SyncDataStore* store = SyncDataStore::getInstance();
    const SandboxObject before = done.kind == SyncTaskKind::Upload || done.kind == SyncTaskKind::ServerDelete
        ? SandboxObject()
        : rowBeforeRename(done);
    const SyncTask task = withRowsVersion(done, before);
    switch (task.kind) {
    case SyncTaskKind::Upload:
        applyUploadResult(task, 0);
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
    // The service's rename or move, or the user's move it confirmed: what waits to go up for
    // the item or below it follows it. (The user's rename is followed by the change handler.)
    if (!task.secondPath.empty())
        SyncFileChangeHandler::getInstance()->followNewPath(task.secondPath, task.path);
    if (!pathExists(task.path))
        return;
    if (isDirectory(task.path)) {
        createPlaceholder(task, unpopulated);
        return;
    }
    // A file that holds a change the service does not have keeps it under its new name: it is
    // neither marked in sync nor given the pushed size, and goes up from there. The user may
    // write to it between the look at its bytes and the mark (the service shows the new name
    // before its reply is here): the mark holds only while the file has the USN it had before
    // the look, and a file written since goes up too (its write's event may have been taken for
    // the mark's own).
    if (CloudFiles::getPlaceholderInfo(task.path)) {
        const std::int64_t usn = CloudFiles::fileUsn(task.path);
        if (holdsUnsentChange(task.path, before) || !markRenamedFile(task, before, unpopulated, usn))
            queueUpload(task.path);
        return;
    }
    // After the server's own rename or move a plain file at the new path is a copy holding a
    // change the server does not have yet: it goes up as the user's and is not marked here.
    if (task.kind != SyncTaskKind::Rename && task.kind != SyncTaskKind::Move)
        createPlaceholder(task, unpopulated);
}

UploadApplied SyncFileHandler::applyUploadResult(const SyncTask& task, std::int64_t usn)
{
    if (!acceptSyncPath(task.path))
        return UploadApplied::Done;
    const Mark mark = pathExists(task.path) ? markPlaceholder(task, 0, usn) : Mark::Made;
    if (mark == Mark::Changed)
        return UploadApplied::Changed;
    const bool written = SyncDataStore::getInstance()->insertFileRecord(task, 0);
    return mark == Mark::Made && written ? UploadApplied::Done : UploadApplied::NotWritten;
}

} // namespace qm
