/*
 * Derives a file's USN as an FNV-1a hash of what identifies and changes it, read from the open
 * descriptor and its path under /proc/self/fd. A change of content, modification time, recorded
 * outside writes, name or parent gives another number, so a reader comparing two USNs sees that
 * the item changed. The numbers have no order.
 */
#include "platform/journal/FileUsn.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/cloudfiles/PlaceholderState.h"

namespace standin {
namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t mix(std::uint64_t hash, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

template <typename T>
std::uint64_t mixValue(std::uint64_t hash, T value)
{
    return mix(hash, &value, sizeof value);
}

} // namespace

std::string pathOfDescriptor(int fd)
{
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink writes no terminator, so the returned length alone bounds the text; a failure or an
    // empty result gives an empty path.
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

USN fileUsnOf(int fd)
{
    return fileUsnOf(fd, pathOfDescriptor(fd));
}

USN fileUsnOf(int fd, const std::string& path)
{
    struct stat st {};
    const std::size_t slash = path.rfind('/');
    struct stat parent {};
    if (::fstat(fd, &st) != 0 || slash == std::string::npos ||
        ::stat(slash == 0 ? "/" : path.substr(0, slash).c_str(), &parent) != 0)
        return 0;
    std::uint64_t hash = kFnvOffset;
    hash = mixValue(hash, static_cast<std::uint64_t>(st.st_ino));
    // Folders hash only their inode, parent and name, so changes inside a folder leave its USN as
    // it was.
    if (!S_ISDIR(st.st_mode)) {
        hash = mixValue(hash, static_cast<std::int64_t>(st.st_size));
        hash = mixValue(hash, static_cast<std::int64_t>(st.st_mtim.tv_sec));
        hash = mixValue(hash, static_cast<std::int64_t>(st.st_mtim.tv_nsec));
        // A write of another program moves it even when it left size and time as they were.
        if (const std::uint64_t others = otherWritesOf(fd); others != 0)
            hash = mixValue(hash, others);
    }
    hash = mixValue(hash, static_cast<std::uint64_t>(parent.st_ino));
    hash = mix(hash, path.data() + slash + 1, path.size() - slash - 1);
    // The right shift keeps the signed USN non-negative, and 0 becomes 1, so 0 only ever means
    // failure.
    const auto usn = static_cast<USN>(hash >> 1);
    return usn != 0 ? usn : 1;
}

} // namespace standin
