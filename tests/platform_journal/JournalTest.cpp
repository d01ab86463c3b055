#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/journal/ChangeRecorder.h"
#include "platform/journal/FileReference.h"
#include "platform/journal/JournalApi.h"
#include "platform/journal/JournalStore.h"
#include "platform/system/SystemTime.h"
#include "platform/text/CodePages.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;
using standin::ChangeRecorder;

namespace {

// The reasons the reader asks for. With this mask a rename yields its old-name, new-name and close
// records, a delete its single close record, and a write or create only the final record, the one
// that carries CLOSE.
constexpr DWORD kPartMask =
    USN_REASON_CLOSE | USN_REASON_RENAME_NEW_NAME | USN_REASON_RENAME_OLD_NAME | USN_REASON_FILE_DELETE;

// One journal record reduced to the fields the tests compare; the name is converted from the
// record's UTF-16 to UTF-8.
struct Entry {
    USN usn = 0;
    std::uint64_t ref = 0;
    std::uint64_t parent = 0;
    std::int64_t timeStamp = 0;
    DWORD reason = 0;
    std::string name;
};

// The item's reference as the journal and GetFileInformationByHandle give it.
std::uint64_t inodeOf(const std::string& path)
{
    return standin::fileReferenceOfPath(path);
}

// Current system time as one 64-bit FILETIME value in 100-nanosecond ticks, the same scale as a
// record's TimeStamp, so a record's time can be bracketed by readings taken before and after a
// change.
std::int64_t nowFileTime()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Takes a count of UTF-16 units rather than a NUL-terminated string, because journal and
// file-record names carry a length and no terminator.
std::string utf8(const char16_t* units, std::size_t count)
{
    return standin::utf16ToUtf8(std::wstring(units, units + count));
}

// Owns a read-write handle to a volume device. The handle stays INVALID_HANDLE_VALUE when opening
// fails, so callers check handle() before use, and the destructor closes only a valid handle.
class Volume {
public:
    explicit Volume(const wchar_t* name = L"\\\\.\\C:")
        : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr))
    {
    }
    ~Volume()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    HANDLE handle() const { return handle_; }

    // Succeeds only when the call returns the full USN_JOURNAL_DATA_V0. That gives the journal
    // identifier every read request must carry and the NextUsn at which a read would end.
    bool query(USN_JOURNAL_DATA_V0& data)
    {
        DWORD got = 0;
        return DeviceIoControl(handle_, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data, &got, nullptr) &&
               got == sizeof data;
    }

    // One read as the reader does it; the records are checked for their layout on the way.
    bool readOnce(READ_USN_JOURNAL_DATA_V0& request, std::vector<Entry>& entries, DWORD bufferSize = 4096)
    {
        // The output begins with an 8-byte USN, the start for the next read, followed by whole
        // records.
        std::vector<unsigned char> buffer(bufferSize);
        DWORD got = 0;
        if (!DeviceIoControl(handle_, FSCTL_READ_USN_JOURNAL, &request, sizeof request, buffer.data(), bufferSize,
                             &got, nullptr))
            return false;
        // Even a read that finds no records must return that leading USN.
        EXPECT_GE(got, sizeof(USN));
        // Walks the records by RecordLength. The fixed part of a record is 60 bytes and the name
        // follows at offset 60, so each record is checked to be version 2.0, 8-byte aligned, long
        // enough for its name, and inside the returned bytes.
        for (DWORD offset = sizeof(USN); offset < got;) {
            USN_RECORD_V2 record;
            std::memcpy(&record, buffer.data() + offset, sizeof record);
            EXPECT_EQ(record.MajorVersion, 2);
            EXPECT_EQ(record.MinorVersion, 0);
            EXPECT_EQ(record.FileNameOffset, 60);
            EXPECT_EQ(record.RecordLength % 8, 0u);
            EXPECT_GE(record.RecordLength, 60u + record.FileNameLength);
            EXPECT_LE(offset + record.RecordLength, got);
            // FileNameLength is in bytes, so the name has half as many UTF-16 units.
            std::vector<char16_t> name(record.FileNameLength / 2);
            std::memcpy(name.data(), buffer.data() + offset + 60, record.FileNameLength);
            entries.push_back(Entry{record.Usn, record.FileReferenceNumber, record.ParentFileReferenceNumber,
                                    record.TimeStamp.QuadPart, record.Reason, utf8(name.data(), name.size())});
            offset += record.RecordLength;
        }
        // The leading USN becomes the next StartUsn, so calling again continues after the last
        // record returned.
        std::memcpy(&request.StartUsn, buffer.data(), sizeof(USN));
        // True only when records came back; a buffer holding just the USN ends the caller's loop.
        return got > sizeof(USN);
    }

    // Reads from start to the end of the journal with the given reason mask, which is every reason
    // by default. Returns an empty list when the journal cannot be queried.
    std::vector<Entry> readAll(DWORD mask = 0xFFFFFFFFu, USN start = 0)
    {
        std::vector<Entry> entries;
        USN_JOURNAL_DATA_V0 data{};
        if (!query(data))
            return entries;
        // Fields in order: start USN, reason mask, ReturnOnlyOnClose, Timeout, BytesToWaitFor, and
        // the journal's identifier.
        READ_USN_JOURNAL_DATA_V0 request{start, mask, 0, 0, 0, data.UsnJournalID};
        // readOnce advances request.StartUsn itself, so the loop body is empty.
        while (readOnce(request, entries)) {
        }
        return entries;
    }

    // The first file-name attribute of a reference's record, read the way the reader does.
    bool fileName(std::uint64_t ref, std::uint64_t& parent, std::string& name, bool& inUse)
    {
        // The file record segment size sets how large a record the output must hold.
        NTFS_VOLUME_DATA_BUFFER volumeData{};
        DWORD got = 0;
        if (!DeviceIoControl(handle_, FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, &volumeData, sizeof volumeData, &got,
                             nullptr))
            return false;
        // The output starts with the 8-byte reference and a 4-byte record length before the record
        // itself, so the buffer is a little larger than one segment.
        std::vector<unsigned char> out(volumeData.BytesPerFileRecordSegment + 15);
        if (!DeviceIoControl(handle_, FSCTL_GET_NTFS_FILE_RECORD, &ref, sizeof ref, out.data(),
                             static_cast<DWORD>(out.size()), &got, nullptr))
            return false;
        std::uint64_t outRef = 0;
        std::memcpy(&outRef, out.data(), 8);
        // The returned reference must be the one asked for.
        EXPECT_EQ(outRef, ref);
        // header is the start of the file record. The offset of its first attribute is at byte 20
        // and its flags are at byte 22, where bit 0 marks the record as in use.
        const unsigned char* header = out.data() + 12;
        std::uint16_t first = 0;
        std::uint16_t flags = 0;
        std::memcpy(&first, header + 20, 2);
        std::memcpy(&flags, header + 22, 2);
        inUse = flags & 1;
        // Steps through the attributes by their length. It stops at the end marker, at a zero
        // length, or at an attribute header that would not fit in the segment.
        for (std::size_t at = first; at + 24 <= volumeData.BytesPerFileRecordSegment;) {
            std::uint32_t type = 0;
            std::uint32_t length = 0;
            std::memcpy(&type, header + at, 4);
            std::memcpy(&length, header + at + 4, 4);
            if (type == 0xFFFFFFFFu || length == 0)
                break;
            // Type 0x30 is the NTFS file-name attribute. Its value begins with the parent
            // reference, holds the name length in units at byte 64, and holds the name itself at
            // byte 66.
            if (type == 0x30) {
                std::uint16_t valueOffset = 0;
                std::memcpy(&valueOffset, header + at + 20, 2);
                const unsigned char* value = header + at + valueOffset;
                std::memcpy(&parent, value, 8);
                std::vector<char16_t> units(value[64]);
                std::memcpy(units.data(), value + 66, units.size() * 2);
                name = utf8(units.data(), units.size());
                return true;
            }
            at += length;
        }
        // The record has no file-name attribute.
        return false;
    }

