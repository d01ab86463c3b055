/*
 * Carries out reads, writes and flushes on a file handle's Linux descriptor and turns each failure
 * into a Win32 last error. A handle made by deferred holds a descriptor for the item only. The
 * first data use (fd, transfer, put, flush) calls openDeferred, which reopens the item through
 * /proc/self/fd and places the new open file under the same descriptor number, so itemDescriptor
 * and metadataFd name the same number before and after. transfer and put loop until the whole
 * count is moved, with pread/pwrite at the OVERLAPPED offset or read/write at the file position.
 * close runs the registered close actions newest first, then closes the lock and data descriptors.
 */
#include "platform/files/FileObject.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/base/LastError.h"
#include "platform/files/ReadGate.h"

namespace standin {
namespace {

// Joins the two 32-bit halves of the OVERLAPPED position: OffsetHigh 1 and Offset 16 give
// 4294967312.
off_t overlappedOffset(const OVERLAPPED* overlapped)
{
    return static_cast<off_t>((static_cast<std::uint64_t>(overlapped->u.s.OffsetHigh) << 32) |
                              overlapped->u.s.Offset);
}

// A descriptor opened without the needed direction fails with EBADF: Windows says access denied.
BOOL failIo(int err)
{
    // Every other errno goes through win32ErrorFromErrno; returning FALSE lets callers write
    // "return failIo(errno)".
    SetLastError(err == EBADF ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(err));
    return FALSE;
}

} // namespace

// deferredFlags_ keeps its default of -1 here, so an object built directly never reopens; only
// deferred sets it.
FileObject::FileObject(int fd, int lockFd, std::string linuxPath, DWORD access, bool directory)
    : fd_(fd), lockFd_(lockFd), linuxPath_(std::move(linuxPath)), access_(access), directory_(directory)
{
}

std::shared_ptr<FileObject> FileObject::deferred(int pathFd, int openFlags, std::string linuxPath, DWORD access,
                                                 bool directory)
{
    // No separate lock descriptor (-1), so close closes only the pathFd number, which by then may
    // hold the data open.
    auto object = std::make_shared<FileObject>(pathFd, -1, std::move(linuxPath), access, directory);
    object->deferredFlags_ = openFlags;
    return object;
}

// Const because fd() and descriptor() are const. The mutex makes two threads that first use the
// data together open it once: the second finds deferredFlags_ already at -1.
bool FileObject::openDeferred() const
{
    std::lock_guard<std::mutex> lock(deferredMutex_);
    if (deferredFlags_ < 0)
        return true;
    // After close fd_ is -1, so a deferred handle used afterwards gets EBADF, which failIo reports
    // as ERROR_ACCESS_DENIED.
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    // Through the descriptor, not the path: the item may have been renamed meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    const int opened = ::open(self.c_str(), deferredFlags_ | O_CLOEXEC);
    // dup3 puts the data open under fd_'s number and closes the path descriptor that was there, so
    // every holder of the number now reaches the data open.
    if (opened < 0 || ::dup3(opened, fd_, O_CLOEXEC) < 0) {
        // errno is saved because logging and close may change it, and callers read errno after a
        // false return.
        const int err = errno;
        spdlog::error("A handle's file could not be opened for its data: {} ({})", linuxPath_, std::strerror(err));
        if (opened >= 0)
            ::close(opened);
        errno = err;
        return false;
    }
    ::close(opened);
    // Cleared only on success, so a failed open is tried again at the next use.
    deferredFlags_ = -1;
    return true;
}

int FileObject::fd() const
{
    // -1 when the deferred open fails, with errno left as openDeferred set it.
    return openDeferred() ? fd_ : -1;
}

FileObject::~FileObject()
{
    // close resets both descriptors to -1 and empties the action list, so an earlier explicit
    // close makes this one do nothing more.
    close();
}

// The check and the push share closeMutex_, so an action cannot be added after close has taken the
// list and then be lost. One that comes later runs here, outside the lock.
void FileObject::addCloseAction(std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> lock(closeMutex_);
        if (!closed_) {
            closeActions_.push_back(std::move(action));
            return;
        }
    }
    action();
}

