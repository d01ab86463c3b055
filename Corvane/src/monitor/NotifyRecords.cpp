/*
 * Walks the chain of FILE_NOTIFY_EXTENDED_INFORMATION records that a directory read left in its
 * buffer. Each fixed header and each name unit is copied out with memcpy, so no record is read
 * through a misaligned pointer or past the transferred bytes.
 */
#include "Corvane/src/monitor/NotifyRecords.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kNameOffset = offsetof(FILE_NOTIFY_EXTENDED_INFORMATION, FileName);

// The record at the offset; false when it does not lie within the bytes.
bool readRecord(const unsigned char* buffer, DWORD bytes, size_t offset, FILE_NOTIFY_EXTENDED_INFORMATION& header,
                NotifyRecord& record)
{
    // A record must start on a 4-byte boundary, so an offset of 6 fails; its fixed part must also
    // fit within the bytes.
    if (offset % sizeof(DWORD) != 0 || offset + kNameOffset > bytes)
        return false;
    std::memcpy(&header, buffer + offset, kNameOffset);
    // The name length counts bytes: it must be even, since each unit takes 2 bytes, and it must
    // fit in the bytes that remain after the header.
    if (header.FileNameLength % 2 != 0 || header.FileNameLength > bytes - offset - kNameOffset)
        return false;
    record.action = header.Action;
    record.attributes = header.FileAttributes;
    record.fileId = header.FileId.QuadPart;
    record.name.resize(header.FileNameLength / 2);
    for (size_t i = 0; i < record.name.size(); ++i) {
        char16_t unit = 0;
        std::memcpy(&unit, buffer + offset + kNameOffset + i * 2, 2);
        record.name[i] = static_cast<wchar_t>(unit);
    }
    return true;
}

} // namespace

bool readNotifyRecords(const unsigned char* buffer, DWORD bytes, const std::function<void(const NotifyRecord&)>& visit)
{
    FILE_NOTIFY_EXTENDED_INFORMATION header{};
    NotifyRecord record;
    size_t offset = 0;
    while (true) {
        if (!readRecord(buffer, bytes, offset, header, record))
            return false;
        visit(record);
        // A zero NextEntryOffset marks the last record; a nonzero offset that lands outside the
        // bytes ends the walk with false on the next read.
        if (header.NextEntryOffset == 0)
            return true;
        offset += header.NextEntryOffset;
    }
}
