// The data side of placeholders: dropping a file's data, writing transferred ranges, and the
// attribute bits that tell a dehydrated file.
#pragma once

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "platform/base/WinTypes.h"

namespace standin {

// A read-write descriptor of the same file (-1 with errno set).
int openForWriting(int fd);

// Leaves a sparse file of logicalSize bytes without data, its access and write times as they
// were, reporting SPARSE and RECALL_ON_DATA_ACCESS.
bool dropFileData(int fd, std::uint64_t logicalSize);

// Writes a range and puts the write time back, so that the stand-in's own writes do not count
// as a change of the item.
bool writeRange(int writableFd, const void* data, std::uint64_t offset, std::uint64_t length);

// Clears SPARSE and RECALL_ON_DATA_ACCESS once every byte is present.
bool markDataPresent(int fd);

// Shows a pin state in the attributes: PINNED or UNPINNED, neither for the other states.
bool showPinState(int fd, DWORD pin);
// Clears every attribute bit the cloud-files state set (an item that is a plain item again).
bool clearCloudAttributes(int fd);

// A fingerprint of the file's data: "none" when it holds no data blocks, else a hash of its
// bytes; "" when it cannot be read.
std::string contentPrintOf(int fd);

} // namespace standin
