/*
 * Implements the handle-based file calls on FileObject: data transfer, flush, size, seek,
 * information and times. ReadFile and WriteFile accept any registered handle object, while the
 * others look up a FileObject and fail for other kinds. Facts come from factsOfDescriptor. Times
 * are set partly in the stored creation time and partly through futimens.
 */
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileApi.h"
#include "platform/files/FileFacts.h"
#include "platform/files/FileObject.h"
#include "platform/files/FileTimes.h"
#include "platform/files/StoredAttributes.h"
#include "platform/journal/FileReference.h"

namespace {

std::shared_ptr<standin::FileObject> fileOf(HANDLE handle)
{
    // Null when the handle is unknown or is not a FileObject.
    return standin::lookUpHandleAs<standin::FileObject>(handle);
}

BOOL failErrno()
{
    standin::setLastErrorFromErrno();
    return FALSE;
}

// The facts of the item behind a file handle; false with the last error set when there are none.
bool factsOfFile(HANDLE handle, standin::FileFacts& facts)
{
    auto object = fileOf(handle);
    if (!object)
        return false;
    if (!standin::factsOfDescriptor(object->fd(), object->linuxPath(), facts))
        return failErrno();
    return true;
}

bool isUnset(const FILETIME* time)
{
    // Both a null pointer and a zero FILETIME mean the time is left unchanged.
    return time == nullptr || standin::fileTimeTicks(*time) == 0;
}

} // namespace

// Reads and writes reach every kind of handle object (files, pipes ...); an offset in an
// OVERLAPPED structure is honoured for files.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    auto object = standin::lookUpHandle(file);
    if (!object)
        return FALSE;
    auto* opened = dynamic_cast<standin::FileObject*>(object.get());
    // Only a FileObject given an OVERLAPPED reads at that offset. Other objects, and files without
    // one, use the object's own read, and the OVERLAPPED is ignored for them.
    if (opened && overlapped)
        return opened->readAt(buffer, bytesToRead, bytesRead, *overlapped);
    return object->read(buffer, bytesToRead, bytesRead);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    auto object = standin::lookUpHandle(file);
    if (!object)
        return FALSE;
    auto* opened = dynamic_cast<standin::FileObject*>(object.get());
    if (opened && overlapped)
        return opened->writeAt(buffer, bytesToWrite, bytesWritten, *overlapped);
    return object->write(buffer, bytesToWrite, bytesWritten);
}

BOOL FlushFileBuffers(HANDLE file)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    return object->flush();
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    struct stat st {};
    if (::fstat(object->fd(), &st) != 0)
        return failErrno();
    // Non-regular items report size 0, and a null size pointer still succeeds.
    if (size)
        size->QuadPart = S_ISREG(st.st_mode) ? static_cast<LONGLONG>(st.st_size) : 0;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    // moveMethod maps directly to lseek's whence; any other value is ERROR_INVALID_PARAMETER.
    int whence = SEEK_SET;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    const off_t result = ::lseek(object->fd(), static_cast<off_t>(distance.QuadPart), whence);
    if (result < 0) {
        // lseek gives EINVAL when the resulting offset would be negative, which is reported as
        // ERROR_NEGATIVE_SEEK; for example, FILE_BEGIN with a distance of -1.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : standin::win32ErrorFromErrno(errno));
        return FALSE;
    }
    if (newPosition)
        newPosition->QuadPart = result;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    standin::FileFacts facts;
    if (!factsOfFile(file, facts))
        return FALSE;
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    information->dwFileAttributes = facts.attributes;
    information->ftCreationTime = facts.creationTime;
    information->ftLastAccessTime = facts.lastAccessTime;
    information->ftLastWriteTime = facts.lastWriteTime;
    // Folds the 64-bit device into 32 bits as major times 0x10000 plus minor; for example, device
    // 8:1 gives 0x80001.
    information->dwVolumeSerialNumber = static_cast<DWORD>((facts.device >> 32) * 0x10000u + (facts.device & 0xFFFFFFFFu));
    information->nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(facts.size);
    information->nNumberOfLinks = facts.links;
    // As NTFS: the sequence above the record number, so an item is never taken for the earlier one
    // that had its inode number.
    const auto object = fileOf(file);
    // The sequence is read from metadataFd; it is 0 when the handle no longer resolves.
    const std::uint64_t index =
        standin::fileReference(facts.inode, object ? standin::sequenceOfDescriptor(object->metadataFd()) : 0);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime)
{
    standin::FileFacts facts;
    if (!factsOfFile(file, facts))
        return FALSE;
    if (creationTime)
        *creationTime = facts.creationTime;
    if (lastAccessTime)
        *lastAccessTime = facts.lastAccessTime;
    if (lastWriteTime)
        *lastWriteTime = facts.lastWriteTime;
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime)
{
    auto object = fileOf(file);
    if (!object)
        return FALSE;
    if (!isUnset(creationTime) && !standin::storeCreationTime(object->fd(), *creationTime))
        return failErrno();
    if (isUnset(lastAccessTime) && isUnset(lastWriteTime))
        return TRUE;
    timespec times[2];
    // UTIME_OMIT leaves a time as it is, so the access and write times can be set one without the
    // other.
    times[0] = isUnset(lastAccessTime) ? timespec{0, UTIME_OMIT} : standin::timespecFromFileTime(*lastAccessTime);
    times[1] = isUnset(lastWriteTime) ? timespec{0, UTIME_OMIT} : standin::timespecFromFileTime(*lastWriteTime);
    if (::futimens(object->fd(), times) != 0)
        return failErrno();
    return TRUE;
}
