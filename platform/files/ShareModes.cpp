/*
 * Implements share modes with open-file-description byte locks. sharingUses turns an access mask
 * into use bits, and reserveSharing turns the share mode into deny bits. reserveSharing then
 * retries tryReserve a few times with a random pause, dropping every lock between attempts.
 * reserveForDeleteAt opens the item without following links and asks only for delete use with full
 * sharing.
 */
#include "platform/files/ShareModes.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/files/FileTypes.h"

namespace standin {
namespace {

// Lock bytes: base + 0..2 "uses", base + 3..5 "denies" (read, write, delete).
constexpr off_t kLockBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
// Four tries with a pause of 200 to 1699 microseconds between them, so three pauses at most.
constexpr int kAttempts = 4;

off_t useByte(int bit) { return kLockBase + bit; }
off_t denyByte(int bit) { return kLockBase + 3 + bit; }

// Shared locks from many handles coexist, so a byte only says that someone holds it; F_OFD_SETLK
// fails at once rather than waiting.
bool lockByte(int fd, off_t offset, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void unlockAll(int fd)
{
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockBase;
    lock.l_len = 6;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// True when another open description holds a lock on the byte.
bool heldByOthers(int fd, off_t offset)
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    // GETLK reports whether a write lock could be placed, and locks of the same open description
    // never conflict with it, so only other descriptions show up. A failing query counts as no
    // conflict.
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

// One attempt: mark, then look for conflicts (marking first means two racing openers can
// never both succeed).
bool tryReserve(int fd, DWORD uses, DWORD denies)
{
    for (int bit = 0; bit < 3; ++bit) {
        if ((uses & (1u << bit)) && !lockByte(fd, useByte(bit), F_RDLCK))
            return false;
        if ((denies & (1u << bit)) && !lockByte(fd, denyByte(bit), F_RDLCK))
            return false;
    }
    for (int bit = 0; bit < 3; ++bit) {
        if ((uses & (1u << bit)) && heldByOthers(fd, denyByte(bit)))
            return false;
        if ((denies & (1u << bit)) && heldByOthers(fd, useByte(bit)))
            return false;
    }
    return true;
}

void shortPause()
{
    thread_local std::minstd_rand random(std::random_device{}());
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 1500));
}

} // namespace

DWORD sharingUses(DWORD access)
{
    DWORD uses = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE))
        uses |= kUseRead;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        uses |= kUseWrite;
    if (access & (GENERIC_ALL | DELETE))
        uses |= kUseDelete;
    return uses;
}

bool reserveSharing(int fd, DWORD uses, DWORD shareMode)
{
    if (uses == 0)
        return true;
    // Each share bit not granted becomes a deny bit: FILE_SHARE_READ | FILE_SHARE_WRITE (0x3)
    // gives denies 0x4, delete only.
    const DWORD denies = ~shareMode & 0x7u;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (tryReserve(fd, uses, denies))
            return true;
        // A failed attempt may have left some bytes locked; releasing all six lets the next try
        // start clean and makes a false return hold nothing.
        unlockAll(fd);
        if (attempt + 1 < kAttempts)
            shortPause();
    }
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
}

int reserveForDelete(const char* linuxPath)
{
    return reserveForDeleteAt(AT_FDCWD, linuxPath);
}

int reserveForDeleteAt(int folderFd, const char* name)
{
    const int fd = ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1; // a link, a special file or an unreadable item: nothing to check against
    if (!reserveSharing(fd, kUseDelete, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
        ::close(fd);
        return -2;
    }
    return fd;
}

} // namespace standin
