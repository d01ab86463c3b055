// One event of the recorder's notification group (identities and names reported, no
// descriptors), with the handles turned into inode numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/filter/FolderMap.h"
#include "platform/journal/FileReference.h"

struct file_handle;

namespace standin {

struct RecorderEvent {
    std::uint64_t mask = 0;
    std::int32_t writer = 0;  // the process whose change raised the event (0: not told)
    std::uint64_t fsid = 0;
    std::uint64_t object = 0; // the item the event is about; 0 when not reported or not resolved
    std::uint16_t objectSequence = 0; // the low bits of its generation, when its handle tells them
    std::uint64_t parent = 0; // its folder and its name there ("." or empty: the folder itself)
    std::string name;
    std::uint64_t oldParent = 0; // a rename's old and new place
    std::string oldName;
    std::uint64_t newParent = 0;
    std::string newName;
    // The item's handle as the kernel gave it (nullptr when not reported): points into the
    // buffer of the read, valid only while its events are handled.
    const file_handle* objectHandle = nullptr;
};

// The inode a handle of the file system `fsid` names, 0 when it cannot be told (an item gone).
using HandleResolver = std::function<std::uint64_t(std::uint64_t fsid, const file_handle& handle)>;

// The events of one read of the group.
std::vector<RecorderEvent> parseRecorderEvents(const char* buffer, std::size_t length, const HandleResolver& resolve);

// The inode of an ext4-style handle (type 1: 32-bit inode, then generation); 0 for other types.
std::uint64_t inodeOfPlainHandle(const file_handle& handle);

// The file system id of a path as these events carry it; false when the path cannot be examined.
bool fsidOfPath(const std::string& path, std::uint64_t& fsid);

} // namespace standin