private:
    HANDLE handle_;
};

// Reason and name pairs in record order, so a whole expected sequence can be compared at once.
std::vector<std::pair<DWORD, std::string>> reasonsOf(const std::vector<Entry>& entries)
{
    std::vector<std::pair<DWORD, std::string>> result;
    for (const auto& e : entries)
        result.emplace_back(e.reason, e.name);
    return result;
}

} // namespace

// Each case makes one change and then rereads the whole journal. The change must add exactly its
// expected records, all for the same item, with the expected parents, rising USNs, and timestamps
// between the readings taken around it.
TEST_F(MachineTest, RecordsEachChangeWithItsReasonSequence)
{
    const std::string sync = machine.driveC() + "/sync";
    TestMachine::writeFile(sync + "/sub/a.txt", "a");
    TestMachine::writeFile(sync + "/d.txt", "d");
    TestMachine::writeFile(sync + "/w.txt", "old");
    // These references are taken before any change, because the cases compare parents against
    // them.
    const std::uint64_t syncRef = inodeOf(sync);
    const std::uint64_t subRef = inodeOf(sync + "/sub");
    struct Case {
        const char* what;
        std::function<bool()> change;
        std::uint64_t ref; // 0: the item's after the change
        std::string refPath;
        std::vector<std::pair<DWORD, std::string>> reasons;
        std::vector<std::uint64_t> parents;
    };
    // The cases are built before any change and run in order, each depending on the one before:
    // move takes the b.txt that rename made, and both keep the reference a.txt had. Writing over
    // content records a truncation first, then truncation with extension, then the close.
    const std::vector<Case> cases = {
        {"delete", [] { return ChangeRecorder::deleteItem(L"C:\\sync\\d.txt"); }, inodeOf(sync + "/d.txt"), "",
         {{0x80000200u, "d.txt"}}, {syncRef}},
        {"rename", [] { return ChangeRecorder::moveItem(L"C:\\sync\\sub\\a.txt", L"C:\\sync\\sub\\b.txt"); },
         inodeOf(sync + "/sub/a.txt"), "",
         {{0x1000u, "a.txt"}, {0x2000u, "b.txt"}, {0x80002000u, "b.txt"}}, {subRef, subRef, subRef}},
        {"move", [] { return ChangeRecorder::moveItem(L"C:\\sync\\sub\\b.txt", L"C:\\sync\\b.txt"); },
         inodeOf(sync + "/sub/a.txt"), "",
         {{0x1000u, "b.txt"}, {0x2000u, "b.txt"}, {0x80002000u, "b.txt"}}, {subRef, syncRef, syncRef}},
        {"write over content", [] { return ChangeRecorder::writeFile(L"C:\\sync\\w.txt", "new"); },
         inodeOf(sync + "/w.txt"), "",
         {{0x4u, "w.txt"}, {0x6u, "w.txt"}, {0x80000006u, "w.txt"}}, {syncRef, syncRef, syncRef}},
        {"new file", [] { return ChangeRecorder::writeFile(L"C:\\sync\\n.txt", "n"); }, 0, sync + "/n.txt",
         {{0x100u, "n.txt"}, {0x102u, "n.txt"}, {0x80000102u, "n.txt"}}, {syncRef, syncRef, syncRef}},
        {"new folder", [] { return ChangeRecorder::createFolder(L"C:\\sync\\f"); }, 0, sync + "/f",
         {{0x100u, "f"}, {0x80000100u, "f"}}, {syncRef, syncRef}},
    };
    Volume volume;
    ASSERT_NE(volume.handle(), INVALID_HANDLE_VALUE);
    // seen counts the records already checked. readAll rereads from the start of the journal each
    // time, so a change's records are the tail past seen.
    std::size_t seen = 0;
    USN lastUsn = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t before = nowFileTime();
        ASSERT_TRUE(c.change());
        const std::int64_t after = nowFileTime();
        const auto all = volume.readAll();
        ASSERT_EQ(all.size(), seen + c.reasons.size());
        const std::vector<Entry> fresh(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        EXPECT_EQ(reasonsOf(fresh), c.reasons);
        // A new item has no reference until it exists, so its reference is looked up after the
        // change.
        const std::uint64_t ref = c.ref != 0 ? c.ref : inodeOf(c.refPath);
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(fresh[i].ref, ref);
            EXPECT_EQ(fresh[i].parent, c.parents[i]);
            EXPECT_GT(fresh[i].usn, lastUsn);
            EXPECT_GE(fresh[i].timeStamp, before);
            EXPECT_LE(fresh[i].timeStamp, after);
            lastUsn = fresh[i].usn;
        }
    }
    // What the reader asks for: deletes, renames and closes only.
    const auto filtered = volume.readAll(kPartMask);
    for (const auto& e : filtered)
        EXPECT_NE(e.reason & kPartMask, 0u) << e.name;
    // One record for the delete, three each for the rename and the move, and one close record each
    // for the write, the new file and the new folder: 10 in all.
    EXPECT_EQ(filtered.size(), 1u + 3u + 3u + 1u + 1u + 1u);
}

