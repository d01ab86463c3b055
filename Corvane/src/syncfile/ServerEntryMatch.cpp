#include "Corvane/src/syncfile/ServerEntryMatch.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"

namespace qm {

bool holdsServerEntry(const SyncTask& task, const SandboxObject& row)
{
    if (isDirectory(task.path) || CloudFiles::isInSyncPlaceholder(task.path))
        return true;
    // A placeholder out of sync was changed since it was marked; a plain file has no such
    // record and is compared by what its row or the entry stores.
    const std::string written = getModificationTimeText(task.path);
    if (!CloudFiles::getPlaceholderInfo(task.path) && getFileSize(task.path) == task.info.size && !written.empty() &&
        (written == row.mtime || written == task.info.updateAt))
        return true;
    spdlog::info("The local file differs from the server's entry and stays not in sync. {}", task.path);
    return false;
}

bool holdsUnsentChange(const std::string& path, const SandboxObject& row)
{
    // A dehydrated file holds no bytes of its own.
    if (!pathExists(path) || isDirectory(path) || isLink(path) || CloudFiles::isDehydrated(path))
        return false;
    if (CloudFiles::isInSyncPlaceholder(path))
        return false;
    // A mark lost by a move alone leaves the size and write time the row stores.
    return row.id == -1 || getFileSize(path) != row.size || getModificationTimeText(path) != row.mtime;
}

bool isNewerServerVersion(const fileInfo_t& entry, const SandboxObject& row)
{
    if (row.id != entry.fileId || entry.type != 0)
        return false;
    return row.size != entry.size || (!row.hash.empty() && !entry.etag.empty() && row.hash != entry.etag);
}

} // namespace qm
