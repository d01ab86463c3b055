/*
 * Turns placeholders back into plain items. releasePlaceholders walks a root's children depth
 * first through the mutually recursive releaseChildren and releaseChild, deleting dehydrated files
 * and folders still awaiting population and reverting every other item. revertPlaceholders walks
 * with revertTree and only reverts. Reverting clears the cloud attributes and then writes the
 * default state, which removes the record. Every open uses O_NOFOLLOW, so a link fails to open and
 * is left as it is.
 */
#include "platform/cloudfiles/RootRelease.h"

#include <cerrno>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/FileContent.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/TreeRemoval.h"

namespace standin {
namespace {

// Makes the item behind the descriptor a plain item.
bool revertItem(int fd)
{
    // The && stops at the first failure, so an item whose attributes cannot be cleared keeps its
    // record.
    return clearCloudAttributes(fd) && writePlaceholderState(fd, PlaceholderState{});
}

void releaseChildren(int folderFd, const std::string& folderPath);

// Folders at this depth are not descended into, but each one is still reverted itself.
constexpr int kMaxDepth = 512;

void revertTree(int fd, int depth)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && depth < kMaxDepth) {
        for (const auto& name : entryNamesAt(fd)) {
            // O_NONBLOCK keeps the open from waiting on a FIFO; a link fails with ELOOP here and
            // is skipped without a log line.
            const int child = ::openat(fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (child >= 0) {
                revertTree(child, depth + 1);
                ::close(child);
            }
        }
    }
    // Children come before their folder; an item without a record is not written at all.
    if (!isDefaultState(readPlaceholderState(fd)))
        revertItem(fd);
}

// One item of the folder: reverted, deleted or (on failure) skipped with a log line.
void releaseChild(int folderFd, const std::string& folderPath, const std::string& name)
{
    const std::string path = folderPath + "/" + name;
    const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ELOOP)  // a link is no placeholder and is left as it is
            spdlog::warn("cloud files item skipped at unregistration. path={}, errno={}", path, errno);
        return;
    }
    struct stat st {};
    const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    // Children are released first, so a folder awaiting population is empty, if it can be, by the
    // time it is removed. AT_REMOVEDIR fails on a folder that still holds entries, and that folder
    // is then reverted instead.
    if (directory)
        releaseChildren(fd, path);
    const PlaceholderState state = readPlaceholderState(fd);
    const bool drop = state.placeholder && (directory ? state.onDemand : state.dehydrated);
    bool done = false;
    if (drop)
        done = ::unlinkat(folderFd, name.c_str(), directory ? AT_REMOVEDIR : 0) == 0;
    // A failed deletion falls back to reverting, so the item at least stops being a placeholder.
    if (!done)
        done = revertItem(fd);
    if (!done)
        spdlog::warn("cloud files item skipped at unregistration. path={}, errno={}", path, errno);
    ::close(fd);
}

void releaseChildren(int folderFd, const std::string& folderPath)
{
    for (const auto& name : entryNamesAt(folderFd))
        releaseChild(folderFd, folderPath, name);
}

} // namespace

void revertPlaceholders(const std::string& linuxPath)
{
    const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    revertTree(fd, 0);
    ::close(fd);
}

void releasePlaceholders(const std::string& rootLinuxPath)
{
    const int fd = ::open(rootLinuxPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // The root itself is only reverted, never deleted, and only after all of its children.
    releaseChildren(fd, rootLinuxPath);
    revertItem(fd);
    ::close(fd);
}

} // namespace standin
