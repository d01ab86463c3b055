#include "platform/cloudfiles/FileContent.h"

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/files/FileTypes.h"
#include "platform/cloudfiles/ItemStateLock.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/StoredAttributes.h"
#include "platform/watch/WatchApi.h"
#include "platform/watch/WatchSuppression.h"

namespace standin {
namespace {

constexpr DWORD kDehydratedBits = FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
constexpr DWORD kPinBits = FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED;

// How long watch events of the named kinds stay suppressed for a path after a hide call.
constexpr auto kOwnWriteWindow = std::chrono::seconds(5);

} // namespace

void hideOwnWrite(const std::string& linuxPath)
{
    if (!linuxPath.empty())
        suppressWatchEvents(linuxPath, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE, kOwnWriteWindow);
}

void hideOwnRemoval(const std::string& linuxPath)
{
    if (!linuxPath.empty())
        suppressWatchEvents(linuxPath, FILE_NOTIFY_CHANGE_FILE_NAME, kOwnWriteWindow);
}

void ownWriteDone(const std::string& linuxPath, int fd)
{
    struct stat st {};
    if (!linuxPath.empty() && ::fstat(fd, &st) == 0)
        ownWriteDone(linuxPath, st);
}

void ownWriteDone(const std::string& linuxPath, const struct stat& st)
{
    settleWatchSuppression(linuxPath, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim);
}

bool restoreTimes(int fd, const struct stat& before)
{
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::futimens(fd, times) == 0;
}

int openForWriting(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Reopens through the descriptor's /proc link, which reaches the file itself rather than its
    // name, so a rename since the first open does not matter; it still needs write permission on
    // the file.
    return ::open(self.c_str(), O_RDWR | O_CLOEXEC);
}

bool dropFileData(int fd, std::uint64_t logicalSize)
{
    struct stat before {};
    if (::fstat(fd, &before) != 0)
        return false;
    const int writable = openForWriting(fd);
    if (writable < 0)
        return false;
    const std::string path = currentPathOf(fd);
    // Held until return, across the reading and both writes of the state, so no other change of
    // this item in this process can interleave.
    const ItemStateLock lock(fd);
    // The data goes under a transfer mark of this process: the empty file and the moved write
    // time it passes through are not a change of the file's content to whoever looks meanwhile.
    // Inside a transfer of this process that still runs (the provider resized the file it
    // fills), that transfer's mark stands and its end puts the times back.
    PlaceholderState state = readPlaceholderState(fd);
    const bool withinTransfer = ownTransferTime(before.st_ino, before.st_mtim);
    if (!withinTransfer) {
        before.st_mtim = writeTimeBefore(state.transfer, before.st_mtim);
        state.transfer = markOfThisProcess(before.st_mtim);
        state.writer = state.transfer.pid;
        noteTransferStart(before.st_ino, before.st_mtim);
        // The mark is stored before any truncation, so whoever looks at the file meanwhile finds
        // it.
        writePlaceholderState(fd, state);
    }
    hideOwnWrite(path);
    // Truncating to zero frees every data block, and growing back to logicalSize leaves a hole of
    // that size. The times are then put back to those of before, since each truncation moves them.
    const bool dropped = ::ftruncate(writable, 0) == 0 && ::ftruncate(writable, static_cast<off_t>(logicalSize)) == 0 &&
                         restoreTimes(writable, before);
    // Saved at once, because ownWriteDone, close and the state write may overwrite errno before it
    // is reported.
    const int err = errno;
    // Called even on failure, with the file as the failed step left it.
    ownWriteDone(path, writable);
    ::close(writable);
    if (!withinTransfer) {
        noteTransferEnd(before.st_ino);
        state.transfer = TransferMark{};
        writePlaceholderState(fd, state);
    }
    if (!dropped) {
        errno = err;
        return false;
    }
    // The dehydrated bits are added only after the data and the mark are settled; the result is
    // then that of storing the attributes.
    return storeAttributes(fd, storedAttributes(fd) | kDehydratedBits);
}

bool dehydrateNewFile(int fd, std::uint64_t logicalSize)
{
    // A zero size needs no truncation. The attributes are replaced outright by the dehydrated bits
    // rather than added to any existing ones.
    return (logicalSize == 0 || ::ftruncate(fd, static_cast<off_t>(logicalSize)) == 0) && storeAttributes(fd, kDehydratedBits);
}

bool writeRange(int writableFd, const void* data, std::uint64_t offset, std::uint64_t length)
{
    const char* bytes = static_cast<const char*>(data);
    std::uint64_t done = 0;
    while (done < length) {
        // Loops over short writes; a write of zero bytes counts as a failure, so the loop cannot
        // spin.
        const ssize_t written = ::pwrite(writableFd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool markDataPresent(int fd)
{
    return storeAttributes(fd, storedAttributes(fd) & ~kDehydratedBits);
}

bool showPinState(int fd, DWORD pin)
{
    DWORD bits = storedAttributes(fd) & ~kPinBits;
    // Any other pin state leaves both bits cleared.
    if (pin == CF_PIN_STATE_PINNED)
        bits |= FILE_ATTRIBUTE_PINNED;
    else if (pin == CF_PIN_STATE_UNPINNED)
        bits |= FILE_ATTRIBUTE_UNPINNED;
    return storeAttributes(fd, bits);
}

bool clearCloudAttributes(int fd)
{
    return storeAttributes(fd, storedAttributes(fd) & ~(kDehydratedBits | kPinBits));
}

std::string contentPrintOf(int fd)
{
    // SEEK_DATA from offset 0 fails with ENXIO when the file has no data blocks at all; any other
    // failure yields "".
    if (::lseek(fd, 0, SEEK_DATA) < 0)
        return errno == ENXIO ? kNoData : "";
    // Read in pieces of 1 MiB (the pieces make the print); the buffer is not zero-filled first:
    // a print of a small file would cost the filling of the whole piece.
    constexpr size_t kPiece = 1 << 20;
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    std::uint64_t hash = 14695981039346656037ull;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.get(), kPiece, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "";
        if (got == 0)
            break;
        // Each piece is hashed on its own and folded into the running value by xor and multiply,
        // so the print depends on the piece size as well as on the bytes.
        const std::uint64_t part = std::hash<std::string_view>{}(std::string_view(buffer.get(), static_cast<size_t>(got)));
        hash = (hash ^ part) * 1099511628211ull;
        offset += got;
    }
    // The offset is the total number of bytes read: a 3 MiB file read in three pieces gives
    // "3145728#" followed by the hash.
    return std::to_string(offset) + "#" + std::to_string(hash);
}

} // namespace standin