// Forty renames of one file, a0 to a40, give 120 masked records. That is more than one 4096-byte
// read holds, so the request's StartUsn must carry each read on from the last.
TEST_F(MachineTest, ReadsContinueFromTheNextUsn)
{
    TestMachine::writeFile(machine.driveC() + "/s/a0", "x");
    for (int i = 0; i < 40; ++i) {
        const std::wstring from = L"C:\\s\\a" + std::to_wstring(i);
        const std::wstring to = L"C:\\s\\a" + std::to_wstring(i + 1);
        ASSERT_TRUE(ChangeRecorder::moveItem(from, to));
    }
    Volume volume;
    USN_JOURNAL_DATA_V0 data{};
    ASSERT_TRUE(volume.query(data));
    // With kPartMask, each rename gives three records.
    READ_USN_JOURNAL_DATA_V0 request{0, kPartMask, 0, 0, 0, data.UsnJournalID};
    std::vector<Entry> entries;
    int reads = 0;
    while (volume.readOnce(request, entries))
        ++reads;
    EXPECT_GT(reads, 1); // more than one 4096-byte buffer
    ASSERT_EQ(entries.size(), 120u);
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_GT(entries[i].usn, entries[i - 1].usn);
    // After the last read that returned records, the carried start has reached the journal's end.
    EXPECT_EQ(request.StartUsn, data.NextUsn);

    // Nothing new: only the header; then a new change is all the next read returns.
    std::vector<Entry> more;
    EXPECT_FALSE(volume.readOnce(request, more));
    EXPECT_TRUE(more.empty());
    ASSERT_TRUE(ChangeRecorder::deleteItem(L"C:\\s\\a40"));
    EXPECT_TRUE(volume.readOnce(request, more));
    EXPECT_EQ(reasonsOf(more), (std::vector<std::pair<DWORD, std::string>>{{0x80000200u, "a40"}}));

    // A start in the middle gives the records from there on.
    const auto tail = volume.readAll(kPartMask, entries[60].usn);
    // Records 60 to 119 of the first read are 60 records; with the delete just added, that makes
    // 61.
    ASSERT_EQ(tail.size(), 61u);
    EXPECT_EQ(tail.front().usn, entries[60].usn);
    // A start inside a record begins at the record after it; a start past the end finds nothing.
    const auto inside = volume.readAll(kPartMask, entries[60].usn + 8);
    // Starting 8 bytes into record 60 skips it, leaving records 61 to 119, which are 59, plus the
    // delete: 60.
    ASSERT_EQ(inside.size(), 60u);
    EXPECT_EQ(inside.front().usn, entries[61].usn);
    EXPECT_TRUE(volume.readAll(kPartMask, data.NextUsn + 4096).empty());
}

