#include "Corvane/src/syncfile/KeptChanges.h"

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {

std::string conflictCopyName(const std::string& fileName, const QDateTime& at)
{
    // A leading dot starts a name, not an extension.
    const std::string::size_type dot = fileName.rfind('.');
    const std::string::size_type split = dot == std::string::npos || dot == 0 ? fileName.size() : dot;
    return fileName.substr(0, split) + " (冲突副本 " + at.toString("yyyy-MM-dd HHmmss").toStdString() + ")"
        + fileName.substr(split);
}

bool keepAsNewItem(const std::string& path)
{
    bool dropped = true;
    if (CloudFiles::getPlaceholderInfo(path)) {
        const OwnChange own(OwnChangeKind::Convert, path, SyncFileHandler::getPlaceholderFileId(path));
        dropped = SUCCEEDED(CloudFiles::revertPlaceholder(path));
    }
    spdlog::info("The local item holds a change the service does not have and goes up as a new item. {}", path);
    // Even with its old identity left, the upload's reply gives the item its own.
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    SyncTaskQueue::push(task);
    return dropped;
}

std::string keepConflictCopy(const std::string& path)
{
    const std::string::size_type slash = path.rfind('\\');
    const std::string copy =
        path.substr(0, slash + 1) + conflictCopyName(path.substr(slash + 1), QDateTime::currentDateTime());
    if (!SyncFileHandler::renameLocal(path, copy)) {
        spdlog::error("The conflict copy could not be made, the file stays at its path: {}", path);
        return {};
    }
    keepAsNewItem(copy);
    spdlog::info("Both sides changed the file: the service's version takes the path, the local one is kept as {}",
                 copy);
    return copy;
}

} // namespace qm
