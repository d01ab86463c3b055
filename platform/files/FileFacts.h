// What GetFileAttributesExW, FindFirstFileW and GetFileInformationByHandle report of an item.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"

namespace standin {

struct FileFacts {
    DWORD attributes = 0;
    FILETIME creationTime{};
    FILETIME lastAccessTime{};
    FILETIME lastWriteTime{};
    std::uint64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t links = 0;
};

// The facts of a path; a symbolic link is described itself (REPARSE_POINT, plus DIRECTORY
// when it leads to a folder). False with errno set when the path cannot be examined.
bool factsOfPath(const std::string& linuxPath, FileFacts& facts);
// The same of the item `name` in the open folder `folderFd`, whose whole path is `linuxPath`:
// each read looks up one name, not the whole path.
bool factsAt(int folderFd, const std::string& name, const std::string& linuxPath, FileFacts& facts);
// Only the attributes of factsOfPath (no times or size are read).
bool attributesOfPath(const std::string& linuxPath, DWORD& attributes);
// The facts of factsOfPath without what is stored apart from the inode (attributes beyond those
// the item's kind gives, a creation time), which takes a read of its own per item: what a watch
// needs to know of each item of a large tree.
bool kindOfPath(const std::string& linuxPath, FileFacts& facts);

// The facts of an open item; the path names it.
bool factsOfDescriptor(int fd, const std::string& linuxPath, FileFacts& facts);

// Whether the file system records birth times where the path lies.
bool hasBirthTime(const std::string& linuxPath);

} // namespace standin
