/*
 * Lays queued changes out as the chained notify records of a read's buffer, in the plain or
 * extended layout the read asked for. recordSize gives one record's aligned size, and writeRecords
 * fills the buffer front to back. Each change it writes is taken off the queue, and each record is
 * linked to the next once that one fits.
 */
#include "platform/watch/NotifyRecords.h"

#include <cstddef>
#include <cstring>

#include "platform/watch/WatchApi.h"

namespace standin {
namespace {

std::size_t alignUp(std::size_t value, std::size_t alignment)
{
    // Rounds up to a multiple: 13 to a multiple of 4 gives 16, and 16 stays 16.
    return (value + alignment - 1) / alignment * alignment;
}

LARGE_INTEGER largeOf(std::uint64_t value)
{
    LARGE_INTEGER result{};
    result.QuadPart = static_cast<LONGLONG>(value);
    return result;
}

LARGE_INTEGER largeOf(const FILETIME& time)
{
    // The high half goes into the upper 32 bits and the low half into the lower.
    return largeOf((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void writePlain(const WatchChange& change, unsigned char* at)
{
    FILE_NOTIFY_INFORMATION record{};
    record.Action = change.action;
    record.FileNameLength = static_cast<DWORD>(change.name.size() * sizeof(char16_t));
    // Only the bytes before FileName come from the struct. With an empty name the record is 12
    // bytes, while the struct with its one-character array and padding is larger, so copying all
    // of it would run past the record.
    std::memcpy(at, &record, offsetof(FILE_NOTIFY_INFORMATION, FileName));
    std::memcpy(at + offsetof(FILE_NOTIFY_INFORMATION, FileName), change.name.data(), record.FileNameLength);
}

void writeExtended(const WatchChange& change, unsigned char* at)
{
    FILE_NOTIFY_EXTENDED_INFORMATION record{};
    record.Action = change.action;
    record.CreationTime = largeOf(change.creationTime);
    record.LastModificationTime = largeOf(change.lastWriteTime);
    // No separate change time is held, so the write time stands in for it.
    record.LastChangeTime = largeOf(change.lastWriteTime);
    record.LastAccessTime = largeOf(change.lastAccessTime);
    // Rounded up to 4096-byte units: a size of 5000 gives 8192, and 0 gives 0.
    record.AllocatedLength = largeOf((change.size + 4095) / 4096 * 4096);
    record.FileSize = largeOf(change.size);
    record.FileAttributes = change.attributes;
    record.FileId = largeOf(change.fileId);
    record.ParentFileId = largeOf(change.parentId);
    record.FileNameLength = static_cast<DWORD>(change.name.size() * sizeof(char16_t));
    std::memcpy(at, &record, offsetof(FILE_NOTIFY_EXTENDED_INFORMATION, FileName));
    std::memcpy(at + offsetof(FILE_NOTIFY_EXTENDED_INFORMATION, FileName), change.name.data(), record.FileNameLength);
}

} // namespace

std::size_t recordSize(const WatchChange& change, int informationClass)
{
    const std::size_t nameBytes = change.name.size() * sizeof(char16_t);
    if (informationClass == ReadDirectoryNotifyExtendedInformation)
        return alignUp(offsetof(FILE_NOTIFY_EXTENDED_INFORMATION, FileName) + nameBytes, 8);
    // Plain records align to 4 bytes: a 5-character name is 10 bytes after the 12-byte header, 22
    // in all, rounded up to 24. Extended records align to 8.
    return alignUp(offsetof(FILE_NOTIFY_INFORMATION, FileName) + nameBytes, 4);
}

DWORD writeRecords(std::deque<WatchChange>& changes, void* buffer, DWORD length, int informationClass)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t used = 0;
    std::size_t previous = 0;
    bool first = true;
    while (!changes.empty()) {
        const std::size_t size = recordSize(changes.front(), informationClass);
        // A change that does not fit stays at the queue's front, with all those behind it, for the
        // next read.
        if (used + size > length)
            break;
        // Zeroing first clears the padding after the name and leaves NextEntryOffset at 0, which
        // marks the last record until a later record patches it.
        std::memset(bytes + used, 0, size);
        if (informationClass == ReadDirectoryNotifyExtendedInformation)
            writeExtended(changes.front(), bytes + used);
        else
            writePlain(changes.front(), bytes + used);
        if (!first) {
            // The distance from the previous record's start to this one's, e.g. 24 after a 24-byte
            // record.
            const DWORD next = static_cast<DWORD>(used - previous);
            std::memcpy(bytes + previous, &next, sizeof next); // NextEntryOffset is the first field
        }
        first = false;
        previous = used;
        used += size;
        changes.pop_front();
    }
    return static_cast<DWORD>(used);
}

} // namespace standin
