/*
 * Deletes and renames items for DeleteFileW and MoveFileExW. Before a regular file is removed or
 * replaced, reserveForDelete is asked for it. A result of -2 stops the call, -1 means nothing is
 * held, and a descriptor of zero or more is held until the unlink or rename is done and then
 * released. Folders and files with a stored READONLY attribute are refused as targets of a delete
 * or replace.
 */
#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/MoveAcrossDevices.h"
#include "platform/files/MoveObserver.h"
#include "platform/files/FilePaths.h"
#include "platform/files/ShareModes.h"
#include "platform/files/StoredAttributes.h"

namespace {

bool isReadOnlyFile(const std::string& linuxPath, const struct stat& st)
{
    return S_ISREG(st.st_mode) && (standin::storedAttributes(linuxPath) & FILE_ATTRIBUTE_READONLY);
}

void release(int held)
{
    if (held >= 0)
        ::close(held);
}

// Renames without replacing; EEXIST when the target is there.
int renameNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the check and the rename one step. When the kernel or file system
    // does not support it (EINVAL, ENOSYS), the code falls back to an lstat of the target followed
    // by a plain rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0)
        return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

BOOL DeleteFileW(LPCWSTR fileName)
{
    std::string linuxPath;
    struct stat st {};
    if (!standin::resolveExistingPath(fileName, linuxPath, st))
        return FALSE;
    if (S_ISDIR(st.st_mode) || isReadOnlyFile(linuxPath, st)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const int held = S_ISREG(st.st_mode) ? standin::reserveForDelete(linuxPath.c_str()) : -1;
    if (held == -2)
        return FALSE;
    const bool removed = ::unlink(linuxPath.c_str()) == 0;
    // errno is saved before release, since close may overwrite it.
    const int err = errno;
    release(held);
    if (!removed) {
        standin::setLastErrorForPath(err, linuxPath);
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    std::string from;
    std::string to;
    if (!standin::resolveFilePath(existingFileName, from) || !standin::resolveFilePath(newFileName, to))
        return FALSE;
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) {
        standin::setLastErrorForPath(errno, from);
        return FALSE;
    }
    const int heldSource = S_ISREG(source.st_mode) ? standin::reserveForDelete(from.c_str()) : -1;
    if (heldSource == -2)
        return FALSE;

    int err = 0;
    int heldTarget = -1;
    struct stat target {};
    // Without MOVEFILE_REPLACE_EXISTING, an existing target ends in ERROR_ALREADY_EXISTS. With it,
    // a folder or read-only file as target gives EACCES, and a regular target is reserved like the
    // source.
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        err = renameNoReplace(from, to);
    } else if (::lstat(to.c_str(), &target) == 0 && (S_ISDIR(target.st_mode) || isReadOnlyFile(to, target))) {
        err = EACCES;
    } else if ((heldTarget = S_ISREG(target.st_mode) ? standin::reserveForDelete(to.c_str()) : -1) == -2) {
        release(heldSource);
        return FALSE;
    } else {
        err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    // EXDEV means source and target lie on different devices; with MOVEFILE_COPY_ALLOWED a regular
    // file is then moved by copying.
    if (err == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(source.st_mode))
        err = standin::moveByCopy(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
    release(heldTarget);
    release(heldSource);
    if (err != 0) {
        if (err == EEXIST)
            SetLastError(ERROR_ALREADY_EXISTS);
        else
            standin::setLastErrorForPath(err, err == ENOENT ? to : from);
        return FALSE;
    }
    standin::notifyMoved(from, newFileName);
    return TRUE;
}
