/*
 * Checks that ReadDirectoryChangesExW and the I/O completion port calls turn Linux file changes
 * under a watched folder into Windows notification records. Each test makes files under drive C
 * and opens a WatchSession on the folder. It then arms the session's read, changes the tree, and
 * compares the records that collect or collectCount gathered: action, relative name with
 * backslashes, file id and attributes. Actions are the FILE_ACTION values: 1 added, 2 removed, 3
 * modified, and 4 and 5 for the old and new name of a rename; 0 marks lost changes. Later tests
 * cover filters, suppression, lost changes, port timeouts and closing, and calls that are refused.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/watch/WatchTree.h"
#include "platform/base/Handles.h"
#include "platform/files/FileApi.h"
#include "platform/text/CodePages.h"
#include "platform/watch/WatchApi.h"
#include "platform/watch/WatchSuppression.h"
#include "platform/watch/WritesElsewhere.h"
#include "tests/platform_watch/WatchSession.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;
using watchtest::Record;
using watchtest::WatchSession;

namespace fs = std::filesystem;

namespace {

// The inode number is compared with the records' fileId; 0 means stat failed.
std::uint64_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void append(const std::string& path, const std::string& text)
{
    // The temporary stream writes and closes at the end of the statement, so the change is
    // complete when append returns.
    std::ofstream(path, std::ios::app) << text;
}

// Runs a shell command line as another program would.
void shell(const std::string& command)
{
    // std::system runs the line through the shell, and a nonzero status fails the test with the
    // command shown. An ASSERT in a void helper returns only from the helper, not from the test.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A file written an hour ago: a change now moves its write time whatever the clock's tick.
void writeOldFile(const std::string& path, const std::string& content)
{
    TestMachine::writeFile(path, content);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

std::vector<std::pair<DWORD, std::string>> actionsOf(const std::vector<Record>& records)
{
    // Keeps only the action and name of each record, the parts the cases compare.
    std::vector<std::pair<DWORD, std::string>> result;
    for (const auto& r : records)
        result.emplace_back(r.action, r.name);
    return result;
}

} // namespace

// Each case prepares a folder, arms a watch on it, changes it and compares the records.
TEST_F(MachineTest, MapsFileOperationsToWindowsActions)
{
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        std::function<void(const std::string&, const std::string&)> change; // folder, outside folder
        std::vector<std::pair<DWORD, std::string>> expected;
    };
    // A file created with content gives an add and then a modify. A move between two folders of
    // the tree gives a remove and then an add, not a rename, and a move out of the tree gives only
    // a remove.
    const std::vector<Case> cases = {
        {"create with content", [](const std::string&) {},
         [](const std::string& d, const std::string&) { TestMachine::writeFile(d + "/a.txt", "x"); },
         {{1, "a.txt"}, {3, "a.txt"}}},
        {"write", [](const std::string& d) { TestMachine::writeFile(d + "/a.txt", "x"); },
         [](const std::string& d, const std::string&) { append(d + "/a.txt", "more"); }, {{3, "a.txt"}}},
        {"write deep", [](const std::string& d) { TestMachine::writeFile(d + "/s/t/a.txt", "x"); },
         [](const std::string& d, const std::string&) { append(d + "/s/t/a.txt", "more"); }, {{3, "s\\t\\a.txt"}}},
        {"delete", [](const std::string& d) { TestMachine::writeFile(d + "/a.txt", "x"); },
         [](const std::string& d, const std::string&) { fs::remove(d + "/a.txt"); }, {{2, "a.txt"}}},
        {"delete folder", [](const std::string& d) { fs::create_directories(d + "/e"); },
         [](const std::string& d, const std::string&) { fs::remove(d + "/e"); }, {{2, "e"}}},
        {"rename in one folder", [](const std::string& d) { TestMachine::writeFile(d + "/s/a.txt", "x"); },
         [](const std::string& d, const std::string&) { fs::rename(d + "/s/a.txt", d + "/s/b.txt"); },
         {{4, "s\\a.txt"}, {5, "s\\b.txt"}}},
        {"rename folder", [](const std::string& d) { TestMachine::writeFile(d + "/f/a.txt", "x"); },
         [](const std::string& d, const std::string&) {
             // Writing through the new folder name checks that the folder's watch followed the
             // rename.
             fs::rename(d + "/f", d + "/g");
             append(d + "/g/a.txt", "y");
         },
         {{4, "f"}, {5, "g"}, {3, "g\\a.txt"}}},
        {"move between folders", [](const std::string& d) {
             TestMachine::writeFile(d + "/one/a.txt", "x");
             fs::create_directories(d + "/two");
         },
         [](const std::string& d, const std::string&) { fs::rename(d + "/one/a.txt", d + "/two/a.txt"); },
         {{2, "one\\a.txt"}, {1, "two\\a.txt"}}},
        {"move out of the tree", [](const std::string& d) { TestMachine::writeFile(d + "/a.txt", "x"); },
         [](const std::string& d, const std::string& out) { fs::rename(d + "/a.txt", out + "/a.txt"); },
         {{2, "a.txt"}}},
        // No write call: the pages of a shared mapping change, and the close tells.
        {"write through a shared mapping", [](const std::string& d) { writeOldFile(d + "/m.bin", std::string(4096, 'x')); },
         [](const std::string& d, const std::string&) {
             // The slice keeps the change at 19 bytes inside the 4096-byte file, so its size stays
             // the same.
             shell("python3 -c \"import mmap; f = open('" + d + "/m.bin', 'r+b'); m = mmap.mmap(f.fileno(), 0); "
                   "m[200:219] = b'written through a map'[:19]; m.flush(); m.close(); f.close()\"");
         },
         {{3, "m.bin"}}},
        // The folder's second names of files outside the tree, written through their first names.
        {"write through a name outside the tree",
         [](const std::string& d) {
             // cp -al makes hard links under fromout to the files in the sibling folder with the
             // ".links" suffix, which lies outside the watched tree.
             writeOldFile(d + ".links/o/o1.txt", "x");
             shell("cp -al " + d + ".links/o " + d + "/fromout");
         },
         [](const std::string& d, const std::string&) { shell("echo more >> " + d + ".links/o/o1.txt"); },
         {{3, "fromout\\o1.txt"}}},
        // A name made outside after the watch started, written through with size and time kept,
        // then removed: the machine's filter, which heard the write, counts it on the file.
        {"write through a name made outside, counted by the filter",
         [](const std::string& d) { writeOldFile(d + "/a.txt", "0123456789"); },
         [](const std::string& d, const std::string& out) {
             // The chain links the file from outside and saves its time on out/t. It then
             // overwrites one byte in place with dd, restores the time and removes the link, so
             // neither the size nor the write time shows the change.
             shell("ln " + d + "/a.txt " + out + "/a.txt && touch -r " + out + "/a.txt " + out + "/t && printf Z | dd of=" +
                   out + "/a.txt bs=1 count=1 conv=notrunc status=none && touch -r " + out + "/t " + out + "/a.txt && rm " +
                   out + "/a.txt");
             // noteWriteElsewhere must accept the path for the modify record to be expected.
             ASSERT_TRUE(standin::noteWriteElsewhere(d + "/a.txt"));
         },
         {{3, "a.txt"}}},
    };
    // Each case gets its own folders w<n> and o<n>, so files left from earlier cases do not show
    // up.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "w" + std::to_string(index);
        const std::string out = "o" + std::to_string(index++);
        const std::string folder = machine.driveC() + "/" + name;
        const std::string outside = machine.driveC() + "/" + out;
        fs::create_directories(folder);
        fs::create_directories(outside);
        c.prepare(folder);
        // The watch is armed after prepare, so only the change step should produce records.
        WatchSession session(standin::utf8ToUtf16("C:\\" + name));
        ASSERT_TRUE(session.opened());
        ASSERT_TRUE(session.arm());
        c.change(folder, outside);
        // The collected records must match the expected list exactly, in order.
        EXPECT_EQ(actionsOf(session.collectCount(c.expected.size())), c.expected);
    }
}

// A folder moved in from outside the tree is watched too. Its watches are made just after its
// own record, so the change inside it is repeated until one lands on them.
TEST_F(MachineTest, WatchesAFolderMovedInFromOutside)
{
    const std::string folder = machine.driveC() + "/w";
    const std::string outside = machine.driveC() + "/o";
    fs::create_directories(folder);
    TestMachine::writeFile(outside + "/m/inner/x.txt", "x");
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    fs::rename(outside + "/m", folder + "/m");
    EXPECT_EQ(actionsOf(session.collectCount(1)), (std::vector<std::pair<DWORD, std::string>>{{1, "m"}}));
    std::vector<Record> changes;
    // Up to 50 rounds, each an append followed by a short collect, until a record arrives; it must
    // be the modify of the moved-in file.
    for (int i = 0; i < 50 && changes.empty(); ++i) {
        append(folder + "/m/inner/x.txt", "y");
        changes = session.collect([](const std::vector<Record>& r) { return !r.empty(); }, 100, 0);
    }
    EXPECT_EQ(actionsOf(changes), (std::vector<std::pair<DWORD, std::string>>{{3, "m\\inner\\x.txt"}}));
}

TEST_F(MachineTest, ReportsAFolderCreatedWithContentOnce)
{
    const std::string folder = machine.driveC() + "/w";
    fs::create_directories(folder);
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    // Made as fast as possible, so most of it exists before the watch of "d" does.
    fs::create_directories(folder + "/d/e");
    TestMachine::writeFile(folder + "/d/x.txt", "x");
    TestMachine::writeFile(folder + "/d/e/y.txt", "y");
    // Each of the four paths must be added exactly once, whether it was found by scanning the new
    // folder or by its own event. Modifies may also appear, but no other action. The first record
    // must be the folder d, marked as a directory.
    const std::vector<std::string> wanted = {"d", "d\\e", "d\\x.txt", "d\\e\\y.txt"};
    // Collecting stops once at least four add records have arrived.
    auto records = session.collect([&](const std::vector<Record>& r) {
        std::size_t added = 0;
        for (const auto& record : r)
            added += record.action == 1;
        return added >= wanted.size();
    });
    std::map<std::string, int> added;
    for (const auto& r : records) {
        EXPECT_TRUE(r.action == 1 || r.action == 3) << r.action << " " << r.name;
        if (r.action == 1)
            ++added[r.name];
    }
    for (const auto& name : wanted)
        EXPECT_EQ(added[name], 1) << name;
    EXPECT_EQ(records.front().name, "d");
    EXPECT_EQ(records.front().attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(MachineTest, KeepsTheFileIdThroughRenamesMovesAndRemovals)
{
    const std::string folder = machine.driveC() + "/w";
    TestMachine::writeFile(folder + "/one/a.txt", "x");
    fs::create_directories(folder + "/two");
    // The file id is the inode, taken before any change.
    const std::int64_t id = static_cast<std::int64_t>(inodeOf(folder + "/one/a.txt"));
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    fs::rename(folder + "/one/a.txt", folder + "/one/b.txt");
    fs::rename(folder + "/one/b.txt", folder + "/two/b.txt");
    fs::remove(folder + "/two/b.txt");
    const auto records = session.collectCount(5);
    ASSERT_EQ(records.size(), 5u);
    // The rename within a folder is 4 then 5, the move to another folder is 2 then 1, and the
    // delete is 2. All five records keep the inode and have no directory attribute.
    const std::vector<DWORD> actions = {4, 5, 2, 1, 2};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].action, actions[i]);
        EXPECT_EQ(records[i].fileId, id) << records[i].name;
        EXPECT_EQ(records[i].attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    }
}

TEST_F(MachineTest, PlainRecordsCarryActionAndName)
{
    const std::string folder = machine.driveC() + "/w";
    TestMachine::writeFile(folder + "/a.txt", "x");
    // 0x13 asks for file names, folder names and last writes; ReadDirectoryNotifyInformation asks
    // for the plain record form without extra fields.
    WatchSession session(L"C:\\w", 0x13, 4096, ReadDirectoryNotifyInformation);
    ASSERT_TRUE(session.arm());
    fs::rename(folder + "/a.txt", folder + "/\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(actionsOf(session.collectCount(2)),
              (std::vector<std::pair<DWORD, std::string>>{{4, "a.txt"}, {5, "\xC3\xA9t\xC3\xA9.txt"}}));
}

// A name Windows cannot hold is reported with '?' for each byte it cannot show, the form every
// file call refuses: a backslash is never taken for a separator.
TEST_F(MachineTest, NamesWindowsCannotHoldAreReportedInTheirRefusedForm)
{
    const std::string folder = machine.driveC() + "/w";
    TestMachine::writeFile(folder + "/a.txt", "x");
    fs::create_directory(folder + "/back");
    // 0x3 asks for file and folder names only, so the file written below gives its add and no
    // modify.
    WatchSession session(L"C:\\w", 0x3, 4096, ReadDirectoryNotifyInformation);
    ASSERT_TRUE(session.arm());
    // In a Linux name the backslash is part of the name, not a separator, so it shows as '?'. The
    // lone byte 0xE9 is not valid UTF-8 and shows as '?' as well.
    fs::rename(folder + "/a.txt", folder + "/back\\slash.txt");
    TestMachine::writeFile(folder + "/back/caf\xE9.txt", "x");
    EXPECT_EQ(actionsOf(session.collectCount(3)),
              (std::vector<std::pair<DWORD, std::string>>{
                  {4, "a.txt"}, {5, "back?slash.txt"}, {1, "back\\caf?.txt"}}));
}

TEST_F(MachineTest, FilterLeavesOutKindsNotAskedFor)
{
    const std::string folder = machine.driveC() + "/w";
    TestMachine::writeFile(folder + "/a.txt", "x");
    // Only folder-name changes are asked for, so the append and the new file give nothing, and the
    // first record is the new folder.
    WatchSession session(L"C:\\w", FILE_NOTIFY_CHANGE_DIR_NAME);
    ASSERT_TRUE(session.arm());
    append(folder + "/a.txt", "y");
    TestMachine::writeFile(folder + "/b.txt", "x");
    fs::create_directories(folder + "/d");
    EXPECT_EQ(actionsOf(session.collectCount(1)), (std::vector<std::pair<DWORD, std::string>>{{1, "d"}}));
}

TEST_F(MachineTest, KeepsChangesBetweenReads)
{
    const std::string folder = machine.driveC() + "/w";
    fs::create_directories(folder);
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    TestMachine::writeFile(folder + "/a.txt", "x");
    auto first = session.collectCount(2);
    ASSERT_EQ(first.size(), 2u);
    // Not armed now (collect re-arms only while it runs): changes wait for the next read.
    fs::remove(folder + "/a.txt");
    // The pause lets the removal be seen while no read is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(actionsOf(session.collectCount(1)), (std::vector<std::pair<DWORD, std::string>>{{2, "a.txt"}}));
}

TEST_F(MachineTest, SuppressedContentChangesAreNotReported)
{
    const std::string folder = machine.driveC() + "/w";
    TestMachine::writeFile(folder + "/a.txt", "x");
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    // Only last-write changes on a.txt are held back, for five seconds, so the append to a.txt
    // gives no modify. b.txt is outside the suppression and gives both its add and its modify.
    standin::suppressWatchEvents(folder + "/a.txt", FILE_NOTIFY_CHANGE_LAST_WRITE, std::chrono::seconds(5));
    append(folder + "/a.txt", "data the stand-in wrote");
    fs::rename(folder + "/a.txt", folder + "/c.txt"); // names are still reported
    TestMachine::writeFile(folder + "/b.txt", "x");
    EXPECT_EQ(actionsOf(session.collectCount(4)), (std::vector<std::pair<DWORD, std::string>>{
                                                      {4, "a.txt"}, {5, "c.txt"}, {1, "b.txt"}, {3, "b.txt"}}));
}

TEST_F(MachineTest, ReportsLostChangesAsAnEmptyCompletion)
{
    const std::string folder = machine.driveC() + "/w";
    fs::create_directories(folder);
    {
        SCOPED_TRACE("buffer too small for one record");
        // A 16-byte buffer cannot hold the record for this long name, so the completion reports
        // action 0 instead.
        WatchSession session(L"C:\\w", 0x13, 16);
        ASSERT_TRUE(session.arm());
        TestMachine::writeFile(folder + "/a-long-enough-name.txt", "x");
        const auto records = session.collectCount(1);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front().action, 0u);
    }
    {
        SCOPED_TRACE("no inotify watch left for a new folder");
        // With one inotify watch allowed, only the root is watched. The new folder sub cannot get
        // a watch of its own, so the last record is action 0. The limit is set back to 0 before
        // each block ends.
        standin::setWatchDescriptorLimit(1);
        WatchSession session(L"C:\\w");
        ASSERT_TRUE(session.arm());
        fs::create_directories(folder + "/sub");
        const auto records = session.collect([](const std::vector<Record>& r) {
            return !r.empty() && r.back().action == 0;
        });
        standin::setWatchDescriptorLimit(0);
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().action, 0u);
    }
    {
        SCOPED_TRACE("the tree cannot be watched at all");
        standin::setWatchDescriptorLimit(1);
        // The tree now holds sub from the block before, so one watch is too few even to arm, and
        // arm fails with ERROR_NOT_ENOUGH_QUOTA.
        WatchSession session(L"C:\\w");
        EXPECT_FALSE(session.arm());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
        standin::setWatchDescriptorLimit(0);
    }
}

TEST_F(MachineTest, WaitTimesOutAndPostedPacketsArrive)
{
    // INVALID_HANDLE_VALUE makes a port that is bound to no file.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    // bytes and overlapped start non-zero so the timeout is seen to clear overlapped to nullptr.
    // At least 45 ms must pass for a 50 ms wait, which leaves room for clock rounding.
    DWORD bytes = 7;
    ULONG_PTR key = 0;
    OVERLAPPED dummy{};
    OVERLAPPED* overlapped = &dummy;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 50));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(overlapped, nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    // A posted packet comes back with the byte count, key and OVERLAPPED pointer it was posted
    // with, even with a zero timeout.
    ASSERT_TRUE(PostQueuedCompletionStatus(port, 12, 34, &dummy));
    EXPECT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 0));
    EXPECT_EQ(bytes, 12u);
    EXPECT_EQ(key, 34u);
    EXPECT_EQ(overlapped, &dummy);
    CloseHandle(port);
    // After CloseHandle the port handle is invalid for any further wait.
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(MachineTest, ClosingThePortWakesEveryWaiter)
{
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    ASSERT_NE(port, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    std::vector<DWORD> errors(3, 0);
    // Three threads each wait up to 10 s. Each writes only its own slot in errors, so no lock is
    // needed.
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&, i] {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            if (!GetQueuedCompletionStatus(port, &bytes, &key, &overlapped, 10000))
                errors[i] = GetLastError();
            ++woken;
        });
    }
    // The pause lets the waiters block; none may have returned before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(woken.load(), 0);
    const auto start = std::chrono::steady_clock::now();
    CloseHandle(port);
    for (auto& t : waiters)
        t.join();
    // The close must wake all three well before their timeout, and each wait must fail with
    // ERROR_ABANDONED_WAIT_0.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    for (DWORD error : errors)
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ABANDONED_WAIT_0));
}

TEST_F(MachineTest, ClosingTheFolderAbortsItsReadAndLeavesTheBufferAlone)
{
    const std::string folder = machine.driveC() + "/w";
    fs::create_directories(folder);
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    // closeDirectory ends the pending read. Its packet fails with ERROR_OPERATION_ABORTED, still
    // points to the OVERLAPPED, and carries 0 bytes.
    session.closeDirectory();
    DWORD bytes = 1;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    EXPECT_FALSE(GetQueuedCompletionStatus(session.port(), &bytes, &key, &overlapped, 2000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_NE(overlapped, nullptr);
    EXPECT_EQ(bytes, 0u);
    // A change after the abort must not reach the read's buffer, whose first 64 bytes stay zero,
    // and must post no further packet.
    TestMachine::writeFile(folder + "/a.txt", "x");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(session.buffer()[i], 0) << i;
    EXPECT_FALSE(GetQueuedCompletionStatus(session.port(), &bytes, &key, &overlapped, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(MachineTest, AWatchedFolderThatGoesAwayFailsTheWatch)
{
    // One pass deletes the folder and the other renames it away; both must fail the watch with
    // ERROR_ACCESS_DENIED.
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "moved away");
        const std::string folder = machine.driveC() + "/w";
        TestMachine::writeFile(folder + "/a.txt", "x");
        WatchSession session(L"C:\\w");
        ASSERT_TRUE(session.arm());
        if (deleted)
            fs::remove_all(folder);
        else
            fs::rename(folder, machine.driveC() + "/gone");
        // The predicate never stops the collect, so it runs its full time and gathers every record
        // up to the failure.
        const auto records = session.collect([](const std::vector<Record>&) { return false; }, 1500, 0);
        EXPECT_EQ(session.lastFailure(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        // Only the delete pass has a record to check: the removal of a.txt before the folder goes.
        if (deleted) {
            EXPECT_EQ(actionsOf(records), (std::vector<std::pair<DWORD, std::string>>{{2, "a.txt"}}));
        }
        // Clears the renamed folder so the next pass can make w again; after the delete pass there
        // is nothing to remove.
        fs::remove_all(machine.driveC() + "/gone");
    }
}

TEST_F(MachineTest, RefusesReadsItCannotServe)
{
    TestMachine::writeFile(machine.driveC() + "/w/a.txt", "x");
    alignas(8) static unsigned char buffer[1024];
    OVERLAPPED overlapped{};
    // A file handle is not a directory, so the read is refused with ERROR_INVALID_PARAMETER.
    HANDLE file = CreateFileW(L"C:\\w\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadDirectoryChangesExW(file, buffer, sizeof buffer, TRUE, 0x13, nullptr, &overlapped, nullptr,
                                         ReadDirectoryNotifyExtendedInformation));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(file);

    // Share mode 7 is read, write and delete. Backup semantics lets CreateFileW open a folder, and
    // the overlapped flag allows the asynchronous read.
    HANDLE folder = CreateFileW(L"C:\\w", FILE_LIST_DIRECTORY, 7, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadDirectoryChangesExW(folder, buffer, sizeof buffer, TRUE, 0x13, nullptr, &overlapped, nullptr,
                                         ReadDirectoryNotifyExtendedInformation));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)); // not bound to a port
    HANDLE port = CreateIoCompletionPort(folder, nullptr, 1, 0);
    ASSERT_NE(port, nullptr);
    // A handle stays bound to its first port, so binding it again with another key fails with
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(CreateIoCompletionPort(folder, port, 2, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A zero notify filter is refused even on a folder bound to a port.
    EXPECT_FALSE(ReadDirectoryChangesExW(folder, buffer, sizeof buffer, TRUE, 0, nullptr, &overlapped, nullptr,
                                         ReadDirectoryNotifyExtendedInformation));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(folder);
    CloseHandle(port);
}
