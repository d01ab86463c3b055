// One reported change and its record in a caller's buffer.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/base/WinTypes.h"

namespace standin {

struct WatchChange {
    DWORD action = 0;
    std::u16string name; // relative to the watched folder, backslashes
    DWORD attributes = 0;
    std::uint64_t fileId = 0;
    std::uint64_t parentId = 0;
    FILETIME creationTime{};
    FILETIME lastWriteTime{};
    FILETIME lastAccessTime{};
    std::uint64_t size = 0;
};

// The bytes one change takes in a buffer of the given information class (1 plain, 2 extended).
std::size_t recordSize(const WatchChange& change, int informationClass);

// Moves as many changes from the front of the queue into the buffer as fit, chained by
// NextEntryOffset; returns the bytes written (0 when not even the first fits).
DWORD writeRecords(std::deque<WatchChange>& changes, void* buffer, DWORD length, int informationClass);

} // namespace standin
