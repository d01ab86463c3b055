/*
 * Derives file references from an inode number and the generation read from a Linux file handle,
 * which name_to_handle_at gives for a path or an open descriptor; any failure gives sequence 0.
 */
#include "platform/journal/FileReference.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace standin {
namespace {

constexpr std::uint32_t kIno32GenHandle = 1;

std::uint16_t sequenceAt(int dirFd, const char* path, int flags)
{
    // Leaves room for the largest handle after file_handle's variable-length byte array.
    struct {
        file_handle handle;
        unsigned char bytes[MAX_HANDLE_SZ];
    } buffer{};
    // name_to_handle_at needs the buffer's capacity on input.
    buffer.handle.handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(dirFd, path, &buffer.handle, &mountId, flags) != 0)
        return 0;
    return sequenceOfPlainHandle(buffer.handle);
}

} // namespace

std::uint64_t fileReference(std::uint64_t inode, std::uint16_t sequence)
{
    // The inode fills the low 48 bits with the sequence above it: inode 12 with sequence 3 gives
    // 0x000300000000000C. An inode with bits at or above bit 48 would overlap the sequence.
    return inode | static_cast<std::uint64_t>(sequence) << 48;
}

std::uint16_t sequenceOfPlainHandle(const file_handle& handle)
{
    if (static_cast<std::uint32_t>(handle.handle_type) != kIno32GenHandle || handle.handle_bytes < 8)
        return 0;
    std::uint32_t generation = 0;
    // The generation follows the 32-bit inode, at bytes 4 to 7.
    std::memcpy(&generation, handle.f_handle + 4, sizeof generation);
    return static_cast<std::uint16_t>(generation);
}

std::uint16_t sequenceOfPath(const std::string& path)
{
    return sequenceAt(AT_FDCWD, path.c_str(), 0);
}

std::uint16_t sequenceOfDescriptor(int fd)
{
    // An empty path with AT_EMPTY_PATH names the descriptor's own item.
    return sequenceAt(fd, "", AT_EMPTY_PATH);
}

std::uint64_t fileReferenceOfPath(const std::string& path)
{
    struct stat st {};
    // When lstat fails the result is 0, never a reference built from the sequence alone.
    return ::lstat(path.c_str(), &st) == 0 ? fileReference(st.st_ino, sequenceOfPath(path)) : 0;
}

} // namespace standin
