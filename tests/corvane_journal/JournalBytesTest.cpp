// The journal's byte layouts read from crafted buffers: whatever the lengths say, the reading
// stays inside the buffer and ends.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/journal/JournalBytes.h"
#include "platform/journal/JournalApi.h"

namespace {

// The fixed part of a V2 record ahead of its name. Every record built here puts the name at
// exactly this offset, so a name's bytes start at record start plus kHeader.
constexpr std::size_t kHeader = offsetof(USN_RECORD_V2, FileName);

// Copies the raw bytes of value into bytes at offset, so unaligned offsets work. It checks no
// bounds: the caller must make sure offset + sizeof(T) fits inside bytes.
template <typename T>
void put(std::vector<unsigned char>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Appends a record with the name; length and name length may be overridden to lie.
void appendRecord(std::vector<unsigned char>& buffer, std::int64_t usn, const std::u16string& name,
                  long recordLength = -1, long nameBytes = -1)
{
    const std::size_t at = buffer.size();
    // The true record size is the header plus two bytes per UTF-16 unit, rounded up to a multiple
    // of 8. For example, a 70-byte total becomes (70 + 7) / 8 * 8 = 72.
    const std::size_t honest = (kHeader + name.size() * 2 + 7) / 8 * 8;
    // The new record is zero-filled, so every field not written below, such as the time stamp or
    // the attributes, reads as 0.
    buffer.resize(at + honest, 0);
    // With -1 the true length is written. Any other value is stored as it is, even one that lies,
    // while the buffer still grows by the true size, so the records after it sit where a sound
    // walk expects them.
    put<std::uint32_t>(buffer, at, static_cast<std::uint32_t>(recordLength < 0 ? honest : recordLength));
    // Major version 2, matching the V2 layout.
    put<std::uint16_t>(buffer, at + 4, 2);
    // The file reference is 40 + usn, so usn 7 gives 47, which RecordFieldsAndNames checks.
    put<std::uint64_t>(buffer, at + offsetof(USN_RECORD_V2, FileReferenceNumber), 40 + usn);
    put<std::uint64_t>(buffer, at + offsetof(USN_RECORD_V2, ParentFileReferenceNumber), 5);
    put<std::int64_t>(buffer, at + offsetof(USN_RECORD_V2, Usn), usn);
    put<std::uint32_t>(buffer, at + offsetof(USN_RECORD_V2, Reason), USN_REASON_FILE_DELETE);
    // The name length counts bytes, not units. nameBytes can make it claim more than was copied,
    // and the cast keeps only its low 16 bits.
    put<std::uint16_t>(buffer, at + offsetof(USN_RECORD_V2, FileNameLength),
                       static_cast<std::uint16_t>(nameBytes < 0 ? name.size() * 2 : nameBytes));
    put<std::uint16_t>(buffer, at + offsetof(USN_RECORD_V2, FileNameOffset), static_cast<std::uint16_t>(kHeader));
    std::memcpy(buffer.data() + at + kHeader, name.data(), name.size() * 2);
}

// Collects the name of each record the walk reaches; returning true from the visitor asks the walk
// to go on.
std::vector<std::u16string> namesOf(const std::vector<unsigned char>& buffer)
{
    std::vector<std::u16string> names;
    qm::forEachUsnRecord(buffer.data(), buffer.size(), [&](const UsnRecordInfo& record) {
        names.push_back(record.name());
        return true;
    });
    return names;
}

// Three records with a bad length on the middle one. The walk must stop there, keeping only
// "a.txt", while a true length lets all three through.
TEST(JournalBytes, RecordsAreReadUntilALengthThatCannotBeTrue)
{
    struct Case {
        const char* what;
        long badLength;
        std::size_t expected; // records read
    };
    const Case cases[] = {
        {"length 0 ends the reading", 0, 1},
        {"a length below the header ends it", static_cast<long>(kHeader) - 8, 1},
        {"a length past the buffer ends it", 100000, 1},
        {"an honest length goes on", -1, 3},
    };
    for (const Case& c : cases) {
        // Eight zero bytes come before the first record, and the walk is expected to start after
        // them.
        std::vector<unsigned char> buffer(8, 0);
        appendRecord(buffer, 1, u"a.txt");
        appendRecord(buffer, 2, u"b.txt", c.badLength);
        appendRecord(buffer, 3, u"c.txt");
        EXPECT_EQ(namesOf(buffer).size(), c.expected) << c.what;
    }
}

TEST(JournalBytes, RecordFieldsAndNames)
{
    std::vector<unsigned char> buffer(8, 0);
    // The name mixes non-ASCII units, an apostrophe, percent, underscore and a double quote, and
    // must come back unchanged.
    appendRecord(buffer, 7, u"\u6587\u4EF6 '%_\".txt");
    const std::u16string longName(300, u'x');
    appendRecord(buffer, 8, longName);
    // Only 10 bytes of name are present. The claim of 4000 reaches far past the record and the
    // buffer.
    appendRecord(buffer, 9, u"short", -1, 4000); // claims 4000 bytes of name
    std::vector<UsnRecordInfo> records;
    qm::forEachUsnRecord(buffer.data(), buffer.size(), [&](const UsnRecordInfo& record) {
        records.push_back(record);
        return true;
    });
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].usn, 7);
    EXPECT_EQ(records[0].fileRef, 47u);
    EXPECT_EQ(records[0].parentRef, 5u);
    EXPECT_EQ(records[0].reason, USN_REASON_FILE_DELETE);
    EXPECT_EQ(records[0].name(), u"\u6587\u4EF6 '%_\".txt");
    EXPECT_EQ(records[1].name(), std::u16string(261, u'x')) << "names are cut to 261 units";
    // The name may not run past its record: what lies inside it is taken, nothing beyond.
    EXPECT_EQ(records[2].name().substr(0, 5), u"short");
    // Whatever the claim, the name can hold no more units than the bytes after one header, halved.
    EXPECT_LE(records[2].name().size(), (buffer.size() - kHeader) / 2);
}

