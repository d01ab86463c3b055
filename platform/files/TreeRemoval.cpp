/*
 * Removes a tree depth first through descriptors. removeTree resolves the Windows path, opens the
 * parent folder and hands the last name to Walk::removeEntry. removeEntry opens the name as a
 * folder without following links: a non-folder goes to removeFile, and a folder is emptied through
 * emptyFolder and then removed with AT_REMOVEDIR. Each failure is reported through the callback
 * and makes the result false, but the walk goes on with the sibling entries.
 */
#include "platform/files/TreeRemoval.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FilePaths.h"
#include "platform/files/FileTypes.h"
#include "platform/files/ShareModes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

struct Walk {
    // A reference to the caller's callback, valid only during removeTree's call.
    const RemovalFailure& onFailure;

    bool failed(const std::wstring& path, bool folder, DWORD error) const
    {
        if (onFailure)
            onFailure(path, folder, error);
        return false;
    }

    bool removeEntry(int folderFd, const std::string& name, const std::wstring& path) const;
    bool removeFile(int folderFd, const std::string& name, const std::wstring& path) const;
    bool emptyFolder(int fd, const std::wstring& path) const;
};

bool isDriveFolder(const std::string& linuxPath)
{
    for (const auto& [letter, folder] : driveTable())
        if (folder == linuxPath)
            return true;
    return false;
}

bool Walk::removeFile(int folderFd, const std::string& name, const std::wstring& path) const
{
    const int held = reserveForDeleteAt(folderFd, name.c_str());
    if (held == -2)
        return failed(path, false, ERROR_SHARING_VIOLATION);
    // Read-only is judged from the stored attribute on the held descriptor; with -1 (a link or an
    // unreadable item) there is no check and the unlink goes ahead.
    const bool readOnly = held >= 0 && (storedAttributes(held) & FILE_ATTRIBUTE_READONLY);
    const int err = readOnly ? EACCES : (::unlinkat(folderFd, name.c_str(), 0) == 0 ? 0 : errno);
    if (held >= 0)
        ::close(held);
    // ENOENT means the item went away first, which still leaves the path empty.
    if (err == 0 || err == ENOENT)
        return true;
    return failed(path, false, win32ErrorFromErrno(err));
}

bool Walk::emptyFolder(int fd, const std::wstring& path) const
{
    bool emptied = true;
    const std::wstring folder = !path.empty() && path.back() == L'\\' ? path : path + L"\\";
    for (const std::string& name : entryNamesAt(fd))
        emptied = removeEntry(fd, name, folder + utf8ToUtf16(name)) && emptied;
    return emptied;
}

bool Walk::removeEntry(int folderFd, const std::string& name, const std::wstring& path) const
{
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (errno == ENOTDIR || errno == ELOOP)
            return removeFile(folderFd, name, path); // a file or a link, never followed
        // A folder that cannot be listed may still be empty: its removal tells.
    } else {
        // Its result is ignored: an entry left behind surfaces as ENOTEMPTY from the removal
        // below, reported as ERROR_DIR_NOT_EMPTY.
        emptyFolder(fd, path);
        ::close(fd);
    }
    if (::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT)
        return true;
    return failed(path, true, errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : win32ErrorFromErrno(errno));
}

} // namespace

bool removeTree(const std::wstring& path, const RemovalFailure& onFailure)
{
    const Walk walk{onFailure};
    std::string linuxPath;
    if (!resolveFilePath(path.c_str(), linuxPath))
        return walk.failed(path, false, GetLastError());
    if (isDriveFolder(linuxPath)) {
        // A drive's own folder is emptied but stays, as a volume's root does.
        const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            walk.emptyFolder(fd, path);
            ::close(fd);
        }
        // Reported as a failure even when emptying succeeded, since the root itself stays.
        return walk.failed(path, true, ERROR_ACCESS_DENIED);
    }
    // For "/a/b" the name is "b"; a path without a slash yields the whole path, since npos + 1 is
    // 0.
    const std::string name = linuxPath.substr(linuxPath.find_last_of('/') + 1);
    const std::string parent = linuxParent(linuxPath);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing parent means nothing is at the path, which counts as success.
    if (parentFd < 0)
        return errno == ENOENT || walk.failed(path, true, win32ErrorFromErrno(errno));
    const bool removed = walk.removeEntry(parentFd, name, path);
    ::close(parentFd);
    return removed;
}

std::vector<std::string> entryNamesAt(int fd)
{
    std::vector<std::string> names;
    // closedir closes the descriptor that fdopendir took, so listing a duplicate keeps the
    // caller's fd open.
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace standin