// A journal of several MiB, read in small buffers: every record once, in order, whole, also
// those that lie across the parts of the file a read takes into memory.
TEST_F(MachineTest, ALongJournalIsReadWholeInSmallBuffers)
{
    // The store is written directly, so no files are created. The 30,000 create-and-close entries
    // have names whose length varies by i % 37, which makes the record lengths vary so that
    // records fall across read boundaries.
    standin::JournalStore store('C');
    std::vector<standin::JournalEntry> batch;
    for (int i = 0; i < 30000; ++i) {
        standin::JournalEntry entry;
        entry.fileRef = 1000 + static_cast<std::uint64_t>(i);
        entry.parentRef = 5;
        entry.reason = USN_REASON_FILE_CREATE | USN_REASON_CLOSE;
        const std::string name = "file-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), 'x');
        entry.name = std::u16string(name.begin(), name.end());
        batch.push_back(entry);
    }
    ASSERT_TRUE(store.append(batch));
    Volume volume;
    // readAll uses the default 4096-byte buffer, so this takes many reads.
    const auto entries = volume.readAll();
    ASSERT_EQ(entries.size(), batch.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // ASSERT stops at the first mismatch rather than reporting thousands of them.
        ASSERT_EQ(entries[i].ref, batch[i].fileRef) << i;
        ASSERT_EQ(entries[i].name.size(), batch[i].name.size()) << i;
    }
    USN_JOURNAL_DATA_V0 data{};
    ASSERT_TRUE(volume.query(data));
    // 2 << 20 is 2 MiB, which confirms the journal reached that size.
    EXPECT_GT(data.NextUsn, 2 << 20);
}

