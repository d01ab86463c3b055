/*
 * Keeps Windows attribute bits and a creation time as extended attributes. A Target picks the
 * access per call: a non-null name means a read relative to an open folder, else a non-null path
 * means the link itself through the l* calls, else the descriptor through the f* calls. Relative
 * reads try the getxattrat system call and fall back to the whole path; writes and removals have
 * only path and descriptor forms. Values are text: attributes as eight hex digits masked to the
 * storable bits, and creation time as decimal ticks.
 */
#include "platform/files/StoredAttributes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <atomic>
#include <cstdint>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/files/FileTimes.h"

namespace standin {
namespace {

constexpr const char* kAttributesName = "user.qm.attributes";
constexpr const char* kCreationName = "user.qm.creationtime";

// A stored value of either a path (not following links) or an open descriptor, or of the item
// `name` in the open folder `fd` (whose whole path is `path`).
struct Target {
    const std::string* path;
    int fd;
    const std::string* name = nullptr;
};

// The relative read of an attribute (Linux 6.13 on); the system call's number is the same on
// every architecture. An older kernel answers ENOSYS once, and the whole path is read from then
// on.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};

// Cleared the first time the kernel answers ENOSYS; from then on every relative read goes straight
// to the path.
std::atomic<bool> relativeReadsWork{true};

ssize_t readAt(const Target& target, const char* name, char* buffer, size_t room)
{
    if (relativeReadsWork.load(std::memory_order_relaxed)) {
        XattrArgs args{reinterpret_cast<std::uintptr_t>(buffer), static_cast<std::uint32_t>(room), 0};
        const long size = ::syscall(SYS_getxattrat, target.fd, target.name->c_str(), AT_SYMLINK_NOFOLLOW, name, &args,
                                    sizeof(args));
        // Any other outcome, including ENODATA for no value, is the result; only ENOSYS and EPERM
        // fall through to the path read.
        if (size >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<ssize_t>(size);
        // A filter of system calls may refuse it where the kernel has it: the path answers.
        if (errno == ENOSYS)
            relativeReadsWork.store(false, std::memory_order_relaxed);
    }
    return ::lgetxattr(target.path->c_str(), name, buffer, room);
}

bool readValue(const Target& target, const char* name, std::string& value)
{
    char buffer[64];
    const ssize_t size = target.name ? readAt(target, name, buffer, sizeof(buffer))
                         : target.path ? ::lgetxattr(target.path->c_str(), name, buffer, sizeof(buffer))
                                       : ::fgetxattr(target.fd, name, buffer, sizeof(buffer));
    // An error, a value over 64 bytes (ERANGE) or an empty value all read as no record; both
    // stored forms fit, being 8 hex digits or at most 20 decimal digits.
    if (size <= 0)
        return false;
    value.assign(buffer, static_cast<size_t>(size));
    return true;
}

bool writeValue(const Target& target, const char* name, const std::string& value)
{
    const int result = target.path
                           ? ::lsetxattr(target.path->c_str(), name, value.data(), value.size(), 0)
                           : ::fsetxattr(target.fd, name, value.data(), value.size(), 0);
    return result == 0;
}

bool removeValue(const Target& target, const char* name)
{
    const int result = target.path ? ::lremovexattr(target.path->c_str(), name) : ::fremovexattr(target.fd, name);
    // A missing record counts as removed, so clearing bits that were never stored succeeds.
    return result == 0 || errno == ENODATA;
}

DWORD readAttributes(const Target& target)
{
    std::string text;
    if (!readValue(target, kAttributesName, text))
        return 0;
    // Unparsable text gives 0. Bits outside kStorableAttributes, such as a stored 0x10, are
    // dropped on read as well.
    return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16)) & kStorableAttributes;
}

bool writeAttributes(const Target& target, DWORD bits)
{
    bits &= kStorableAttributes;
    // With nothing storable left (for example only 0x80) the attribute is removed rather than
    // stored as zeros.
    if (bits == 0)
        return removeValue(target, kAttributesName);
    char text[16];
    // Zero-padded hex: 0x3 is stored as "00000003".
    std::snprintf(text, sizeof(text), "%08x", static_cast<unsigned>(bits));
    return writeValue(target, kAttributesName, text);
}

bool readCreation(const Target& target, FILETIME& time)
{
    std::string text;
    if (!readValue(target, kCreationName, text))
        return false;
    time = fileTimeFromTicks(std::strtoull(text.c_str(), nullptr, 10));
    return true;
}

bool writeCreation(const Target& target, const FILETIME& time)
{
    return writeValue(target, kCreationName, std::to_string(fileTimeTicks(time)));
}

} // namespace

// Path forms pass -1 as the descriptor; descriptor forms pass a null path, which selects the f*
// calls.
DWORD storedAttributes(const std::string& linuxPath) { return readAttributes({&linuxPath, -1}); }
DWORD storedAttributes(int fd) { return readAttributes({nullptr, fd}); }
bool storeAttributes(const std::string& linuxPath, DWORD bits) { return writeAttributes({&linuxPath, -1}, bits); }
bool storeAttributes(int fd, DWORD bits) { return writeAttributes({nullptr, fd}, bits); }
bool storedCreationTime(const std::string& linuxPath, FILETIME& time) { return readCreation({&linuxPath, -1}, time); }
bool storedCreationTime(int fd, FILETIME& time) { return readCreation({nullptr, fd}, time); }
// Relative forms keep the whole path for the fallback read.
DWORD storedAttributesAt(int folderFd, const std::string& name, const std::string& linuxPath)
{
    return readAttributes({&linuxPath, folderFd, &name});
}
bool storedCreationTimeAt(int folderFd, const std::string& name, const std::string& linuxPath, FILETIME& time)
{
    return readCreation({&linuxPath, folderFd, &name}, time);
}
bool storeCreationTime(const std::string& linuxPath, const FILETIME& time) { return writeCreation({&linuxPath, -1}, time); }
bool storeCreationTime(int fd, const FILETIME& time) { return writeCreation({nullptr, fd}, time); }

} // namespace standin
