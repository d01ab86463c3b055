#include "Corvane/src/syncfile/BothSidesFacts.h"

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/DownloadDigest.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

// Whether the file holds exactly the entry's bytes (its size and content tag); never for an
// unknown tag. The size is compared first, so most files are never read.
bool holdsBytesOf(const std::string& path, const fileInfo_t& entry)
{
    const std::string tag = md5OfTag(entry.etag);
    return entry.type == 0 && !tag.empty() && getFileSize(path) == entry.size && getFileMd5(path) == tag;
}

// Whether the row of the item `id` stands at another path than `path` (the item was renamed or
// moved here by the user, and the service still holds it at the row's path).
bool rowElsewhere(std::int64_t id, const std::string& path)
{
    std::string holder;
    return SyncDataStore::getInstance()->idHeldElsewhere(id, path, holder);
}

} // namespace

DiskFacts diskFactsAt(const std::string& path, const SandboxObject& row, const fileInfo_t* entry)
{
    DiskFacts disk;
    disk.leftByUser = UnsentMoves::awayFrom(path).has_value();
    disk.exists = pathExists(path);
    if (!disk.exists)
        return disk;
    disk.folder = isDirectory(path);
    disk.placeholderId = SyncFileHandler::getPlaceholderFileId(path);
    disk.inSync = CloudFiles::isInSyncPlaceholder(path);
    disk.dehydrated = !disk.folder && CloudFiles::isDehydrated(path);
    disk.movedHere = disk.placeholderId > 0 && disk.placeholderId != row.id && rowElsewhere(disk.placeholderId, path);
    if (disk.folder || disk.dehydrated)
        return disk;
    disk.unsentChange = holdsUnsentChange(path, row);
    // An in-sync file of the row's version holds the entry's bytes without a read.
    if (entry != nullptr && !(disk.inSync && versionOf(row, *entry) == Version::Same))
        disk.holdsEntryBytes = holdsBytesOf(path, *entry);
    return disk;
}

bool holdsUnsentChange(const std::string& path, const SandboxObject& row)
{
    // A dehydrated file holds no bytes of its own.
    if (!pathExists(path) || isDirectory(path) || isLink(path) || CloudFiles::isDehydrated(path))
        return false;
    if (CloudFiles::isInSyncPlaceholder(path))
        return false;
    if (row.id == -1 || getFileSize(path) != row.size)
        return true;
    // A mark lost by a move alone leaves the bytes the row names; a write time to the second
    // cannot tell an edit of the same size in that second, the content tag can.
    if (!row.hash.empty())
        return getFileMd5(path) != row.hash;
    return getModificationTimeText(path) != row.mtime;
}

fileInfo_t rowsVersion(const SandboxObject& row, fileInfo_t info)
{
    info.type = static_cast<std::int32_t>(row.dir);
    info.etag = row.hash;
    info.createAt = row.ctime;
    info.updateAt = row.mtime;
    info.size = row.size;
    return info;
}

} // namespace qm