// After a delete, the deleted file's record and then its parents' records are followed upward to
// rebuild the folder path, and the walk must end on the root's reference.
TEST_F(MachineTest, FileRecordsLeadFromADeletedFileToItsPath)
{
    TestMachine::writeFile(machine.driveC() + "/sync/sub/deep/f.txt", "x");
    const std::uint64_t fileRef = inodeOf(machine.driveC() + "/sync/sub/deep/f.txt");
    ASSERT_TRUE(ChangeRecorder::deleteItem(L"C:\\sync\\sub\\deep\\f.txt"));
    Volume volume;
    const auto entries = volume.readAll(kPartMask);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].ref, fileRef);

    // The deleted file's record is kept, marked not in use.
    std::uint64_t parent = 0;
    std::string name;
    bool inUse = true;
    ASSERT_TRUE(volume.fileName(fileRef, parent, name, inUse));
    EXPECT_FALSE(inUse);
    EXPECT_EQ(name, "f.txt");
    EXPECT_EQ(parent, entries[0].parent);

    std::string path;
    std::uint64_t ref = entries[0].parent;
    // Puts each folder's name in front of the path while walking parent references. The root is
    // reached when a record names itself as its parent, and the bound of 32 steps ends the loop if
    // that never happens.
    for (int depth = 0; depth < 32; ++depth) {
        ASSERT_TRUE(volume.fileName(ref, parent, name, inUse)) << ref;
        EXPECT_TRUE(inUse);
        if (parent == ref)
            break; // the root is its own parent
        // For sync\sub\deep the walk yields deep, then sub, then sync, each placed in front of the
        // path so far.
        path = name + (path.empty() ? "" : "\\" + path);
        ref = parent;
    }
    EXPECT_EQ(path, "sync\\sub\\deep");
    // The walk ends on the root, whose reference matches drive C's folder.
    EXPECT_EQ(ref, inodeOf(machine.driveC()));

    // The file index of an open folder is the reference the records use.
    HANDLE folder = CreateFileW(L"C:\\sync\\sub\\deep", FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Share mode 7 allows read, write and delete, and FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a folder.
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(folder, &info));
    CloseHandle(folder);
    // The file index comes in two 32-bit halves; joined again, it must equal the parent reference
    // in the record.
    EXPECT_EQ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, entries[0].parent);
}