void FileObject::close()
{
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> lock(closeMutex_);
        // closed_ is set before the actions run, so an action that adds another action makes that
        // one run at once and is not left waiting on closeMutex_.
        closed_ = true;
        actions.swap(closeActions_);
    }
    // Runs outside the lock in reverse order of adding: with A added before B, B runs first.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        (*it)();
    // lockFd_ may equal fd_; skipping it then keeps the same number from being closed twice.
    if (lockFd_ >= 0 && lockFd_ != fd_)
        ::close(lockFd_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    lockFd_ = -1;
}

BOOL FileObject::read(void* buffer, DWORD count, DWORD* done)
{
    return transfer(buffer, count, done, nullptr);
}

BOOL FileObject::readAt(void* buffer, DWORD count, DWORD* done, const OVERLAPPED& overlapped)
{
    return transfer(buffer, count, done, &overlapped);
}

BOOL FileObject::write(const void* buffer, DWORD count, DWORD* done)
{
    return put(buffer, count, done, nullptr);
}

BOOL FileObject::writeAt(const void* buffer, DWORD count, DWORD* done, const OVERLAPPED& overlapped)
{
    return put(buffer, count, done, &overlapped);
}

BOOL FileObject::transfer(void* buffer, DWORD count, DWORD* done, const OVERLAPPED* overlapped)
{
    // Zeroed first so that every failure path reports no bytes moved.
    if (done)
        *done = 0;
    // A folder carries no data: ERROR_INVALID_FUNCTION comes before any deferred open.
    if (directory_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!openDeferred())
        return failIo(errno);
    // A zero-byte read skips the gate. A refusal is reported as the gate's own Win32 code.
    if (count > 0) {
        const DWORD refused = passReadGate(fd_, linuxPath_);
        if (refused != ERROR_SUCCESS) {
            SetLastError(refused);
            return FALSE;
        }
    }
    auto* bytes = static_cast<char*>(buffer);
    // Without OVERLAPPED the offset goes unused and read moves the file position forward.
    off_t offset = overlapped ? overlappedOffset(overlapped) : 0;
    DWORD total = 0;
    while (total < count) {
        // pread at offset + total leaves the file position as it was. Each pass asks only for what
        // is left, so short reads continue.
        const ssize_t got = overlapped ? ::pread(fd_, bytes + total, count - total, offset + total)
                                       : ::read(fd_, bytes + total, count - total);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return failIo(errno);
        }
        // End of file ends the loop with TRUE and a total below count, or 0 when already at the
        // end.
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (done)
        *done = total;
    return TRUE;
}

BOOL FileObject::put(const void* buffer, DWORD count, DWORD* done, const OVERLAPPED* overlapped)
{
    if (done)
        *done = 0;
    if (directory_) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!openDeferred())
        return failIo(errno);
    if (count == 0) {
        // Nothing to write, but a handle without write access still fails.
        if (::write(fd_, buffer, 0) < 0)
            return failIo(errno);
        return TRUE;
    }
    const auto* bytes = static_cast<const char*>(buffer);
    off_t offset = overlapped ? overlappedOffset(overlapped) : 0;
    DWORD total = 0;
    while (total < count) {
        const ssize_t put = overlapped ? ::pwrite(fd_, bytes + total, count - total, offset + total)
                                       : ::write(fd_, bytes + total, count - total);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            // On a failed write *done still reports the bytes written before the error.
            if (done)
                *done = total;
            return failIo(errno);
        }
        total += static_cast<DWORD>(put);
    }
    if (done)
        *done = total;
    return TRUE;
}

BOOL FileObject::flush()
{
    // fsync runs only after the deferred open, because a descriptor opened with O_PATH cannot be
    // synced.
    if (!openDeferred() || ::fsync(fd_) != 0)
        return failIo(errno);
    return TRUE;
}

} // namespace standin
