/*
 * Turns the handles and paths that Cloud Files calls receive into CloudItem records: a descriptor,
 * the item's current Linux path and its stat facts. Handle lookups borrow the FileObject's
 * descriptor, while OwnedItem opens its own, or duplicates a handed-over one, and closes it
 * itself. describe fills the record from fstat and uses placeOf to confirm the file is still
 * reachable at a path, failing with ERROR_FILE_NOT_FOUND otherwise.
 */
#include "platform/cloudfiles/ItemAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Handles.h"
#include "platform/base/LastError.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/FileObject.h"
#include "platform/paths/PathMapping.h"
#include "platform/text/CodePages.h"

namespace standin {
namespace {

// The path of the open item, read again while a rename moves it on between the read and the
// look at that path; empty when the name it was opened by was removed while the file lives on
// under another one (a hard link left behind): it is no longer at any place of that name, and a
// provider asked about it would look for it there.
std::string placeOf(int fd, const struct stat& st)
{
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Each attempt rereads the path and checks, by device and inode, that the name still leads
        // to this file; after three mismatches the result is empty.
        const std::string path = currentPathOf(fd);
        struct stat atPath {};
        if (path.empty() ||
            (::lstat(path.c_str(), &atPath) == 0 && atPath.st_dev == st.st_dev && atPath.st_ino == st.st_ino))
            return path;
    }
    return {};
}

HRESULT describe(int fd, CloudItem& item)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return hresultFromErrno(errno);
    // These fields are set before the link checks, so a failing describe still leaves them filled.
    item.fd = fd;
    item.directory = S_ISDIR(st.st_mode);
    item.inode = st.st_ino;
    item.size = static_cast<std::uint64_t>(st.st_size);
    // No link left means the file was deleted while open.
    if (st.st_nlink == 0)
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    item.linuxPath = placeOf(fd, st);
    return item.linuxPath.empty() ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) : S_OK;
}

} // namespace

HRESULT hresultFromErrno(int err)
{
    return HRESULT_FROM_WIN32(win32ErrorFromErrno(err));
}

HRESULT itemOfHandle(HANDLE handle, CloudItem& item)
{
    auto object = lookUpHandleAs<FileObject>(handle);
    if (!object)
        return E_HANDLE;
    const int fd = object->fd();
    // When the handle's descriptor cannot be had, the errno left by fd() is reported.
    if (fd < 0)
        return hresultFromErrno(errno);
    item.openedPath = object->linuxPath();
    return describe(fd, item);
}

HRESULT metadataItemOfHandle(HANDLE handle, CloudItem& item)
{
    auto object = lookUpHandleAs<FileObject>(handle);
    if (!object)
        return E_HANDLE;
    item.openedPath = object->linuxPath();
    return describe(object->metadataFd(), item);
}

OwnedItem::~OwnedItem()
{
    // Failed opens reset the fd to -1, so only a descriptor this object holds is closed.
    if (item_.fd >= 0)
        ::close(item_.fd);
}

HRESULT OwnedItem::open(const std::wstring& windowsPath)
{
    const std::string linuxPath = toLinuxPath(windowsPath);
    if (linuxPath.empty())
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    return openLinux(linuxPath);
}

HRESULT OwnedItem::openLinux(const std::string& linuxPath)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return HRESULT_FROM_WIN32(errno == ENOENT ? ERROR_FILE_NOT_FOUND : win32ErrorFromErrno(errno));
    const HRESULT result = describe(fd, item_);
    if (FAILED(result)) {
        ::close(fd);
        item_.fd = -1;
    }
    return result;
}

HRESULT OwnedItem::openThrough(const std::wstring& windowsPath, int handedFd)
{
    const std::string linuxPath = toLinuxPath(windowsPath);
    struct stat atPath {}, handed {};
    // lstat rather than stat, so a symbolic link at the path does not match the file it points to;
    // any mismatch or bad input falls back to opening the path itself.
    if (handedFd < 0 || linuxPath.empty() || ::lstat(linuxPath.c_str(), &atPath) != 0 ||
        ::fstat(handedFd, &handed) != 0 || atPath.st_dev != handed.st_dev || atPath.st_ino != handed.st_ino)
        return open(windowsPath);
    // A close-on-exec duplicate is kept, so the handed descriptor stays the caller's to close.
    const int fd = ::fcntl(handedFd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return hresultFromErrno(errno);
    const HRESULT result = describe(fd, item_);
    if (FAILED(result)) {
        ::close(fd);
        item_.fd = -1;
    }
    return result;
}

HRESULT rootOfItem(const CloudItem& item, SyncRootRecord& root)
{
    return syncRootOf(item.linuxPath, root) ? S_OK : HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_NOT_UNDER_SYNC_ROOT);
}

void splitWindowsPath(const std::string& linuxPath, std::wstring& volume, std::wstring& normalized)
{
    const std::wstring full = toWindowsPath(linuxPath);
    // "C:\dir\name" gives "C:" and "\dir\name"; a bare "C:" gives "\"; a path with no drive letter
    // leaves volume empty and normalized whole.
    if (full.size() >= 2 && full[1] == L':') {
        volume = full.substr(0, 2);
        normalized = full.size() > 2 ? full.substr(2) : std::wstring(L"\\");
    } else {
        volume.clear();
        normalized = full;
    }
}

} // namespace standin
