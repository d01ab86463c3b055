/*
 * Implements CreateFileW on Linux paths. Pipe and volume names go to their own openers; any other
 * name is resolved to a Linux path, examined, and sent to the opener for a link, a folder, an
 * existing file or a new file. The folder, file and new-file openers all end in finish. It
 * reserves the share mode through a lock descriptor, truncates when asked, wraps the descriptor in
 * a FileObject, registers a handle and sets a last error that tells whether the item already
 * existed.
 */
#include <cerrno>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FileObject.h"
#include "platform/files/FilePaths.h"
#include "platform/files/FileTimes.h"
#include "platform/files/ShareModes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/journal/VolumeObject.h"
#include "platform/pipes/NamedPipes.h"

namespace {

using standin::FileObject;

// One open's inputs after checking. linuxPath is filled by resolveFilePath and share keeps only
// the three share bits; the other fields are the caller's values unchanged.
struct OpenRequest {
    std::string linuxPath;
    DWORD access;
    DWORD share;
    DWORD disposition;
    DWORD flags;
};

HANDLE fail(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

HANDLE failErrno(int err, const std::string& linuxPath)
{
    standin::setLastErrorForPath(err, linuxPath);
    return INVALID_HANDLE_VALUE;
}

// Maps the read and write uses to open's access mode. Write alone gives O_WRONLY and both give
// O_RDWR; neither (delete only, or no use) gives O_RDONLY.
int openFlagsFor(DWORD uses)
{
    const bool read = uses & standin::kUseRead;
    const bool write = uses & standin::kUseWrite;
    if (write)
        return read ? O_RDWR : O_WRONLY;
    return O_RDONLY;
}

// A descriptor on the same open file that may carry read locks: the file's own when it is
// readable, else a second read-only open of the same inode (-1 when not possible).
int lockDescriptor(int fd, int openFlags)
{
    if ((openFlags & O_ACCMODE) != O_WRONLY)
        return fd;
    // The extra descriptor reopens, through /proc/self/fd, the item fd refers to. finish hands it
    // with fd to the FileObject, or closes it itself when the open fails.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
}

// deferredFlags: fd is an O_PATH descriptor, opened with these flags when its data is first used.
HANDLE finish(int fd, const OpenRequest& request, bool directory, bool truncate, bool existed, int deferredFlags = -1)
{
    // Sharing is reserved before truncating, so an open refused by other handles' share modes
    // never cuts their file. A handle with no read, write or delete use takes no reservation
    // (lockFd is -1). That is also the only case in which openExistingFile asks for a deferred
    // object.
    const DWORD uses = standin::sharingUses(request.access);
    const int lockFd = uses != 0 ? lockDescriptor(fd, openFlagsFor(uses)) : -1;
    if (lockFd >= 0 && !standin::reserveSharing(lockFd, uses, request.share)) {
        if (lockFd != fd)
            ::close(lockFd);
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    // errno is kept before the closes, which may change it, so the last error reports the
    // ftruncate failure.
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        if (lockFd >= 0 && lockFd != fd)
            ::close(lockFd);
        ::close(fd);
        return failErrno(err, request.linuxPath);
    }
    auto object = deferredFlags >= 0
        ? FileObject::deferred(fd, deferredFlags, request.linuxPath, request.access, directory)
        : std::make_shared<FileObject>(fd, lockFd, request.linuxPath, request.access, directory);
    HANDLE handle = standin::registerHandle(object);
    // Only CREATE_ALWAYS and OPEN_ALWAYS report an existing item. For example, OPEN_ALWAYS on an
    // existing file returns the handle with ERROR_ALREADY_EXISTS, while createNewFile passes
    // existed as false and gets ERROR_SUCCESS.
    const bool reportsExisting = existed && (request.disposition == CREATE_ALWAYS || request.disposition == OPEN_ALWAYS);
    SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

int noFollow(const OpenRequest& request)
{
    return (request.flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0;
}

// The link itself, opened for its facts only: its target is never reached through this handle.
HANDLE openLink(const OpenRequest& request)
{
    // Reached only with FILE_FLAG_OPEN_REPARSE_POINT, since without it CreateFileW examines the
    // path with stat, which follows the link. CREATE_NEW fails with ERROR_FILE_EXISTS, the
    // truncating dispositions with ERROR_ACCESS_DENIED, and so does any write use.
    if (request.disposition == CREATE_NEW)
        return fail(ERROR_FILE_EXISTS);
    if (request.disposition != OPEN_EXISTING && request.disposition != OPEN_ALWAYS)
        return fail(ERROR_ACCESS_DENIED);
    if (standin::sharingUses(request.access) & standin::kUseWrite)
        return fail(ERROR_ACCESS_DENIED);
    // O_PATH with O_NOFOLLOW gives a descriptor on the link itself that can neither read nor
    // write, so no share reservation is made for it.
    const int fd = ::open(request.linuxPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return failErrno(errno, request.linuxPath);
    auto object = std::make_shared<FileObject>(fd, -1, request.linuxPath, request.access, false);
    HANDLE handle = standin::registerHandle(object);
    SetLastError(request.disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE openFolder(const OpenRequest& request)
{
    if (!(request.flags & FILE_FLAG_BACKUP_SEMANTICS))
        return fail(ERROR_ACCESS_DENIED);
    if (request.disposition == CREATE_NEW)
        return fail(ERROR_FILE_EXISTS);
    if (request.disposition != OPEN_EXISTING && request.disposition != OPEN_ALWAYS)
        return fail(ERROR_ACCESS_DENIED);
    // The folder is opened read-only, so write permission for a write use is checked separately
    // with access(W_OK).
    if ((standin::sharingUses(request.access) & standin::kUseWrite) &&
        ::access(request.linuxPath.c_str(), W_OK) != 0)
        return failErrno(errno, request.linuxPath);
    const int fd = ::open(request.linuxPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow(request));
    if (fd < 0)
        return failErrno(errno, request.linuxPath);
    // existed is true here, so OPEN_ALWAYS on a folder reports ERROR_ALREADY_EXISTS.
    return finish(fd, request, true, false, true);
}

HANDLE openExistingFile(const OpenRequest& request)
{
    if (request.disposition == CREATE_NEW)
        return fail(ERROR_FILE_EXISTS);
    // CREATE_ALWAYS on an existing file truncates it as TRUNCATE_EXISTING does. TRUNCATE_EXISTING
    // also demands a write use and fails with ERROR_INVALID_PARAMETER without one.
    const bool truncate = request.disposition == CREATE_ALWAYS || request.disposition == TRUNCATE_EXISTING;
    if (request.disposition == TRUNCATE_EXISTING && !(standin::sharingUses(request.access) & standin::kUseWrite))
        return fail(ERROR_INVALID_PARAMETER);
    // A stored READONLY attribute refuses truncation and any write or delete use; a read-only open
    // still succeeds.
    const bool readOnly = standin::storedAttributes(request.linuxPath) & FILE_ATTRIBUTE_READONLY;
    if (readOnly && (truncate || (standin::sharingUses(request.access) & (standin::kUseWrite | standin::kUseDelete))))
        return fail(ERROR_ACCESS_DENIED);
    const int openFlags = openFlagsFor(standin::sharingUses(request.access));
    // A handle that neither reads, writes nor deletes (attributes, placeholder state) opens the
    // file for data only if it is used for that after all; until then no filter is asked.
    const bool deferred = standin::sharingUses(request.access) == 0 && !truncate;
    const int fd = ::open(request.linuxPath.c_str(), (deferred ? O_PATH : openFlags) | O_CLOEXEC | noFollow(request));
    if (fd < 0)
        return failErrno(errno, request.linuxPath);
    // The access flags become deferredFlags only for a deferred open; -1 makes finish build an
    // ordinary FileObject.
    return finish(fd, request, false, truncate, true, deferred ? openFlags : -1);
}

HANDLE createNewFile(const OpenRequest& request, DWORD attributes, bool& raced)
{
    const int openFlags = openFlagsFor(standin::sharingUses(request.access));
    // O_EXCL makes creation fail with EEXIST if the item appeared after the stat; raced then tells
    // the caller to look again. The mode 0666 is reduced by the process umask.
    const int fd = ::open(request.linuxPath.c_str(), openFlags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    raced = fd < 0 && errno == EEXIST;
    if (raced)
        return fail(ERROR_FILE_EXISTS);
    if (fd < 0)
        return failErrno(errno, request.linuxPath);
    // Only storable attribute bits within the low 16 bits are recorded, and nothing is written
    // when none remain.
    const DWORD stored = attributes & standin::kStorableAttributes & 0xFFFFu;
    if (stored != 0)
        standin::storeAttributes(fd, stored);
    // Where the file system keeps no birth time, the current time is stored as the creation time.
    if (!standin::hasBirthTime(request.linuxPath)) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        standin::storeCreationTime(fd, standin::fileTimeFromUnix(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec)));
    }
    return finish(fd, request, false, false, false);
}

} // namespace

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE)
{
    // Dispositions outside the range from CREATE_NEW to TRUNCATE_EXISTING, zero included, are
    // rejected before any path is touched.
    if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING)
        return fail(ERROR_INVALID_PARAMETER);
    if (standin::isPipePath(fileName)) // "\\.\pipe\NAME": a client's open of a named pipe
        return standin::openPipeClient(fileName, desiredAccess, creationDisposition, flagsAndAttributes);
    if (char drive = 0; standin::isVolumePath(fileName, drive)) // "\\.\C:": a drive's volume
        return standin::openVolume(drive);
    OpenRequest request{{}, desiredAccess, shareMode & 0x7u, creationDisposition, flagsAndAttributes};
    if (!standin::resolveFilePath(fileName, request.linuxPath))
        return INVALID_HANDLE_VALUE;

    // Two rounds: an item created by someone else between the look and the create is opened.
    for (int round = 0; round < 2; ++round) {
        struct stat st {};
        // With FILE_FLAG_OPEN_REPARSE_POINT, lstat describes a link itself; otherwise stat follows
        // it, and a dangling link reads as missing.
        const bool ownLink = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
        if ((ownLink ? ::lstat(request.linuxPath.c_str(), &st) : ::stat(request.linuxPath.c_str(), &st)) == 0) {
            if (S_ISLNK(st.st_mode))
                return openLink(request);
            if (S_ISDIR(st.st_mode))
                return openFolder(request);
            return openExistingFile(request);
        }
        // Errors other than ENOENT, such as a file standing where a folder is expected on the way,
        // fail at once.
        if (errno != ENOENT)
            return failErrno(errno, request.linuxPath);
        if (creationDisposition == OPEN_EXISTING || creationDisposition == TRUNCATE_EXISTING)
            return failErrno(ENOENT, request.linuxPath);
        bool raced = false;
        HANDLE handle = createNewFile(request, flagsAndAttributes, raced);
        if (!raced || creationDisposition == CREATE_NEW)
            return handle;
    }
    return fail(ERROR_FILE_EXISTS);
}
