// Deleting local items for the server: read-only items are made writable first, and each
// delete is recorded as the engine's own change before it begins.
#include <algorithm>

#include <QFile>
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "platform/paths/PathMapping.h"

namespace qm {
namespace {

// Clears the read-only attribute and adds the owner's write permission; nothing else changes.
bool makeWritable(const std::string& path, DWORD attributes)
{
    const std::wstring wide = utf8ToWide(toLongPath(path));
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    const QString linuxPath = QString::fromStdString(standin::toLinuxPath(wide));
    return QFile::setPermissions(linuxPath, QFile::permissions(linuxPath) | QFileDevice::WriteOwner);
}

// Removes a file or an empty folder after making it writable.
bool removeWritable(const std::string& path, bool withErrorText)
{
    if (!SyncFileHandler::setWritable(path))
        return false;
    std::string error;
    if (removeItem(path, error))
        return true;
    spdlog::error("delete file failed.{}", withErrorText ? error : std::string());
    return false;
}

// What a removal on the service's word leaves: the files holding a change the service does not
// have, and the folders above them (deepest first).
struct KeptItems {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::vector<std::string> moved; // of the files, those the user moved in (see keepMove)
};

// Where the service still holds the item the user moved to the path and whose move it has not
// taken: the row of the item's identity names another path, and nothing of that identity stands
// there any more. Empty for any other item.
std::string unsentMoveFrom(const std::string& path)
{
    const std::int64_t id = SyncFileHandler::getPlaceholderFileId(path);
    std::string holder;
    if (id <= 0 || !SyncDataStore::getInstance()->idHeldElsewhere(id, path, holder) ||
        SyncFileHandler::getPlaceholderFileId(holder) == id)
        return {};
    return holder;
}

// The user's own change stays where the service's delete meets it: bytes the service does not
// have, or a move the service has not taken yet.
bool keptFromDelete(const std::string& path)
{
    return holdsUnsentChange(path, SandboxObject()) || !unsentMoveFrom(path).empty();
}

// A file the user moved into a folder the service deleted goes on by its move (by its identity,
// into the folder made again on the service): as a new item it would leave the service's item at
// its old place, a second copy.
void keepMove(const std::string& path)
{
    const std::string from = unsentMoveFrom(path);
    spdlog::info("The service deleted the folder the user moved the item into: the item stays and is moved "
                 "there by its identity. {} -> {}",
                 from, path);
    SyncTask task;
    task.kind = SyncTaskKind::ServerMove;
    task.path = path;
    task.secondPath = from;
    SyncTaskQueue::push(task);
}

void keepFileIn(KeptItems& kept, const std::string& path)
{
    kept.files.push_back(path);
    if (!unsentMoveFrom(path).empty())
        kept.moved.push_back(path);
}

// Removes the folder and everything in it, deepest first; the number of items removed. With
// `kept`, a file holding an unsent change stays with the folders above it, listed there.
std::uint64_t removeAll(const std::string& folder, std::string& error, KeptItems* kept)
{
    std::uint64_t removed = 0;
    const std::size_t keptBefore = kept ? kept->files.size() : 0;
    for (const std::string& path : folderEntries(folder)) {
        if (!error.empty())
            break;
        // A link is removed itself, never entered.
        if (isDirectory(path) && !isLink(path))
            removed += removeAll(path, error, kept);
        else if (kept && keptFromDelete(path))
            keepFileIn(*kept, path);
        else
            removed += removeItem(path, error) ? 1 : 0;
    }
    if (kept && kept->files.size() != keptBefore)
        kept->folders.push_back(folder);
    else if (error.empty() && removeItem(folder, error))
        ++removed;
    return removed;
}

// The folder's tree is recorded as the engine's removal and made writable, then removed as
// removeAll does.
bool removeTree(const std::string& folder, KeptItems* kept)
{
    if (!acceptRootPath(folder) || !isDirectory(folder))
        return false;
    const OwnChange own(OwnChangeKind::Delete, folder, SyncFileHandler::getPlaceholderFileId(folder));
    if (isLink(folder))
        return removeWritable(folder, true);
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        for (const std::string& path : folderEntries(current)) {
            SyncFileHandler::setWritable(path);
            if (isDirectory(path) && !isLink(path))
                pending.push_back(path);
        }
    }
    SyncFileHandler::setWritable(folder);
    std::string error;
    const std::uint64_t removed = removeAll(folder, error, kept);
    if (!error.empty()) {
        spdlog::error("delete file failed.{}", error);
        return false;
    }
    if (removed == 0 && (!kept || kept->files.empty())) {
        spdlog::error("delete file failed.");
        return false;
    }
    spdlog::info("delete file successfylly");
    return true;
}

// The kept items lose their cloud identity and go up as new items, each folder before what it
// holds.
void keepAll(const KeptItems& kept)
{
    for (auto folder = kept.folders.rbegin(); folder != kept.folders.rend(); ++folder)
        keepAsNewItem(*folder);
    for (const std::string& file : kept.files) {
        if (std::find(kept.moved.begin(), kept.moved.end(), file) != kept.moved.end())
            keepMove(file);
        else
            keepAsNewItem(file);
    }
}

} // namespace

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> entries;
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        if (name != "." && name != "..")
            entries.push_back(folder + "\\" + name);
    }
    return entries;
}

