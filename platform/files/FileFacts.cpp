#include "platform/files/FileFacts.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/files/FileTypes.h"
#include "platform/files/FileTimes.h"
#include "platform/files/StoredAttributes.h"

namespace standin {
namespace {

// STATX_BTIME is requested, but the kernel may not fill it; stx_mask tells whether it did.
constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;

FILETIME fromStatx(const statx_timestamp& time)
{
    return fileTimeFromUnix(time.tv_sec, time.tv_nsec);
}

// Fills everything but the stored parts.
void fillBasic(const struct statx& st, FileFacts& facts)
{
    // Only regular files report a size; folders and links report 0.
    facts.size = S_ISREG(st.stx_mode) ? st.stx_size : 0;
    facts.lastAccessTime = fromStatx(st.stx_atime);
    facts.lastWriteTime = fromStatx(st.stx_mtime);
    if (st.stx_mask & STATX_BTIME) {
        facts.creationTime = fromStatx(st.stx_btime);
    } else {
        // Without a birth time, the earlier of ctime and mtime by whole seconds is used. For
        // example, ctime 1000 s and mtime 900 s gives 900 s; equal seconds pick mtime.
        const statx_timestamp& earlier =
            (st.stx_ctime.tv_sec < st.stx_mtime.tv_sec) ? st.stx_ctime : st.stx_mtime;
        facts.creationTime = fromStatx(earlier);
    }
    // The major number goes in the high 32 bits and the minor in the low; for example, device 8:1
    // gives 0x800000001.
    facts.device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    facts.inode = st.stx_ino;
    facts.links = st.stx_nlink;
}

// A name's leading dot is no HIDDEN bit: such an item is as visible as any (HIDDEN is set only
// through the attributes).
DWORD finishAttributes(DWORD stored, bool directory, bool link)
{
    DWORD attributes = stored;
    if (directory)
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (link)
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    // An item with no bits at all reports FILE_ATTRIBUTE_NORMAL.
    return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// The attributes of the item a statx of its path (links not followed) described, with the
// stored bits given (a link keeps none).
DWORD attributesWith(const struct statx& st, const std::string& linuxPath, DWORD stored)
{
    const bool link = S_ISLNK(st.stx_mode);
    bool directory = S_ISDIR(st.stx_mode);
    if (link) {
        struct stat target {};
        // stat follows the link, so a dangling link counts as no folder.
        directory = ::stat(linuxPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    return finishAttributes(link ? 0 : stored, directory, link);
}

// The same with the stored bits read by path, or without them.
DWORD attributesFrom(const struct statx& st, const std::string& linuxPath, bool withStored = true)
{
    const bool stored = withStored && !S_ISLNK(st.stx_mode);
    return attributesWith(st, linuxPath, stored ? storedAttributes(linuxPath) : 0);
}

} // namespace

bool factsOfPath(const std::string& linuxPath, FileFacts& facts)
{
    struct statx st {};
    if (::statx(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &st) != 0)
        return false;
    facts = FileFacts{};
    fillBasic(st, facts);
    FILETIME stored{};
    // A stored creation time overrides the file system's birth time.
    if (!S_ISLNK(st.stx_mode) && storedCreationTime(linuxPath, stored))
        facts.creationTime = stored;
    facts.attributes = attributesFrom(st, linuxPath);
    return true;
}

bool factsAt(int folderFd, const std::string& name, const std::string& linuxPath, FileFacts& facts)
{
    struct statx st {};
    if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &st) != 0)
        return false;
    facts = FileFacts{};
    fillBasic(st, facts);
    const bool link = S_ISLNK(st.stx_mode);
    FILETIME stored{};
    if (!link && storedCreationTimeAt(folderFd, name, linuxPath, stored))
        facts.creationTime = stored;
    facts.attributes = attributesWith(st, linuxPath, link ? 0 : storedAttributesAt(folderFd, name, linuxPath));
    return true;
}

bool attributesOfPath(const std::string& linuxPath, DWORD& attributes)
{
    struct statx st {};
    // Only the file type is asked for, since the attributes need no times or size.
    if (::statx(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0)
        return false;
    attributes = attributesFrom(st, linuxPath);
    return true;
}

bool kindOfPath(const std::string& linuxPath, FileFacts& facts)
{
    struct statx st {};
    // BTIME is not requested, so creationTime comes from the ctime/mtime fallback; passing
    // withStored as false skips the stored read.
    if (::statx(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0)
        return false;
    facts = FileFacts{};
    fillBasic(st, facts);
    facts.attributes = attributesFrom(st, linuxPath, false);
    return true;
}

bool factsOfDescriptor(int fd, const std::string& linuxPath, FileFacts& facts)
{
    struct statx st {};
    // An empty path with AT_EMPTY_PATH makes statx describe fd itself, which also works for O_PATH
    // descriptors.
    if (::statx(fd, "", AT_EMPTY_PATH, kWanted, &st) != 0)
        return false;
    facts = FileFacts{};
    fillBasic(st, facts);
    FILETIME stored{};
    if (storedCreationTime(fd, stored))
        facts.creationTime = stored;
    // A handle opened on a link itself reports it as its path does.
    const bool link = S_ISLNK(st.stx_mode);
    struct stat target {};
    // The target is reached through linuxPath, since the descriptor refers to the link itself.
    const bool directory = link ? ::stat(linuxPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode) : S_ISDIR(st.stx_mode);
    facts.attributes = finishAttributes(link ? 0 : storedAttributes(fd), directory, link);
    return true;
}

bool hasBirthTime(const std::string& linuxPath)
{
    struct statx st {};
    // True only when the call succeeds and the kernel reports STATX_BTIME in the mask; a missing
    // path gives false.
    return ::statx(AT_FDCWD, linuxPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) == 0 &&
           (st.stx_mask & STATX_BTIME) != 0;
}

} // namespace standin
