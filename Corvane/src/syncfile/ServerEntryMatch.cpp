#include "Corvane/src/syncfile/ServerEntryMatch.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {

namespace {

// Whether the file holds exactly the bytes of that size and content tag (an MD5 in hex); never
// for an unknown tag.
bool holdsBytesOf(const std::string& path, std::int64_t size, const std::string& tag)
{
    return !tag.empty() && getFileSize(path) == size && getFileMd5(path) == tag;
}

bool notInSync(const std::string& path)
{
    spdlog::info("The local file differs from the server's entry and stays not in sync. {}", path);
    return false;
}

} // namespace

bool holdsServerEntry(const SyncTask& task, const SandboxObject& row, bool byContentOnly)
{
    if (isDirectory(task.path) || CloudFiles::isInSyncPlaceholder(task.path))
        return true;
    // A placeholder out of sync was changed since it was marked; a plain file has no such
    // record and is compared by its bytes, or (unless only they may tell) by what its row or the
    // entry stores.
    if (CloudFiles::getPlaceholderInfo(task.path))
        return notInSync(task.path);
    if (holdsBytesOf(task.path, task.info.size, task.info.etag))
        return true;
    const std::string written = getModificationTimeText(task.path);
    if (!byContentOnly && getFileSize(task.path) == task.info.size && !written.empty() &&
        (written == row.mtime || written == task.info.updateAt))
        return true;
    return notInSync(task.path);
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

bool meetsOtherItem(const SyncTask& task, const SandboxObject& row)
{
    if (task.info.type != 0 || row.id == task.info.fileId ||
        SyncFileHandler::getPlaceholderFileId(task.path) == task.info.fileId || !holdsUnsentChange(task.path, row))
        return false;
    return !holdsBytesOf(task.path, task.info.size, task.info.etag);
}

bool isNewerServerVersion(const fileInfo_t& entry, const SandboxObject& row)
{
    if (row.id != entry.fileId || entry.type != 0)
        return false;
    return row.size != entry.size || (!row.hash.empty() && !entry.etag.empty() && row.hash != entry.etag);
}

} // namespace qm
