// The machine's journal recorder against real programs: shell commands change the drive while
// a recorder runs in this process, and the journal is read through the volume's controls the
// way the engine reads it (its query waits until the recorder has caught up).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/filter/RecorderEvent.h"
#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/filter/ChangeJournaler.h"
#include "platform/filter/JournalRecorder.h"
#include "platform/journal/JournalApi.h"
#include "platform/journal/JournalStore.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace fs = std::filesystem;

namespace {

// Short names for the USN reason bits that the expected tables combine, for example kCreate |
// kExtend | kClose for the last record of a new file that was written.
constexpr DWORD kCreate = USN_REASON_FILE_CREATE;
constexpr DWORD kDelete = USN_REASON_FILE_DELETE;
constexpr DWORD kOld = USN_REASON_RENAME_OLD_NAME;
constexpr DWORD kNew = USN_REASON_RENAME_NEW_NAME;
constexpr DWORD kExtend = USN_REASON_DATA_EXTEND;
constexpr DWORD kBasic = USN_REASON_BASIC_INFO_CHANGE;
constexpr DWORD kClose = USN_REASON_CLOSE;

// The fields of one journal record that the tests compare; the name is converted from UTF-16 to
// UTF-8.
struct Record {
    USN usn = 0;
    std::uint64_t ref = 0;
    std::uint64_t parent = 0;
    DWORD reason = 0;
    DWORD attributes = 0;
    std::string name;
};

// The item's reference as the journal gives it: its inode with the low bits of its generation
// on top.
std::uint64_t inodeOf(const std::string& path)
{
    return standin::fileReferenceOfPath(path);
}

std::string quoted(const std::string& text)
{
    // Quotes text for sh: the whole text goes in single quotes, and each ' becomes '\'' (close,
    // escaped quote, reopen), so it's gives 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell script in `folder` (bounded), with OUT naming a folder outside the drives.
int shell(const std::string& folder, const std::string& outside, const std::string& script)
{
    std::string output;
    // OUT goes into the environment of timeout and the sh it starts, so scripts reach the outside
    // folder as "$OUT". The exit status is returned; a script that runs past 120 seconds is ended
    // by timeout with a nonzero status. The command's output is discarded.
    return qmtest::runCommand("cd " + quoted(folder) + " && OUT=" + quoted(outside) + " timeout 120 sh -c " +
                                  quoted(script),
                              output);
}

// The records of drive C from `start` on, read as the engine reads them: a query first (which
// waits for the recorder), then pages until the journal's end.
std::vector<Record> recordsFrom(USN start, USN* next = nullptr)
{
    std::vector<Record> records;
    // Opens drive C as a volume, the handle the journal controls need.
    HANDLE volume = CreateFileW(L"\\\\.\\C:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    USN_JOURNAL_DATA_V0 journal{};
    DWORD got = 0;
    // On failure this adds a test failure and returns no records, so callers fail on their counts
    // instead of reading a bad handle.
    if (volume == INVALID_HANDLE_VALUE ||
        !DeviceIoControl(volume, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
        ADD_FAILURE() << "the journal of C: cannot be queried";
        if (volume != INVALID_HANDLE_VALUE)
            CloseHandle(volume);
        return records;
    }
    // NextUsn is taken from the query, before any reading, as the journal's end at the moment the
    // recorder had caught up.
    if (next != nullptr)
        *next = journal.NextUsn;
    // The reason mask of 0xFFFFFFFF asks for every reason, and the journal id comes from the
    // query, so the read is for the current journal.
    READ_USN_JOURNAL_DATA_V0 request{start, 0xFFFFFFFFu, 0, 0, 0, journal.UsnJournalID};
    std::vector<unsigned char> buffer(65536);
    // Each reply starts with the USN to continue from, followed by whole records. A reply holding
    // only that USN means the end has been reached, so the loop stops.
    while (DeviceIoControl(volume, FSCTL_READ_USN_JOURNAL, &request, sizeof request, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got > sizeof(USN)) {
        for (DWORD offset = sizeof(USN); offset < got;) {
            USN_RECORD_V2 record;
            // The record header is copied out of the byte buffer, not cast in place, so it is read
            // without relying on the buffer's alignment.
            std::memcpy(&record, buffer.data() + offset, sizeof record);
            // FileNameLength is in bytes, so two bytes make one UTF-16 unit. wchar_t here is wider
            // than two bytes, so each unit is copied on its own.
            std::wstring name(record.FileNameLength / 2, L'\0');
            for (std::size_t i = 0; i < name.size(); ++i) {
                char16_t unit = 0;
                std::memcpy(&unit, buffer.data() + offset + record.FileNameOffset + 2 * i, 2);
                name[i] = static_cast<wchar_t>(unit);
            }
            records.push_back(Record{record.Usn, record.FileReferenceNumber, record.ParentFileReferenceNumber,
                                     record.Reason, record.FileAttributes, standin::utf16ToUtf8(name)});
            offset += record.RecordLength;
        }
        // The next page starts at the USN found at the head of this reply.
        std::memcpy(&request.StartUsn, buffer.data(), sizeof(USN));
    }
    CloseHandle(volume);
    return records;
}

USN journalEnd()
{
    USN next = 0;
    // The records read from this start are not used; only the NextUsn from the query is returned.
    // Callers use it as the start for the records of changes they make next.
    recordsFrom(0x7FFFFFFFFFFF0000LL, &next);
    return next;
}

class RecorderTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // folder_ lies on drive C and is journaled. outside_ lies under the machine root but on no
        // drive, so changes there must give no records.
        folder_ = machine.driveC() + "/Users/u";
        outside_ = machine.root() + "/outside";
        fs::create_directories(folder_);
        fs::create_directories(outside_);
        // The test is skipped, not failed, when the recorder cannot start.
        if (!recorder_.start())
            GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    }
    void TearDown() override { recorder_.stop(); }

    std::string folder_;
    std::string outside_;
    // A journaler of drive C fed by the test instead of the kernel (the recorder stopped), for
    // events read late or merged, which a live recorder meets only when it falls behind.
    standin::ChangeJournaler journalerOfDriveC()
    {
        // The drive is described by its folder, file-system id and root inode. rescan and commit
        // give the journaler a starting picture of the drive, so events fed later name items it
        // already knows.
        standin::RecordedDrive drive{'C', machine.driveC(), {}};
        EXPECT_TRUE(standin::fsidOfPath(drive.folder, drive.root.fsid));
        struct stat st {};
        EXPECT_EQ(::stat(drive.folder.c_str(), &st), 0);
        drive.root.ino = st.st_ino;
        standin::ChangeJournaler journaler({drive}, {}, "");
        journaler.rescan();
        journaler.commit();
        return journaler;
    }

    standin::JournalRecorder recorder_;
};

// One expected record. parent is the folder's path and item the path whose reference must match.
struct Expected {
    DWORD reason;
    const char* name;
    const char* parent; // the folder, relative to the case's folder
    const char* item;   // whose inode the reference is; "" not checked
    // Paths are looked up after the setup, else (items the change makes) after the change.
};

// The names the cases give their folders.
const std::set<std::string> kFolderNames = {"c", "d", "e", "r", "s"};

// One scenario: setup runs before the journal's end is taken, and only the records of change are
// compared.
struct Case {
    const char* what;
    const char* setup;
    const char* change;
    std::vector<Expected> records;
};

} // namespace

TEST_F(RecorderTest, EveryProgramsChangesUnderTheDriveAreJournaledInOrder)
{
    // The expected order follows from the changes. For example, mv onto a file of its folder first
    // deletes the old A/g and then renames A/f. Both rename records carry A/f's reference because
    // the file keeps its identity under its new name.
    const std::vector<Case> cases = {
        {"rm", "echo x > A/f", "rm A/f", {{kDelete | kClose, "f", "A", "A/f"}}},
        {"mv within a folder", "echo x > A/f", "mv A/f A/g",
         {{kOld, "f", "A", "A/f"}, {kNew, "g", "A", "A/f"}, {kNew | kClose, "g", "A", "A/f"}}},
        {"mv into another folder", "echo x > A/f", "mv A/f B/f",
         {{kOld, "f", "A", "A/f"}, {kNew, "f", "B", "A/f"}, {kNew | kClose, "f", "B", "A/f"}}},
        // The file a rename replaces is deleted first.
        {"mv onto a file of its folder", "echo x > A/f && echo y > A/g", "mv A/f A/g",
         {{kDelete | kClose, "g", "A", "A/g"}, {kOld, "f", "A", "A/f"}, {kNew, "g", "A", "A/f"}, {kNew | kClose, "g", "A", "A/f"}}},
        {"mv onto a file of another folder", "echo x > A/f && echo y > B/g", "mv A/f B/g",
         {{kDelete | kClose, "g", "B", "B/g"}, {kOld, "f", "A", "A/f"}, {kNew, "g", "B", "A/f"}, {kNew | kClose, "g", "B", "A/f"}}},
        // A name replaced while its file lives on under another one deletes no file.
        {"mv onto a second name of a file", "echo x > A/f && ln A/f A/h && echo y > A/g", "mv A/g A/h",
         {{kOld, "g", "A", "A/g"}, {kNew, "h", "A", "A/g"}, {kNew | kClose, "h", "A", "A/g"}}},
        {"mv into the drives onto a file", "mkdir -p \"$OUT\" && echo x > \"$OUT/g\" && echo y > A/g", "mv \"$OUT/g\" A/g",
         {{kDelete | kClose, "g", "A", "A/g"}, {kCreate, "g", "A", ""}, {kCreate | kClose, "g", "A", ""}}},
        {"a new file", "", "echo hi > A/n",
         {{kCreate, "n", "A", "A/n"}, {kCreate | kExtend, "n", "A", "A/n"}, {kCreate | kExtend | kClose, "n", "A", "A/n"}}},
        {"an edit", "echo x > A/f", "echo more >> A/f", {{kExtend, "f", "A", "A/f"}, {kExtend | kClose, "f", "A", "A/f"}}},
        {"chmod", "echo x > A/f", "chmod 600 A/f", {{kBasic, "f", "A", "A/f"}, {kBasic | kClose, "f", "A", "A/f"}}},
        {"chmod of a folder", "mkdir A/c", "chmod 700 A/c", {{kBasic, "c", "A", "A/c"}, {kBasic | kClose, "c", "A", "A/c"}}},
        {"rm -r of a folder", "mkdir A/r && echo x > A/r/f", "rm -r A/r",
         {{kDelete | kClose, "f", "A/r", "A/r/f"}, {kDelete | kClose, "r", "A", "A/r"}}},
        {"a folder created and removed", "", "mkdir A/d && rmdir A/d",
         {{kCreate, "d", "A", ""}, {kCreate | kClose, "d", "A", ""}, {kDelete | kClose, "d", "A", ""}}},
        {"a file in a new folder", "", "mkdir A/e && echo x > A/e/f",
         {{kCreate, "e", "A", "A/e"},
          {kCreate | kClose, "e", "A", "A/e"},
          {kCreate, "f", "A/e", "A/e/f"},
          {kCreate | kExtend, "f", "A/e", "A/e/f"},
          {kCreate | kExtend | kClose, "f", "A/e", "A/e/f"}}},
        {"an edit in a moved folder", "mkdir A/s && echo x > A/s/f", "mv A/s B/s && echo y >> B/s/f",
         {{kOld, "s", "A", "A/s"},
          {kNew, "s", "B", "A/s"},
          {kNew | kClose, "s", "B", "A/s"},
          {kExtend, "f", "B/s", "A/s/f"},
          {kExtend | kClose, "f", "B/s", "A/s/f"}}},
        {"changes in a folder outside the drives", "mkdir -p \"$OUT\"",
         "echo x > \"$OUT/o\" && echo y >> \"$OUT/o\" && mv \"$OUT/o\" \"$OUT/p\" && chmod 600 \"$OUT/p\" && "
         "rm \"$OUT/p\" && mkdir \"$OUT/d\" && rmdir \"$OUT/d\"",
         {}},
        {"mv out of the drives", "echo x > A/f && mkdir -p \"$OUT\"", "mv A/f \"$OUT/f\"",
         {{kDelete | kClose, "f", "A", "A/f"}}},
        {"mv into the drives", "mkdir -p \"$OUT\" && echo x > \"$OUT/g\"", "mv \"$OUT/g\" A/g",
         {{kCreate, "g", "A", "A/g"}, {kCreate | kClose, "g", "A", "A/g"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works in its own folder caseN with subfolders A and B, and has its own outside
        // path. Scripts that move things across the drive's edge create that path with mkdir -p.
        const std::string here = folder_ + "/case" + std::to_string(++index);
        const std::string out = outside_ + "/case" + std::to_string(index);
        fs::create_directories(here + "/A");
        fs::create_directories(here + "/B");
        ASSERT_EQ(shell(here, out, c.setup), 0);
        std::vector<std::uint64_t> refs;
        std::vector<std::uint64_t> parents;
        // References are looked up after the setup, so items that the change deletes or renames
        // still have theirs. Entries left 0 are looked up again after the change, for items that
        // the change creates.
        for (const Expected& e : c.records) {
            refs.push_back(*e.item != '\0' ? inodeOf(here + "/" + e.item) : 0);
            parents.push_back(inodeOf(here + "/" + e.parent));
        }
        // The start is taken after the setup, so the setup's own records are not read.
        const USN start = journalEnd();
        ASSERT_EQ(shell(here, out, c.change), 0);
        for (std::size_t i = 0; i < refs.size(); ++i) {
            // An item given as "" keeps 0 and skips the reference check. This is used for items
            // that exist at neither lookup, such as A/d, created and removed by the same change.
            if (refs[i] == 0 && *c.records[i].item != '\0')
                refs[i] = inodeOf(here + "/" + c.records[i].item);
            if (parents[i] == 0)
                parents[i] = inodeOf(here + "/" + c.records[i].parent);
        }
        const std::vector<Record> records = recordsFrom(start);
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Expected& e = c.records[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].reason, e.reason);
            EXPECT_EQ(records[i].name, e.name);
            EXPECT_EQ(records[i].parent, parents[i]);
            if (refs[i] != 0) {
                EXPECT_EQ(records[i].ref, refs[i]);
            }
            // Compares the directory attribute with kFolderNames, so for example the records of c
            // and r must be marked as folders and those of f must not.
            EXPECT_EQ((records[i].attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, kFolderNames.count(e.name) != 0);
            if (i > 0) {
                // USNs must rise strictly in the order the records are read.
                EXPECT_GT(records[i].usn, records[i - 1].usn);
            }
        }
    }
}

TEST_F(RecorderTest, TenThousandFilesCreatedQuicklyAreAllJournaled)
{
    const std::string here = folder_ + "/many";
    fs::create_directories(here);
    const USN start = journalEnd();
    ASSERT_EQ(shell(here, outside_, "i=0; while [ $i -lt 10000 ]; do : > f$i; i=$((i+1)); done"), 0);
    std::set<std::string> created;
    std::set<std::uint64_t> refs;
    for (const Record& r : recordsFrom(start)) {
        // Only the closing record of each creation directly in this folder is counted, so each
        // file counts once whatever other records it has.
        if (r.reason == (kCreate | kClose) && r.parent == inodeOf(here)) {
            created.insert(r.name);
            refs.insert(r.ref);
        }
    }
    // 10000 distinct names and 10000 distinct references show that no file was lost or merged. f0
    // and f9999 show the first and last are there.
    EXPECT_EQ(created.size(), 10000u);
    EXPECT_EQ(refs.size(), 10000u);
    EXPECT_EQ(created.count("f0") + created.count("f9999"), 2u);
}

// A file or folder given a deleted one's inode number (ext4 hands a freed number out again at
// once) has another reference: the deleted item's records are never taken for the new one's.
TEST_F(RecorderTest, AnItemGivenADeletedItemsInodeHasAnotherReference)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::function<void(const std::string&)> remove;
    };
    const Case cases[] = {
        {"file", [](const std::string& path) { qmtest::TestMachine::writeFile(path, "x"); },
         [](const std::string& path) { fs::remove(path); }},
        {"folder",
         [](const std::string& path) {
             fs::create_directories(path);
             qmtest::TestMachine::writeFile(path + "/inside", "x");
         },
         [](const std::string& path) { fs::remove_all(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string here = folder_ + "/reuse-" + c.name;
        fs::create_directories(here);
        c.make(here + "/gone");
        struct stat st {};
        // The raw inode number is taken with lstat, so it can be compared with the inodes of new
        // items.
        ASSERT_EQ(::lstat((here + "/gone").c_str(), &st), 0);
        const ino_t freed = st.st_ino;
        const USN start = journalEnd();
        c.remove(here + "/gone");
        // The file system soon hands the freed inode out again: new items until one gets it.
        std::string taker;
        // Up to 2000 new items are made until one gets the freed inode. If none does, the case
        // cannot be shown and the test skips.
        for (int i = 0; i < 2000 && taker.empty(); ++i) {
            const std::string name = "n" + std::to_string(i);
            c.make(here + "/" + name);
            if (::lstat((here + "/" + name).c_str(), &st) == 0 && st.st_ino == freed)
                taker = name;
        }
        if (taker.empty())
            GTEST_SKIP() << "no new " << c.name << " was given the freed inode";
        std::uint64_t goneRef = 0;
        std::uint64_t takerRef = 0;
        // Takes the reference from the deleted item's delete record and the new item's create
        // record.
        for (const Record& r : recordsFrom(start)) {
            if (r.name == "gone" && (r.reason & kDelete) != 0)
                goneRef = r.ref;
            if (r.name == taker && (r.reason & kCreate) != 0)
                takerRef = r.ref;
        }
        ASSERT_NE(goneRef, 0u);
        ASSERT_NE(takerRef, 0u);
        // The low 48 bits are the inode, so both references must agree there. The whole references
        // must still differ in the generation bits above.
        EXPECT_EQ(goneRef & 0xFFFFFFFFFFFFull, takerRef & 0xFFFFFFFFFFFFull) << "the same inode";
        EXPECT_NE(goneRef, takerRef) << "the deleted item's records would be taken for the new one's";
        EXPECT_EQ(takerRef, inodeOf(here + "/" + taker)) << "the reference the stand-in reports for it";
    }
}

TEST_F(RecorderTest, JournaltoolsChangesAreJournaledOnce)
{
    const std::string tool = qmtest::toolPath("journaltool");
    const std::string here = folder_ + "/tool";
    fs::create_directories(here);
    const USN start = journalEnd();
    // The folder's reference and, after the write, the file's reference are taken once; a rename
    // keeps the file's reference, so every record must carry the same pair.
    const std::uint64_t folderRef = inodeOf(here);
    std::string output;
    ASSERT_EQ(qmtest::runCommand("timeout 60 " + tool + " write 'C:\\Users\\u\\tool\\a.txt' hello", output), 0);
    const std::uint64_t ref = inodeOf(here + "/a.txt");
    ASSERT_EQ(qmtest::runCommand("timeout 60 " + tool + " move 'C:\\Users\\u\\tool\\a.txt' 'C:\\Users\\u\\tool\\b.txt'",
                                 output),
              0);
    ASSERT_EQ(qmtest::runCommand("timeout 60 " + tool + " delete 'C:\\Users\\u\\tool\\b.txt'", output), 0);
    std::vector<std::pair<DWORD, std::string>> reasons;
    for (const Record& r : recordsFrom(start)) {
        EXPECT_EQ(r.ref, ref);
        EXPECT_EQ(r.parent, folderRef);
        reasons.emplace_back(r.reason, r.name);
    }
    // Exactly one record per expected step, so any doubled or missing record fails the comparison.
    const std::vector<std::pair<DWORD, std::string>> expected = {
        {kCreate, "a.txt"},         {kCreate | kExtend, "a.txt"}, {kCreate | kExtend | kClose, "a.txt"},
        {kOld, "a.txt"},            {kNew, "b.txt"},              {kNew | kClose, "b.txt"},
        {kDelete | kClose, "b.txt"},
    };
    EXPECT_EQ(reasons, expected);
}

namespace {

class RecorderCloudTest : public cftest::CloudTest {
protected:
    // The cloud fixture is set up before the recorder starts, and TearDown stops the recorder
    // before tearing the fixture down.
    void SetUp() override
    {
        cftest::CloudTest::SetUp();
        if (!recorder_.start())
            GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    }
    void TearDown() override
    {
        recorder_.stop();
        cftest::CloudTest::TearDown();
    }

    standin::JournalRecorder recorder_;
};

} // namespace

TEST_F(RecorderCloudTest, HydrationAndDehydrationAreNoDataChangeButAnEditIs)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    const std::string content = cftest::pattern(100000);
    // The placeholder holds 100000 bytes of pattern, so hydration has real data to bring in.
    ASSERT_EQ(createFile(rootPath(), L"h.txt", content, 7), S_OK);
    const std::string path = rootLinux() + "/h.txt";
    const std::uint64_t ref = inodeOf(path);
    // The start is taken after the placeholder exists, so only hydration and dehydration records
    // are read.
    const USN start = journalEnd();

    ASSERT_EQ(hydrate(rootPath() + L"\\h.txt"), S_OK);
    ASSERT_EQ(qmtest::TestMachine::readFile(path), content);
    ASSERT_EQ(dehydrate(rootPath() + L"\\h.txt"), S_OK);
    ASSERT_EQ(hydrate(rootPath() + L"\\h.txt"), S_OK);
    // The placeholder's own creation may be closed only now (the filter closes its copy of the
    // descriptor when it has marked the file): what must never come is a data change.
    constexpr DWORD kData = USN_REASON_DATA_OVERWRITE | USN_REASON_DATA_EXTEND | USN_REASON_DATA_TRUNCATION;
    for (const Record& r : recordsFrom(start)) {
        // Any record of this file may appear, but none may carry a data-change reason.
        EXPECT_FALSE(r.ref == ref && (r.reason & kData) != 0) << "reason " << std::hex << r.reason;
    }

    const USN beforeEdit = journalEnd();
    std::string output;
    // A real append through the shell must give exactly the extend record and its closing record.
    ASSERT_EQ(qmtest::runCommand("echo more >> " + quoted(path), output), 0);
    std::vector<DWORD> reasons;
    for (const Record& r : recordsFrom(beforeEdit)) {
        if (r.ref == ref)
            reasons.push_back(r.reason);
    }
    EXPECT_EQ(reasons, (std::vector<DWORD>{kExtend, kExtend | kClose}));
}

TEST_F(RecorderTest, OneRecorderRunsPerMachineAndStoppingLetsAnotherStart)
{
    standin::JournalRecorder second;
    // While the fixture's recorder runs, a second one on the same machine must refuse to start;
    // once the first stops, it may start.
    EXPECT_FALSE(second.start());
    recorder_.stop();
    ASSERT_TRUE(second.start());
    const std::string here = folder_ + "/second";
    fs::create_directories(here);
    const USN start = journalEnd();
    ASSERT_EQ(shell(here, outside_, "echo x > f && rm f"), 0);
    // The second recorder journals the file's life; how many records it takes depends on
    // whether its events were read one by one or merged while it was behind.
    std::vector<DWORD> reasons;
    for (const Record& r : recordsFrom(start))
        reasons.push_back(r.reason);
    ASSERT_FALSE(reasons.empty());
    // The first record must include the creation, and the last must be both a delete and a close.
    EXPECT_NE(reasons.front() & kCreate, 0u);
    EXPECT_EQ(reasons.back() & (kDelete | kClose), kDelete | kClose);
    second.stop();
}

TEST_F(RecorderTest, LostEventsGiveTheJournalANewIdAndKeepItsRecords)
{
    // The recorder is stopped, so only the events the test feeds reach the journaler.
    recorder_.stop();
    standin::ChangeJournaler journaler = journalerOfDriveC();
    ASSERT_EQ(shell(folder_, outside_, "echo x > kept"), 0);
    const std::uint64_t kept = inodeOf(folder_ + "/kept");
    // A record appended straight into the store; it must survive the lost-events step.
    ASSERT_EQ(standin::JournalStore('C').append({{kept, inodeOf(folder_), kCreate | kClose, 0, u"kept", 0}}), true);
    USN_JOURNAL_DATA_V0 before{};
    ASSERT_EQ(standin::JournalStore('C').query(before), 0u);

    standin::RecorderEvent lost;
    // FAN_Q_OVERFLOW tells the journaler that the kernel dropped events. It then gives the journal
    // a new id, NextUsn never goes back, and a read with the old id fails with
    // ERROR_INVALID_PARAMETER.
    lost.mask = FAN_Q_OVERFLOW;
    journaler.handle(lost);
    journaler.commit();

    USN_JOURNAL_DATA_V0 after{};
    ASSERT_EQ(standin::JournalStore('C').query(after), 0u);
    EXPECT_NE(after.UsnJournalID, before.UsnJournalID);
    EXPECT_GE(after.NextUsn, before.NextUsn);
    std::vector<unsigned char> out(4096);
    DWORD written = 0;
    READ_USN_JOURNAL_DATA_V0 stale{0, 0xFFFFFFFFu, 0, 0, 0, before.UsnJournalID};
    EXPECT_EQ(standin::JournalStore('C').read(stale, out.data(), 4096, written), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    bool found = false;
    // recordsFrom reads with the new id, so finding the appended record shows the records were
    // kept.
    for (const Record& r : recordsFrom(0))
        found = found || (r.ref == kept && r.name == "kept");
    EXPECT_TRUE(found);
}

namespace {

// An event as the kernel reports it, by paths of the case's folder (looked up like Expected's).
struct KernelEvent {
    // The event's mask bits, then the paths of the parent folder, the name, and the item itself.
    std::uint64_t mask;
    const char* parent;
    const char* name;
    const char* object;
    // Set only for renames, which carry an old parent and name and a new parent and name.
    const char* newParent; // renames
    const char* newName;
};

struct LateCase {
    const char* what;
    const char* setup;
    const char* change;
    std::vector<KernelEvent> events;
    // The events are fed in order; the records are the whole journal output expected from them.
    std::vector<Expected> records;
};

} // namespace

TEST_F(RecorderTest, EventsReadLateOrMergedStillGiveTheRecordsInOrder)
{
    constexpr DWORD kOverwrite = USN_REASON_DATA_OVERWRITE;
    const std::vector<LateCase> cases = {
        // The folder was not watched yet when its file was made (its create was read only later):
        // the kernel tells nothing of the file, which is journaled from a walk of the folder.
        {"a new folder renamed before its creation was read", "", "mkdir A/x && : > A/x/f && mv A/x A/y",
         {{FAN_CREATE | FAN_ONDIR, "A", "x", "A/y", nullptr, nullptr},
          {FAN_RENAME | FAN_ONDIR, "A", "x", "A/y", "A", "y"}},
         {{kCreate, "x", "A", "A/y"},
          {kCreate | kClose, "x", "A", "A/y"},
          {kOld, "x", "A", "A/y"},
          {kNew, "y", "A", "A/y"},
          {kNew | kClose, "y", "A", "A/y"},
          {kCreate, "f", "A/y", "A/y/f"},
          {kCreate | kClose, "f", "A/y", "A/y/f"}}},
        // The file was made after its new folder was watched but before the folder's walk: the
        // walk journals it, and its own events, read after, add nothing.
        {"a file made in a new folder between its watch and its walk", "", "mkdir A/e && echo x > A/e/f",
         {{FAN_CREATE | FAN_ONDIR, "A", "e", "A/e", nullptr, nullptr},
          {FAN_CREATE, "A/e", "f", "A/e/f", nullptr, nullptr},
          {FAN_MODIFY, "A/e", "f", "A/e/f", nullptr, nullptr},
          {FAN_CLOSE_WRITE, "A/e", "f", "A/e/f", nullptr, nullptr}},
         {{kCreate, "e", "A", "A/e"},
          {kCreate | kClose, "e", "A", "A/e"},
          {kCreate, "f", "A/e", "A/e/f"},
          {kCreate | kExtend, "f", "A/e", "A/e/f"},
          {kCreate | kExtend | kClose, "f", "A/e", "A/e/f"}}},
        {"a file created, written and deleted, read as one event", "echo x > A/t", "rm A/t",
         {{FAN_CREATE | FAN_MODIFY | FAN_CLOSE_WRITE | FAN_DELETE, "A", "t", "A/t", nullptr, nullptr}},
         {{kCreate, "t", "A", "A/t"},
          {kCreate | kOverwrite, "t", "A", "A/t"},
          {kCreate | kOverwrite | kClose, "t", "A", "A/t"},
          {kDelete | kClose, "t", "A", "A/t"}}},
    };
    // The recorder stops first, and the case folders exist before journalerOfDriveC, so its
    // starting picture already knows them.
    recorder_.stop();
    for (std::size_t i = 0; i < cases.size(); ++i)
        fs::create_directories(folder_ + "/late" + std::to_string(i) + "/A");
    standin::ChangeJournaler journaler = journalerOfDriveC();
    std::uint64_t fsid = 0;
    ASSERT_TRUE(standin::fsidOfPath(folder_, fsid));
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const LateCase& c = cases[index];
        SCOPED_TRACE(c.what);
        const std::string here = folder_ + "/late" + std::to_string(index);
        ASSERT_EQ(shell(here, outside_, c.setup), 0);
        // Paths are looked up after the setup, else after the change.
        // The kernel names items by inode (and generation, in the handle); the journal by reference.
        std::map<std::string, std::uint64_t> inodes;
        std::map<std::string, std::uint16_t> sequences;
        std::map<std::string, std::uint64_t> refs;
        // Records inode, sequence and reference of a path the first time it exists. Later calls
        // skip paths already noted, so paths present after the setup keep their setup values, and
        // paths made by the change get values from after it.
        const auto note = [&](const char* path) {
            struct stat st {};
            if (path == nullptr || ::lstat((here + "/" + path).c_str(), &st) != 0 || inodes.count(path) != 0)
                return;
            inodes.emplace(path, st.st_ino);
            sequences.emplace(path, standin::sequenceOfPath(here + "/" + path));
            refs.emplace(path, inodeOf(here + "/" + path));
        };
        const auto noteAll = [&] {
            for (const KernelEvent& e : c.events) {
                // Every path an event or an expected record names is noted, so the maps hold each
                // one that exists at either time.
                for (const char* path : {e.parent, e.object, e.newParent})
                    note(path);
            }
            for (const Expected& e : c.records) {
                note(e.parent);
                note(e.item);
            }
        };
        noteAll();
        ASSERT_EQ(shell(here, outside_, c.change), 0);
        noteAll();
        const USN start = journalEnd();
        // Each event gets the inode and sequence of its object. A rename fills the old and new
        // parents and names; any other event fills parent and name.
        for (const KernelEvent& e : c.events) {
            standin::RecorderEvent event;
            event.mask = e.mask;
            event.fsid = fsid;
            event.object = inodes[e.object];
            event.objectSequence = sequences[e.object];
            if (e.newParent != nullptr) {
                event.oldParent = inodes[e.parent];
                event.oldName = e.name;
                event.newParent = inodes[e.newParent];
                event.newName = e.newName;
            } else {
                event.parent = inodes[e.parent];
                event.name = e.name;
            }
            journaler.handle(event);
        }
        journaler.caughtUp(); // as the recorder does when it finds no more events queued
        journaler.commit();
        std::vector<std::tuple<DWORD, std::string, std::uint64_t, std::uint64_t>> got;
        std::vector<std::tuple<DWORD, std::string, std::uint64_t, std::uint64_t>> expected;
        for (const Record& r : recordsFrom(start))
            got.emplace_back(r.reason, r.name, r.parent, r.ref);
        // Expected parent and item references come from the noted paths. Got and expected are
        // compared in full, order included.
        for (const Expected& e : c.records)
            expected.emplace_back(e.reason, e.name, refs[e.parent], refs[e.item]);
        EXPECT_EQ(got, expected);
    }
}

TEST(RecorderRightsTest, WithoutTheRightsTheRecorderSaysWhyAndTheTestsSkip)
{
    // The test is skipped where setpriv is missing.
    if (std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "setpriv is not installed";
    // This test program again, with CAP_SYS_ADMIN out of reach.
    std::string output;
    // Runs this test program again, found through /proc/<pid>/exe, with CAP_SYS_ADMIN removed from
    // its capability bounding set and only the one-recorder test selected. The output must contain
    // the recorder's log line and show that test skipped, with exit status 0.
    const int status = qmtest::runCommand("timeout 120 setpriv --bounding-set -sys_admin /proc/" +
                                              std::to_string(::getpid()) +
                                              "/exe --gtest_filter=RecorderTest.OneRecorder* 2>&1",
                                          output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("the kernel refused a notification group"), std::string::npos) << output;
    EXPECT_NE(output.find("[  SKIPPED ] 1 test"), std::string::npos) << output;
}

TEST_F(RecorderTest, TheFileTableNamesTheFoldersOfDeletedItems)
{
    // The folder m gets a file and is renamed to k before n is removed, so the file table must
    // keep the renamed folder's new name and each deleted item's parent.
    ASSERT_EQ(shell(folder_, outside_, "mkdir -p n/m && echo x > n/m/f && mv n/m n/k"), 0);
    const std::uint64_t n = inodeOf(folder_ + "/n");
    const std::uint64_t k = inodeOf(folder_ + "/n/k");
    const std::uint64_t f = inodeOf(folder_ + "/n/k/f");
    ASSERT_EQ(shell(folder_, outside_, "rm -r n"), 0);
    journalEnd(); // waits for the recorder
    struct Row {
        std::uint64_t ref;
        std::uint64_t parent;
        std::u16string name;
        bool inUse;
    };
    // Only folder_ is still in use. Each deleted item keeps its parent reference and name, for
    // example k under n and f under k.
    const std::vector<Row> rows = {
        {inodeOf(folder_), inodeOf(machine.driveC() + "/Users"), u"u", true}, // known from the start
        {n, inodeOf(folder_), u"n", false},
        {k, n, u"k", false},
        {f, k, u"f", false},
    };
    for (const Row& row : rows) {
        standin::FileTableEntry entry;
        ASSERT_TRUE(standin::JournalStore('C').fileOf(row.ref, entry));
        EXPECT_EQ(entry.parentRef, row.parent);
        EXPECT_TRUE(entry.name == row.name);
        EXPECT_EQ(entry.inUse, row.inUse);
        // Every row except the file f is a folder.
        EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, row.ref != f);
    }
}
