#include "Corvane/src/offline/LeftOpenChanges.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/journal/JournalPosition.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

bool isServersItem(const std::string& path, std::int64_t fileId)
{
    return fileId != 0 && pathExists(path) && SyncFileHandler::getPlaceholderFileId(path) == fileId;
}

bool isSyncFolder(const std::string& path)
{
    return normalPath(getParentPath(path)) == normalPath(SyncDataStore::getInstance()->getCachePath());
}

// Finished as the service's delete is carried out: a file with a change of the user's (not in
// sync) stays; a folder keeps such files (also ones saved into it while the program was
// stopped), and a sync folder keeps them as plain files.
void finishDelete(const OwnChangeRow& row)
{
    if (!isServersItem(row.path, row.fileId) || !acceptRootPath(row.path))
        return;
    const bool folder = isDirectory(row.path);
    if (!folder && !CloudFiles::isInSyncPlaceholder(row.path))
        return;
    spdlog::info("Finishing the delete a stop cut short: {}", row.path);
    const OwnChange own(OwnChangeKind::Delete, row.path, row.fileId);
    SyncDataStore* store = SyncDataStore::getInstance();
    if (folder && isSyncFolder(row.path)) {
        if (store->dropSandboxTables(row.path))
            SyncFileHandler::deleteSyncFolderForServer(row.path);
    } else if (store->deleteFileRecord(row.path, folder ? 1 : 0)) {
        SyncFileHandler::deleteForServer(row.path);
    }
}

void removePartialCopies(const std::string& folder)
{
    const std::string suffix = kPartialCopySuffix;
    for (const std::string& path : folderEntries(folder)) {
        if (isDirectory(path)) {
            if (!isLink(path))
                removePartialCopies(path);
            continue;
        }
        if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
            std::string error;
            if (!removeItem(path, error))
                spdlog::error("Partial copy not removed: {} {}", path, error);
        }
    }
}

// A copy cut short lies beside its target under a temporary name (whose removal is never sent).
void undoPartialCopies(const OwnChangeRow& row)
{
    if (!acceptRootPath(row.path))
        return;
    if (isDirectory(row.path))
        removePartialCopies(row.path);
    std::string error;
    if (pathExists(partialCopyPath(row.path)) && !removeItem(partialCopyPath(row.path), error))
        spdlog::error("Partial copy not removed: {} {}", row.path, error);
}

// The newer version's metadata may be on the old bytes: they go, the next read fetches.
void finishDehydrate(const OwnChangeRow& row)
{
    if (!isServersItem(row.path, row.fileId) || isDirectory(row.path) || isSparseFile(row.path) ||
        !CloudFiles::isInSyncPlaceholder(row.path) || !acceptRootPath(row.path))
        return;
    spdlog::info("Finishing the dehydration a stop cut short: {}", row.path);
    const OwnChange own(OwnChangeKind::Dehydrate, row.path, row.fileId);
    CloudFiles::dehydratePlaceholder(row.path);
}

void finishRow(const OwnChangeRow& row)
{
    if (row.kind == "delete")
        finishDelete(row);
    else if (row.kind == "rename" || row.kind == "move")
        undoPartialCopies(row);
    else if (row.kind == "dehydrate")
        finishDehydrate(row);
}

bool isRemovalRow(const OwnChangeRow& row)
{
    return row.kind == "delete" || row.kind == "rename" || row.kind == "move";
}

} // namespace

void finishLeftOpenChanges()
{
    // Each row is finished before its change is taken up, which records a change of its own: a
    // stop in between leaves that one open, never this one to be taken up again and again.
    for (const OwnChangeRow& row : OwnChangeTable::leftOpen(OwnChangeTable::run())) {
        const bool removal = isRemovalRow(row);
        const char drive = row.path.size() > 1 && row.path[1] == ':' ? row.path[0] : 0;
        OwnChangeTable::finish({row.seq, row.seq}, removal, removal && drive != 0 ? journalNextUsn(drive) : 0);
        finishRow(row);
    }
}

} // namespace qm