TEST(JournalBytes, VisitorStopsTheWalk)
{
    std::vector<unsigned char> buffer(8, 0);
    appendRecord(buffer, 1, u"a");
    appendRecord(buffer, 2, u"b");
    int seen = 0;
    // The visitor returns ++seen < 1, which is false on its first call. The walk stops after one
    // record and reports false.
    EXPECT_FALSE(qm::forEachUsnRecord(buffer.data(), buffer.size(), [&](const UsnRecordInfo&) { return ++seen < 1; }));
    EXPECT_EQ(seen, 1);
}

// An answer of FSCTL_GET_NTFS_FILE_RECORD: reference, length, then the record with its
// attributes from offset 56.
struct FileRecordBytes {
    // A 12-byte prefix (8 for the reference, 4 for the length) followed by a 1024-byte record.
    std::vector<unsigned char> bytes = std::vector<unsigned char>(12 + 1024, 0);
    // The offset inside the record where the next attribute goes. It starts at 56, the
    // first-attribute offset written into the record header.
    std::size_t next = 56;

    explicit FileRecordBytes(std::uint64_t ref, std::uint16_t flags = 1)
    {
        put<std::uint64_t>(bytes, 0, ref);
        put<std::uint32_t>(bytes, 8, 1024);
        // Record offset 20 holds the first attribute's offset, and offset 22 holds the flags (1 by
        // default).
        put<std::uint16_t>(bytes, 12 + 20, 56);
        put<std::uint16_t>(bytes, 12 + 22, flags);
    }
    // Writes the attribute's type and length, a value offset of 24, the parent reference at the
    // value's start, the name's unit count at value + 64 and the name at value + 66. claimedUnits,
    // when non-zero, lets the count lie.
    void attribute(std::uint32_t type, std::uint32_t length, std::uint64_t parent = 0, const std::u16string& name = {},
                   std::uint8_t claimedUnits = 0)
    {
        const std::size_t at = 12 + next;
        put<std::uint32_t>(bytes, at, type);
        put<std::uint32_t>(bytes, at + 4, length);
        put<std::uint16_t>(bytes, at + 20, 24);
        put<std::uint64_t>(bytes, at + 24, parent);
        bytes[at + 24 + 64] = claimedUnits ? claimedUnits : static_cast<std::uint8_t>(name.size());
        std::memcpy(bytes.data() + at + 24 + 66, name.data(), name.size() * 2);
        // next moves by the stated length, even 0 or 5000. A lying length therefore decides where
        // a later attribute or end marker would land.
        next += length;
    }
    // A type of 0xFFFFFFFF at next marks the end of the attributes.
    void end() { put<std::uint32_t>(bytes, 12 + next, 0xFFFFFFFFu); }
};

TEST(JournalBytes, FileRecordNamesAndParents)
{
    FileRecordBytes record(77);
    // A 96-byte attribute of type 0x10, which must be stepped over. The two 0x30 attributes that
    // follow are expected back as names, in order.
    record.attribute(0x10, 96);
    record.attribute(0x30, 112, 5, u"Docs");
    record.attribute(0x30, 112, 5, u"DOCS~1");
    record.end();
    qm::FileRecordFacts facts;
    ASSERT_TRUE(qm::parseFileRecord(record.bytes.data(), record.bytes.size(), 77, facts));
    EXPECT_EQ(facts.flags, 1);
    ASSERT_EQ(facts.names.size(), 2u);
    EXPECT_EQ(facts.names[0].parentRef, 5u);
    EXPECT_EQ(facts.names[0].name, u"Docs");
    EXPECT_EQ(facts.names[1].name, u"DOCS~1");
}

TEST(JournalBytes, MalformedFileRecordsEndTheWalk)
{
    struct Case {
        const char* what;
        std::uint32_t secondLength;
        std::uint8_t claimedUnits;
        std::size_t names;
    };
    const Case cases[] = {
        {"attribute length 0 ends the walk", 0, 0, 1},
        {"an attribute past the record ends it", 5000, 0, 1},
        {"a name longer than its attribute is not taken", 112, 200, 1},
        {"a sound attribute is read", 112, 0, 2},
    };
    for (const Case& c : cases) {
        FileRecordBytes record(77);
        record.attribute(0x30, 112, 5, u"one");
        record.attribute(0x30, c.secondLength, 5, u"two", c.claimedUnits);
        // The end marker is written only after a sound attribute. With length 0 it would overwrite
        // the second attribute itself. With 5000 it would land past the 1036-byte vector, since
        // put checks nothing.
        if (c.secondLength == 112)
            record.end();
        qm::FileRecordFacts facts;
        ASSERT_TRUE(qm::parseFileRecord(record.bytes.data(), record.bytes.size(), 77, facts)) << c.what;
        EXPECT_EQ(facts.names.size(), c.names) << c.what;
    }
}

TEST(JournalBytes, FileRecordOfAnotherReferenceOrShortIsRefused)
{
    FileRecordBytes record(76);
    record.attribute(0x30, 112, 5, u"near");
    record.end();
    qm::FileRecordFacts facts;
    // The record belongs to reference 76, not 77, so it is refused.
    EXPECT_FALSE(qm::parseFileRecord(record.bytes.data(), record.bytes.size(), 77, facts));
    // 20 bytes cannot hold the 12-byte prefix plus the record header fields read at offsets 20 and
    // 22.
    EXPECT_FALSE(qm::parseFileRecord(record.bytes.data(), 20, 76, facts));
}

} // namespace
