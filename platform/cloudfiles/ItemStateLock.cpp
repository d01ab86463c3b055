#include "platform/cloudfiles/ItemStateLock.h"

#include <array>
#include <cstddef>
#include <functional>

#include <sys/stat.h>

namespace standin {
namespace {

// Items share a fixed set of locks by their inode: the changes are short, and a thread never
// holds the locks of two items at once.
constexpr std::size_t kLocks = 64;

std::recursive_mutex& lockOf(int fd)
{
    static std::array<std::recursive_mutex, kLocks> locks;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return locks[0];
    const std::size_t slot = std::hash<unsigned long long>{}(static_cast<unsigned long long>(st.st_ino) ^
                                                             (static_cast<unsigned long long>(st.st_dev) << 40));
    return locks[slot % kLocks];
}

} // namespace

void ItemStateLock::hold(int fd)
{
    if (!lock_.owns_lock())
        lock_ = std::unique_lock<std::recursive_mutex>(lockOf(fd));
}

} // namespace standin