TEST_F(MachineTest, RefusesWhatItCannotAnswer)
{
    Volume volume;
    ASSERT_NE(volume.handle(), INVALID_HANDLE_VALUE);
    USN_JOURNAL_DATA_V0 data{};
    DWORD got = 0;
    // Clears the last error first so that a stale code cannot pass, and requires the call to fail.
    auto errorOf = [&](DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
        SetLastError(0);
        EXPECT_FALSE(DeviceIoControl(volume.handle(), code, in, inSize, out, outSize, &got, nullptr));
        return GetLastError();
    };
    // Before any change is recorded there is no journal, so a query reports it as not active.
    EXPECT_EQ(errorOf(FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data), static_cast<DWORD>(ERROR_JOURNAL_NOT_ACTIVE));

    // Two writes create the journal and give it records to read.
    ASSERT_TRUE(ChangeRecorder::writeFile(L"C:\\a.txt", "a"));
    ASSERT_TRUE(ChangeRecorder::writeFile(L"C:\\b.txt", "b"));
    ASSERT_TRUE(volume.query(data));
    READ_USN_JOURNAL_DATA_V0 request{0, 0xFFFFFFFFu, 0, 0, 0, data.UsnJournalID};
    // Four bytes cannot hold even the leading USN.
    unsigned char small[4];
    EXPECT_EQ(errorOf(FSCTL_READ_USN_JOURNAL, &request, sizeof request, small, sizeof small),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    READ_USN_JOURNAL_DATA_V0 otherJournal = request;
    // Flipping one bit of the identifier names a journal that does not exist.
    otherJournal.UsnJournalID ^= 0x10;
    unsigned char buffer[4096];
    EXPECT_EQ(errorOf(FSCTL_READ_USN_JOURNAL, &otherJournal, sizeof otherJournal, buffer, sizeof buffer),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A reference with no file record behind it.
    std::uint64_t unknownRef = 0x7FFFFFFF12345ull;
    EXPECT_EQ(errorOf(FSCTL_GET_NTFS_FILE_RECORD, &unknownRef, sizeof unknownRef, buffer, sizeof buffer),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    std::uint64_t rootRef = inodeOf(machine.driveC());
    // 100 bytes is smaller than the root's file record.
    EXPECT_EQ(errorOf(FSCTL_GET_NTFS_FILE_RECORD, &rootRef, sizeof rootRef, buffer, 100),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A control code the volume does not handle.
    EXPECT_EQ(errorOf(0x00090000u, nullptr, 0, buffer, sizeof buffer), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));

    // Damaged records: the sound ones before are read, then the read fails; never past the data.
    const std::string journal = machine.root() + "/journal/C";
    struct Damage {
        const char* what;
        std::uint32_t recordLength;
    };
    // Each damage starts again from the intact file, so only one record is ever bad.
    const std::string intact = TestMachine::readFile(journal);
    for (const Damage& d : {Damage{"zero length", 0}, Damage{"past the end", 100000}, Damage{"odd length", 71}}) {
        SCOPED_TRACE(d.what);
        std::string damaged = intact;
        std::uint32_t firstLength = 0;
        // In the journal file the first record starts at byte 64 and begins with its length, so
        // adding that length reaches the second record.
        std::memcpy(&firstLength, &damaged[64], 4);
        // The second record of the first write gets the bad length.
        std::memcpy(&damaged[64 + firstLength], &d.recordLength, 4);
        TestMachine::writeFile(journal, damaged);
        std::vector<Entry> entries;
        READ_USN_JOURNAL_DATA_V0 fromStart = request;
        // A fresh copy of the request starts from USN 0. The first read returns the sound first
        // record, and the next read, from the carried start, reaches the damaged one.
        EXPECT_TRUE(volume.readOnce(fromStart, entries));
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(errorOf(FSCTL_READ_USN_JOURNAL, &fromStart, sizeof fromStart, buffer, sizeof buffer),
                  static_cast<DWORD>(ERROR_FILE_CORRUPT));
    }
    // A three-byte file is too short to be a journal, so both query and read report corruption.
    TestMachine::writeFile(journal, "QMU");
    EXPECT_EQ(errorOf(FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data), static_cast<DWORD>(ERROR_FILE_CORRUPT));
    EXPECT_EQ(errorOf(FSCTL_READ_USN_JOURNAL, &request, sizeof request, buffer, sizeof buffer),
              static_cast<DWORD>(ERROR_FILE_CORRUPT));

    // A drive letter with no volume fails to open, with ERROR_FILE_NOT_FOUND.
    Volume missing(L"\\\\.\\Q:");
    EXPECT_EQ(missing.handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    HANDLE file = CreateFileW(L"C:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetLastError(0);
    // Journal control codes on a plain file handle are not implemented.
    EXPECT_FALSE(DeviceIoControl(file, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof data, &got, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    CloseHandle(file);
}

// Skipped unless QM_TEST_BIN_DIR points at the folder holding journaltool. The change comes from
// that separate process, yet its record must be in the same journal, with the file's reference and
// parent.
TEST_F(MachineTest, RecorderToolJournalsChangesOfAnotherProcess)
{
    const char* binDir = std::getenv("QM_TEST_BIN_DIR");
    if (binDir == nullptr)
        GTEST_SKIP() << "QM_TEST_BIN_DIR is not set";
    TestMachine::writeFile(machine.driveC() + "/sync/gone.txt", "x");
    const std::uint64_t ref = inodeOf(machine.driveC() + "/sync/gone.txt");
    // The path is single-quoted so the shell passes the backslashes through unchanged.
    const std::string command = std::string(binDir) + "/journaltool delete 'C:\\sync\\gone.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Deleting the same file again must fail; its error output is discarded.
    EXPECT_NE(std::system((std::string(binDir) + "/journaltool delete 'C:\\sync\\gone.txt' 2>/dev/null").c_str()), 0);
    Volume volume;
    const auto entries = volume.readAll(kPartMask);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].reason, 0x80000200u);
    EXPECT_EQ(entries[0].name, "gone.txt");
    EXPECT_EQ(entries[0].ref, ref);
    EXPECT_EQ(entries[0].parent, inodeOf(machine.driveC() + "/sync"));
}
