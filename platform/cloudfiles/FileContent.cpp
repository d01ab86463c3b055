#include "platform/cloudfiles/FileContent.h"

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/cloudfiles/CfTypes.h"
#include "platform/files/FileTypes.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/StoredAttributes.h"
#include "platform/watch/WatchApi.h"
#include "platform/watch/WatchSuppression.h"

namespace standin {
namespace {

constexpr DWORD kDehydratedBits = FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;
constexpr DWORD kPinBits = FILE_ATTRIBUTE_PINNED | FILE_ATTRIBUTE_UNPINNED;

// Data the stand-in itself moves in or out of a placeholder is not a change of its content:
// directory watches of this process do not report it.
void hideOwnWrite(int fd)
{
    const std::string path = currentPathOf(fd);
    if (!path.empty())
        suppressWatchEvents(path, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE, std::chrono::seconds(5));
}

bool restoreTimes(int fd, const struct stat& before)
{
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return ::futimens(fd, times) == 0;
}

} // namespace

int openForWriting(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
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
    hideOwnWrite(fd);
    const bool dropped = ::ftruncate(writable, 0) == 0 && ::ftruncate(writable, static_cast<off_t>(logicalSize)) == 0 &&
                         restoreTimes(writable, before);
    const int err = errno;
    ::close(writable);
    if (!dropped) {
        errno = err;
        return false;
    }
    return storeAttributes(fd, storedAttributes(fd) | kDehydratedBits);
}

bool writeRange(int writableFd, const void* data, std::uint64_t offset, std::uint64_t length)
{
    struct stat before {};
    if (::fstat(writableFd, &before) != 0)
        return false;
    hideOwnWrite(writableFd);
    const char* bytes = static_cast<const char*>(data);
    std::uint64_t done = 0;
    while (done < length) {
        const ssize_t written = ::pwrite(writableFd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<std::uint64_t>(written);
    }
    return restoreTimes(writableFd, before);
}

bool markDataPresent(int fd)
{
    return storeAttributes(fd, storedAttributes(fd) & ~kDehydratedBits);
}

bool showPinState(int fd, DWORD pin)
{
    DWORD bits = storedAttributes(fd) & ~kPinBits;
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
    if (::lseek(fd, 0, SEEK_DATA) < 0)
        return errno == ENXIO ? "none" : "";
    std::vector<char> buffer(1 << 20);
    std::uint64_t hash = 14695981039346656037ull;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return "";
        if (got == 0)
            break;
        const std::uint64_t part = std::hash<std::string_view>{}(std::string_view(buffer.data(), static_cast<size_t>(got)));
        hash = (hash ^ part) * 1099511628211ull;
        offset += got;
    }
    return std::to_string(offset) + "#" + std::to_string(hash);
}

} // namespace standin
