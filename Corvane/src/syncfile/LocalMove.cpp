// Carrying out the server's move of an item locally. Within one drive it is a rename; to
// another drive the tree is made again at the new place: folders and dehydrated files as
// placeholders with their cloud identities, hydrated files as copies, then the old tree goes.
// A file whose new place is taken stays where it is.
#include <algorithm>
#include <cctype>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// "C:" of "C:\a" and of "\\?\C:\a", upper-cased; empty when the path has no drive letter.
std::string driveOf(const std::string& path)
{
    const std::string plain = stripLongPathPrefix(path);
    if (plain.size() < 2 || plain[1] != ':' || !std::isalpha(static_cast<unsigned char>(plain[0])))
        return {};
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(plain[0])))) + ":";
}

size_t componentCount(const std::string& path)
{
    return static_cast<size_t>(std::count(path.begin(), path.end(), '\\'));
}

struct MovedTree {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

void walkTree(const std::string& folder, MovedTree& tree)
{
    for (const std::string& path : folderEntries(folder)) {
        if (skipLink(path))
            continue;
        if (isDirectory(path)) {
            tree.folders.push_back(path);
            walkTree(path, tree);
        } else {
            tree.files.push_back(path);
        }
    }
}

MovedTree collectTree(const std::string& oldPath)
{
    MovedTree tree;
    if (!isDirectory(oldPath)) {
        tree.files.push_back(oldPath);
        return tree;
    }
    tree.folders.push_back(oldPath);
    walkTree(oldPath, tree);
    std::stable_sort(tree.folders.begin(), tree.folders.end(), [](const std::string& a, const std::string& b) {
        return componentCount(a) < componentCount(b);
    });
    return tree;
}

std::string movedPath(const std::string& path, const SyncTask& move)
{
    std::string moved = path;
    moved.replace(moved.find(move.secondPath), move.secondPath.size(), move.path);
    return moved;
}

SyncTask itemTask(int kind, const std::string& oldPath, const std::string& newPath, int type)
{
    SyncTask task;
    task.kind = kind;
    task.path = newPath;
    task.info.fileId = SyncFileHandler::getPlaceholderFileId(oldPath);
    task.info.filename = getFileName(newPath);
    task.info.type = type;
    return task;
}

// A dehydrated file is made again without data, unless another item stands at its new path:
// that may be the user's own file, which is never made someone else's placeholder.
bool remakePlaceholder(const std::string& oldFile, const SyncTask& task)
{
    const std::int64_t standing = SyncFileHandler::getPlaceholderFileId(task.path);
    if (pathExists(task.path) && (standing != task.info.fileId || !CloudFiles::isInSyncPlaceholder(task.path))) {
        spdlog::error("Failed to move file, another item is at the new path: {} -> {}", oldFile, task.path);
        return false;
    }
    SyncFileHandler::createTaskPlaceholder(task);
    return true;
}

// A hydrated file is copied. Only the server's copy (an in-sync placeholder) is marked in sync
// at once; a file with a change the server does not have yet is uploaded from its new place.
bool copyFile(const std::string& oldFile, const SyncTask& task)
{
    const bool serverCopy = CloudFiles::isInSyncPlaceholder(oldFile);
    if (!SyncFileHandler::copyLocalFile(oldFile, task.path))
        return false;
    if (serverCopy) {
        SyncFileHandler::applyTaskResult(task, 0);
        return true;
    }
    // The file's row goes with it before its upload is queued: the upload weighs the edit against
    // the version that row names.
    SyncTask rows = task;
    rows.secondPath = oldFile;
    SyncDataStore::getInstance()->moveFileData(rows);
    SyncTaskQueue::push(task);
    return true;
}

// The file again at its new path; false when it stays at the old one (then in the failed list).
bool moveFile(const std::string& oldFile, const SyncTask& move)
{
    SyncTask task = itemTask(SyncTaskKind::Upload, oldFile, movedPath(oldFile, move), 0);
    task.info.size = getFileSize(oldFile);
    task.info.createAt = getCreationTimeText(oldFile);
    task.info.updateAt = getModificationTimeText(oldFile);
    if (isSparseFile(oldFile) ? remakePlaceholder(oldFile, task) : copyFile(oldFile, task))
        return true;
    task.kind = SyncTaskKind::Move;
    task.secondPath = oldFile;
    task.markFailed();
    return false;
}

// False when the moved item is a file that stayed at its old place.
bool moveAcrossDrives(const SyncTask& move)
{
    MovedTree tree = collectTree(move.secondPath);
    for (const std::string& folder : tree.folders)
        SyncFileHandler::createTaskPlaceholder(itemTask(0, folder, movedPath(folder, move), 1));
    std::vector<std::string> moved;
    for (const std::string& file : tree.files) {
        if (moveFile(file, move))
            moved.push_back(file);
    }
    // Each row goes before its item: a kill in between leaves an item without a row (uploaded
    // again), never a row without its item (which would read as the user's deletion).
    SyncDataStore* store = SyncDataStore::getInstance();
    for (const std::string& file : moved) {
        if (store->deleteFileRecord(file, 0))
            SyncFileHandler::deleteLocalFile(file);
    }
    for (auto it = tree.folders.rbegin(); it != tree.folders.rend(); ++it) {
        if (folderEntries(*it).empty() && store->deleteFileRecord(*it, 1))
            SyncFileHandler::deleteLocalFile(*it);
    }
    return !tree.folders.empty() || !moved.empty();
}

} // namespace

bool SyncFileHandler::moveLocal(const SyncTask& task)
{
    if (!acceptRootPath(task.secondPath) || !acceptRootPath(task.path))
        return false;
    const std::string drive = driveOf(task.secondPath);
    if (drive == driveOf(task.path))
        return renameLocal(task.secondPath, task.path);
    if (!pathExists(task.secondPath)) {
        spdlog::error("Failed to move file:");
        return false;
    }
    const OwnChange own(OwnChangeKind::Move, task.path, task.secondPath, getPlaceholderFileId(task.secondPath));
    if (!moveAcrossDrives(task))
        return false;
    spdlog::info("move file successfylly. {}", task.path);
    return true;
}

} // namespace qm
