// An item's file reference, as NTFS gives one: its inode number with the low 16 bits of its
// generation on top (where NTFS keeps the sequence number of the file record). The generation
// is the number ext4 gives an inode each time it is allocated anew, so an item given a deleted
// item's inode number has another reference and the deleted item's records are never taken for
// its own. What GetFileInformationByHandle reports as the file index and what the journals and
// their file tables name every item (file or folder) by.
#pragma once

#include <cstdint>
#include <string>

struct file_handle;

namespace standin {

std::uint64_t fileReference(std::uint64_t inode, std::uint16_t sequence);

// The low 16 bits of the generation of an ext4-style handle (type 1: 32-bit inode, then
// generation), 0 for other types.
std::uint16_t sequenceOfPlainHandle(const file_handle& handle);
// The same for the item at a path (not followed when it is a link), 0 when it cannot be told.
std::uint16_t sequenceOfPath(const std::string& path);
// The same for an open item (an O_PATH descriptor will do).
std::uint16_t sequenceOfDescriptor(int fd);

// The reference of the item at a path (not followed when it is a link), 0 when it is not there.
std::uint64_t fileReferenceOfPath(const std::string& path);

} // namespace standin
