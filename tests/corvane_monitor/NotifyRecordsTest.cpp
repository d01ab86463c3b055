/*
 * Builds FILE_NOTIFY_EXTENDED_INFORMATION chains by hand and checks readNotifyRecords. The reader
 * hands each record that lies within the transferred bytes to the callback. It returns true only
 * when the whole chain was read. A cut header, a next offset past the bytes, a name longer than
 * the bytes or an odd name length stops the walk with false. Records before the bad one have
 * already been delivered.
 */
#include <cstddef>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/monitor/NotifyRecords.h"

namespace {

// This is the size of the fixed header in front of the name. Each record is this header plus its
// UTF-16 name bytes.
constexpr size_t kNameOffset = offsetof(FILE_NOTIFY_EXTENDED_INFORMATION, FileName);

// Appends one record, DWORD-aligned, and returns its offset.
size_t append(std::vector<unsigned char>& buffer, DWORD action, std::int64_t id, const std::u16string& name,
              DWORD nameBytes)
{
    const size_t offset = buffer.size();
    FILE_NOTIFY_EXTENDED_INFORMATION header{};
    header.Action = action;
    header.FileId.QuadPart = id;
    header.FileNameLength = nameBytes;
    // Rounds the header plus the real name up to a multiple of 4, so the next record starts
    // DWORD-aligned. The FileNameLength field may claim a different length.
    buffer.resize(offset + ((kNameOffset + name.size() * 2 + 3) / 4) * 4);
    std::memcpy(buffer.data() + offset, &header, kNameOffset);
    // Copies only the real characters, two bytes each, whatever nameBytes claimed.
    std::memcpy(buffer.data() + offset + kNameOffset, name.data(), name.size() * 2);
    return offset;
}

void link(std::vector<unsigned char>& buffer, size_t from, size_t to)
{
    // NextEntryOffset is the first field and counts from the record's own start. A record never
    // linked keeps the zero from the cleared header and ends the chain.
    const DWORD next = static_cast<DWORD>(to - from);
    std::memcpy(buffer.data() + from, &next, sizeof(next));
}

std::vector<std::wstring> namesRead(const std::vector<unsigned char>& buffer, DWORD bytes, bool& complete)
{
    std::vector<std::wstring> names;
    complete = readNotifyRecords(buffer.data(), bytes,
                                 [&names](const NotifyRecord& record) { names.push_back(record.name); });
    return names;
}

TEST(NotifyRecords, OnlyRecordsWithinTheBytesTransferredAreRead)
{
    std::vector<unsigned char> chain;
    const size_t first = append(chain, FILE_ACTION_RENAMED_OLD_NAME, 7, u"a.txt", 10);
    const size_t second = append(chain, FILE_ACTION_RENAMED_NEW_NAME, 7, u"sub\\b.txt", 18);
    link(chain, first, second);

    std::vector<unsigned char> longName;
    append(longName, FILE_ACTION_ADDED, 1, u"x", 4000);  // says 4000 bytes of name

    std::vector<unsigned char> farNext;
    const size_t only = append(farNext, FILE_ACTION_ADDED, 1, u"y", 2);
    link(farNext, only, 60000);  // points past the end

    std::vector<unsigned char> oddLength;
    append(oddLength, FILE_ACTION_ADDED, 1, u"z", 1);

    struct Case {
        const char* what;
        const std::vector<unsigned char>& buffer;
        DWORD bytes;
        std::vector<std::wstring> names;
        bool complete;
    };
    const Case cases[] = {
        {"a chain of two", chain, static_cast<DWORD>(chain.size()), {L"a.txt", L"sub\\b.txt"}, true},
        {"cut inside the second header", chain, static_cast<DWORD>(second + 8), {L"a.txt"}, false},
        {"nothing transferred (overflow)", chain, 0, {}, false},
        {"name longer than the bytes", longName, static_cast<DWORD>(longName.size()), {}, false},
        {"next record past the bytes", farNext, static_cast<DWORD>(farNext.size()), {L"y"}, false},
        {"odd name length", oddLength, static_cast<DWORD>(oddLength.size()), {}, false},
    };
    for (const Case& c : cases) {
        bool complete = false;
        EXPECT_EQ(namesRead(c.buffer, c.bytes, complete), c.names) << c.what;
        EXPECT_EQ(complete, c.complete) << c.what;
    }
}

TEST(NotifyRecords, FieldsAreTakenFromEachRecord)
{
    std::vector<unsigned char> buffer;
    // An id above 32 bits checks that the full 64-bit FileId is carried over.
    append(buffer, FILE_ACTION_REMOVED, 0x123456789A, u"d", 2);
    FILE_NOTIFY_EXTENDED_INFORMATION header{};
    std::memcpy(&header, buffer.data(), kNameOffset);
    // append leaves the attributes zero, so they are patched into the header after it is written.
    header.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    std::memcpy(buffer.data(), &header, kNameOffset);
    NotifyRecord seen;
    EXPECT_TRUE(readNotifyRecords(buffer.data(), static_cast<DWORD>(buffer.size()),
                                  [&seen](const NotifyRecord& record) { seen = record; }));
    EXPECT_EQ(seen.action, FILE_ACTION_REMOVED);
    EXPECT_EQ(seen.fileId, 0x123456789A);
    EXPECT_EQ(seen.attributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(seen.name, L"d");
}

} // namespace
