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

// Gives a file just created by the stand-in its logical size without data, reporting SPARSE and
// RECALL_ON_DATA_ACCESS (its times are set by the caller).
bool dehydrateNewFile(int fd, std::uint64_t logicalSize);

// Writes a range. The caller hides the writes from watches and puts the times back when its
// transfer ends (hideOwnWrite, restoreTimes, ownWriteDone).
bool writeRange(int writableFd, const void* data, std::uint64_t offset, std::uint64_t length);

// Data the stand-in itself moves in or out of a placeholder is not a change of its content:
// directory watches of this process do not report it. hideOwnWrite comes right before the
// change, ownWriteDone right after it with the item as the change left it.
void hideOwnWrite(const std::string& linuxPath);
// Call right before removing an item the stand-in made itself and could not finish: watches
// report neither its appearance nor its removal while nothing is at the path.
void hideOwnRemoval(const std::string& linuxPath);
void ownWriteDone(const std::string& linuxPath, int fd);
void ownWriteDone(const std::string& linuxPath, const struct stat& after);

// Puts back the access and write times of `before`.
bool restoreTimes(int fd, const struct stat& before);

// Clears SPARSE and RECALL_ON_DATA_ACCESS once every byte is present.
bool markDataPresent(int fd);

// Shows a pin state in the attributes: PINNED or UNPINNED, neither for the other states.
bool showPinState(int fd, DWORD pin);
// Clears every attribute bit the cloud-files state set (an item that is a plain item again).
bool clearCloudAttributes(int fd);

// A fingerprint of the file's data: kNoData when it holds no data blocks, else its size and a
// hash of its bytes; "" when it cannot be read.
inline constexpr const char* kNoData = "none";
std::string contentPrintOf(int fd);

} // namespace standin
