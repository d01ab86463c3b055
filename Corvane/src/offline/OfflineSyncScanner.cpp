#include "Corvane/src/offline/OfflineSyncScanner.h"

#include <spdlog/spdlog.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/KeptConnection.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/UsnJournalReader.h"
#include "Corvane/src/offline/LeftOpenChanges.h"
#include "Corvane/src/syncfile/MissingSyncFolders.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadsToSend.h"

namespace {

constexpr int kNotSupportedIcon = 103;

bool isDotEntry(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

void OfflineSyncScanner::run(const std::string& root, const Listing& listing)
{
    spdlog::info("开始离线同步");
    const bool read = readChanges(root);
    // Nothing is uploaded or deleted before the listing has said what the service holds.
    if (listing && !offlineSyncQuit.load())
        listing(held, [this] { uploadNewItems(); });
    else if (!listing)
        uploadNewItems();
    if (!read)
        return;
    sendDeletions();
    spdlog::info("离线同步完成");
}

bool OfflineSyncScanner::readChanges(const std::string& root)
{
    qm::db::Connection db(qm::db::keptDatabase());
    if (!db || sqlite3_errcode(db.get()) != SQLITE_OK) {
        spdlog::error("open sql failed.");
        return false;
    }
    // What a kill cut short is taken up before the journal and the disk are read.
    qm::finishLeftOpenChanges();
    UsnJournalReader::getInstance()->setRootPath(root);
    rootPath = root;
    connection = db.get();
    for (auto& entry : DirIterator(root)) {
        if (isDotEntry(entry.name()))
            continue;
        if (offlineSyncQuit.load())
            break;
        syncFolder = syncFolderOfEntry(entry.path());
        // A custom sync folder whose folder is gone is not read: nothing of it is taken for deleted.
        if (qm::MissingSyncFolders::isMissing(syncFolder))
            continue;
        ChangedItems changed;
        scanFolder(syncFolder, newFound, changed);
        if (!changed.empty())
            syncChangedFiles(db.get(), changed);
        syncDeletedFiles(db.get(), syncFolder);
    }
    connection = nullptr;
    return true;
}

void OfflineSyncScanner::scanFolder(const std::string& folder, NewItems& newItems, ChangedItems& changed)
{
    for (auto& entry : DirIterator(folder)) {
        if (isDotEntry(entry.name()))
            continue;
        if (offlineSyncQuit.load())
            return;
        const std::string path = entry.path();
        if (qm::skipLink(path, entry.attributes()))
            continue;
        const CloudFiles::PlaceholderInfo info = CloudFiles::getPlaceholderInfo(path);
        const std::int64_t id = qm::SyncFileHandler::getPlaceholderFileId(path);
        if (isTemporaryFile(path) && id == 0) {
            CloudFiles::markNotSupported(path, 0, "不支持同步到云", kNotSupportedIcon);
            continue;
        }
        if (id == 0)
            newItems.push_back(path);
        else if (info && info->InSyncState == CF_IN_SYNC_STATE_NOT_IN_SYNC)
            changed[id] = path;
        // Moves and renames go before any new item: one saved into a renamed folder goes up there.
        if (changed.size() >= kOfflineBatch) {
            syncChangedFiles(connection, changed);
            changed.clear();
        }
        if (isDirectory(path))
            scanFolder(path, newItems, changed);
    }
}

void OfflineSyncScanner::uploadNewFiles(const NewItems& newItems)
{
    for (const std::string& path : newItems) {
        SyncTask task;
        task.kind = SyncTaskKind::Upload;
        task.path = path;
        // The reply updates the placeholder and its row; its code is not needed here.
        int code = 0;
        qm::sendUpload(&code, task);
        if (offlineSyncQuit.load())
            return;
    }
}

void OfflineSyncScanner::uploadNewItems()
{
    NewItems still;
    for (const std::string& path : newFound)
        if (qm::SyncFileHandler::getPlaceholderFileId(path) == 0 && pathExists(path))
            still.push_back(path);
    newFound.clear();
    uploadNewFiles(still);
}
