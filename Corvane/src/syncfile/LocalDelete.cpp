// Deleting local items for the server: read-only items are made writable first, and each
// delete is recorded as the engine's own change before it begins.
#include <QFile>
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/syncfile/LocalItems.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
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

// Removes the folder and everything in it, deepest first; the number of items removed.
std::uint64_t removeAll(const std::string& folder, std::string& error)
{
    std::uint64_t removed = 0;
    for (const std::string& path : folderEntries(folder)) {
        if (!error.empty())
            break;
        // A link is removed itself, never entered.
        if (!isDirectory(path) || isLink(path))
            removed += removeItem(path, error) ? 1 : 0;
        else
            removed += removeAll(path, error);
    }
    if (error.empty() && removeItem(folder, error))
        ++removed;
    return removed;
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
    if (!acceptRootPath(folder) || !isDirectory(folder))
        return false;
    const OwnChange own(OwnChangeKind::Delete, folder, getPlaceholderFileId(folder));
    if (isLink(folder))
        return removeWritable(folder, true);
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        for (const std::string& path : folderEntries(current)) {
            setWritable(path);
            if (isDirectory(path) && !isLink(path))
                pending.push_back(path);
        }
    }
    setWritable(folder);
    std::string error;
    const std::uint64_t removed = removeAll(folder, error);
    if (!error.empty()) {
        spdlog::error("delete file failed.{}", error);
        return false;
    }
    if (removed == 0) {
        spdlog::error("delete file failed.");
        return false;
    }
    spdlog::info("delete file successfylly");
    return true;
}

bool SyncFileHandler::deleteLocalFile(const std::string& path)
{
    if (!acceptRootPath(path))
        return false;
    return !pathExists(path) || removeWritable(path, false);
}

} // namespace qm