bool removeItem(const std::string& path, std::string& error)
{
    const std::wstring wide = utf8ToWide(toLongPath(path));
    if (isDirectory(path) ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str()))
        return true;
    error = trim(lastErrorText(GetLastError()));
    return false;
}

bool SyncFileHandler::setWritable(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(utf8ToWide(toLongPath(path)).c_str());
    // A link has no read-only bit of its own; what it leads to is never changed through it.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    if (makeWritable(path, attributes))
        return true;
    spdlog::error("set file writable permissions failed.");
    return false;
}

bool SyncFileHandler::deleteLocal(const std::string& path)
{
    if (!acceptRootPath(path))
        return false;
    if (!pathExists(path))
        return true;
    if (isDirectory(path))
        return deleteTree(path);
    const OwnChange own(OwnChangeKind::Delete, path, getPlaceholderFileId(path));
    return removeWritable(path, true);
}

bool SyncFileHandler::deleteTree(const std::string& folder)
{
    return removeTree(folder, nullptr);
}

bool SyncFileHandler::deleteForServer(const std::string& path)
{
    if (!acceptRootPath(path))
        return false;
    if (!pathExists(path))
        return true;
    KeptItems kept;
    bool removed = true;
    if (isDirectory(path) && !isLink(path)) {
        removed = removeTree(path, &kept);
    } else if (keptFromDelete(path)) {
        kept.files.push_back(path);
    } else {
        const OwnChange own(OwnChangeKind::Delete, path, getPlaceholderFileId(path));
        removed = removeWritable(path, true);
    }
    keepAll(kept);
    return removed;
}

bool SyncFileHandler::deleteSyncFolderForServer(const std::string& root)
{
    if (!acceptRootPath(root))
        return false;
    if (!pathExists(root))
        return true;
    KeptItems kept;
    const bool removed = removeTree(root, &kept);
    if (kept.files.empty())
        return removed;
    for (const std::string& folder : kept.folders)
        dropCloudIdentity(folder);
    for (const std::string& file : kept.files)
        dropCloudIdentity(file);
    markUnsupportedItems();
    spdlog::warn("The service deleted the sync folder; {} files with changes it does not have stay there as plain "
                 "files and are no longer synced: {}",
                 kept.files.size(), root);
    emit SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError, QString::fromStdString(root));
    return removed;
}

bool SyncFileHandler::deleteLocalFile(const std::string& path)
{
    if (!acceptRootPath(path))
        return false;
    return !pathExists(path) || removeWritable(path, false);
}

} // namespace qm
