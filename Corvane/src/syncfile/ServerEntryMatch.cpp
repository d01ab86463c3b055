#include "Corvane/src/syncfile/ServerEntryMatch.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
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

} // namespace qm
