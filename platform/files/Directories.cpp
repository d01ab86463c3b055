/*
 * Creates and removes folders for CreateDirectoryW and RemoveDirectoryW, mapping Linux errors to
 * the Windows codes these calls report.
 */
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FilePaths.h"
#include "platform/files/FileTimes.h"
#include "platform/files/ShareModes.h"
#include "platform/files/StoredAttributes.h"

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES)
{
    std::string linuxPath;
    if (!standin::resolveFilePath(pathName, linuxPath))
        return FALSE;
    // The mode 0777 is reduced by the process umask.
    if (::mkdir(linuxPath.c_str(), 0777) != 0) {
        // mkdir's ENOENT always means a missing folder on the way.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : standin::win32ErrorFromErrno(errno));
        // ENOTDIR means a part of the path on the way is not a folder, which is also reported as
        // ERROR_PATH_NOT_FOUND.
        if (errno == ENOTDIR)
            SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Without a birth time from the file system, the current time is stored as the folder's
    // creation time.
    if (!standin::hasBirthTime(linuxPath)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        standin::storeCreationTime(linuxPath, standin::fileTimeFromUnix(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)));
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    std::string linuxPath;
    struct stat st {};
    if (!standin::resolveExistingPath(pathName, linuxPath, st))
        return FALSE;
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder is removed itself; its target stays.
        struct stat target {};
        // stat follows the link, so a dangling link, or one leading to a non-folder, gives
        // ERROR_DIRECTORY.
        if (::stat(linuxPath.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
        if (::unlink(linuxPath.c_str()) != 0) {
            standin::setLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    const int held = standin::reserveForDelete(linuxPath.c_str());
    if (held == -2)
        return FALSE;
    const bool removed = ::rmdir(linuxPath.c_str()) == 0;
    const int err = errno;
    if (held >= 0)
        ::close(held);
    if (!removed) {
        // POSIX lets rmdir report a non-empty folder as either EEXIST or ENOTEMPTY, so both are
        // mapped as ENOTEMPTY.
        standin::setLastErrorFromErrno(err == EEXIST ? ENOTEMPTY : err);
        return FALSE;
    }
    return TRUE;
}
