#include "Corvane/src/syncfile/KeptChanges.h"

#include <mutex>
#include <set>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// The names tried for one conflict copy before it is given up.
constexpr int kCopyNames = 1000;

// The files whose conflict copy could not be made in this run (normal form); the next listing
// finds the conflict again.
struct WaitingFiles {
    std::mutex mutex;
    std::set<std::string> paths;
};

WaitingFiles& waitingFiles()
{
    static WaitingFiles* const files = new WaitingFiles();
    return *files;
}

void setWaiting(const std::string& path, bool waiting)
{
    WaitingFiles& files = waitingFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    if (waiting)
        files.paths.insert(normalPath(path));
    else
        files.paths.erase(normalPath(path));
}

// Moves the file to the first free conflict-copy name; the copy's path, or empty.
std::string moveToFreeCopyName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('\\');
    const std::string folder = path.substr(0, slash + 1);
    const std::string name = path.substr(slash + 1);
    const QDateTime now = QDateTime::currentDateTime();
    for (int number = 1; number <= kCopyNames; ++number) {
        const std::string copy = folder + conflictCopyName(name, now, number);
        if (pathExists(copy))
            continue;
        if (SyncFileHandler::renameLocal(path, copy))
            return copy;
        // Only a name another program took meanwhile is worth the next try.
        if (!pathExists(copy))
            break;
    }
    return {};
}

} // namespace

std::string conflictCopyName(const std::string& fileName, const QDateTime& at, int number)
{
    // A leading dot starts a name, not an extension.
    const std::string::size_type dot = fileName.rfind('.');
    const std::string::size_type split = dot == std::string::npos || dot == 0 ? fileName.size() : dot;
    const std::string counter = number > 1 ? " " + std::to_string(number) : std::string();
    return fileName.substr(0, split) + " (冲突副本 " + at.toString("yyyy-MM-dd HHmmss").toStdString() + ")" +
           counter + fileName.substr(split);
}

bool dropCloudIdentity(const std::string& path)
{
    if (!CloudFiles::getPlaceholderInfo(path))
        return true;
    const OwnChange own(OwnChangeKind::Convert, path, SyncFileHandler::getPlaceholderFileId(path));
    if (SUCCEEDED(CloudFiles::revertPlaceholder(path)))
        return true;
    spdlog::error("The item could not be made a plain item: {}", path);
    return false;
}

bool keepAsNewItem(const std::string& path)
{
    const bool dropped = dropCloudIdentity(path);
    spdlog::info("The local item holds a change the service does not have and goes up as a new item. {}", path);
    // Even with its old identity left, the upload's reply gives the item its own.
    SyncTaskQueue::pushUpload(path);
    return dropped;
}

std::string keepConflictCopy(const std::string& path, bool asNewItem)
{
    const std::string copy = moveToFreeCopyName(path);
    setWaiting(path, copy.empty());
    if (copy.empty()) {
        spdlog::error("The conflict copy could not be made, the file stays at its path: {}", path);
        return {};
    }
    if (asNewItem)
        keepAsNewItem(copy);
    spdlog::info("Both sides changed the file: the service's version takes {}, the local one is kept as {}", path,
                 copy);
    return copy;
}

bool waitsForConflictCopy(const std::string& path)
{
    WaitingFiles& files = waitingFiles();
    std::lock_guard<std::mutex> lock(files.mutex);
    if (files.paths.count(normalPath(path)) == 0)
        return false;
    spdlog::info("The file's conflict copy could not be made; it is not uploaded over the service's version. {}",
                 path);
    return true;
}

} // namespace qm
