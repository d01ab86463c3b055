/*
 * Checks CreateFileW share-mode rules in four settings: two handles in one process, handles
 * another process holds through OtherProcessHolder, folders, and a race of forked processes. A
 * second open fails with ERROR_SHARING_VIOLATION when an open handle's share mode does not allow
 * its access. It also fails when the second open's own share mode does not allow an open handle's
 * access. Opens for attributes only take no part. Locks held elsewhere also block delete and move,
 * and they end when the holder goes away.
 */
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/OtherProcessHolder.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::OtherProcessHolder;
using qmtest::TestMachine;

namespace {

// Sharing everything: read, write and delete.
constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openShared(const wchar_t* path, DWORD access, DWORD share, DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    // OPEN_EXISTING means no open here ever creates the file.
    return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, flags, nullptr);
}

} // namespace

TEST_F(MachineTest, ShareModesDecideBetweenHandlesOfOneProcess)
{
    TestMachine::writeFile(machine.driveC() + "/f.txt", "x");
    struct Case {
        DWORD firstAccess, firstShare, secondAccess, secondShare;
        bool secondOpens;
    };
    // DELETE access needs FILE_SHARE_DELETE from the open handle: it is refused when the first
    // handle shares only read and write, and granted with kAll. In the last case a read-write
    // handle and a write handle coexist because each shares read and write.
    const Case cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kAll, false},        // first denies write
        {GENERIC_READ, kAll, GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_WRITE, kAll, GENERIC_READ, FILE_SHARE_READ, false},        // second denies the first's write
        {GENERIC_READ, 0, GENERIC_READ, kAll, false},                       // exclusive
        {FILE_READ_ATTRIBUTES, 0, GENERIC_READ, 0, true},                   // attribute-only opens take no part
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, DELETE, kAll, false},
        {GENERIC_READ, kAll, DELETE, kAll, true},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
         FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    };
    for (const auto& c : cases) {
        HANDLE first = openShared(L"C:\\f.txt", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = openShared(L"C:\\f.txt", c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens)
            << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/" << c.secondShare;
        // A refused open must fail for sharing and not for some other reason.
        if (second == INVALID_HANDLE_VALUE)
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        else
            CloseHandle(second);
        // Closing the first handle lets the next case start with no handle on the file.
        CloseHandle(first);
    }
}

TEST_F(MachineTest, ShareModesHoldAcrossProcesses)
{
    TestMachine::writeFile(machine.driveC() + "/held.txt", "content");
    {
        // The other process holds the file for reading and shares nothing, so every open with data
        // access, delete and move from here must fail.
        OtherProcessHolder holder(L"C:\\held.txt", GENERIC_READ, 0);
        ASSERT_TRUE(holder.opened());
        EXPECT_EQ(openShared(L"C:\\held.txt", GENERIC_READ, kAll), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(L"C:\\held.txt"));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(MoveFileExW(L"C:\\held.txt", L"C:\\moved.txt", 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        // Looking at attributes is always allowed.
        HANDLE look = openShared(L"C:\\held.txt", FILE_READ_ATTRIBUTES, kAll);
        EXPECT_NE(look, INVALID_HANDLE_VALUE);
        CloseHandle(look);
    }
    // The holder is gone, and with it its locks.
    HANDLE again = openShared(L"C:\\held.txt", GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    {
        // With this process holding an exclusive handle, the other process is refused in turn.
        OtherProcessHolder refused(L"C:\\held.txt", GENERIC_READ, kAll);
        EXPECT_FALSE(refused.opened());
    }
    CloseHandle(again);

    {
        OtherProcessHolder sharing(L"C:\\held.txt", GENERIC_READ, kAll);
        ASSERT_TRUE(sharing.opened());
        // Delete succeeds while the only holder shares delete.
        EXPECT_TRUE(DeleteFileW(L"C:\\held.txt"));
    }
}

TEST_F(MachineTest, FoldersTakePartInSharing)
{
    std::filesystem::create_directories(machine.driveC() + "/folder");
    // A folder is opened with FILE_FLAG_BACKUP_SEMANTICS and shared for reading only.
    OtherProcessHolder holder(L"C:\\folder", GENERIC_READ, FILE_SHARE_READ, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(holder.opened());
    EXPECT_EQ(openShared(L"C:\\folder", GENERIC_WRITE, kAll, FILE_FLAG_BACKUP_SEMANTICS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Removing the folder needs delete sharing, which the holder does not give.
    EXPECT_FALSE(RemoveDirectoryW(L"C:\\folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

TEST_F(MachineTest, RacingExclusiveOpenersNeverBothWin)
{
    TestMachine::writeFile(machine.driveC() + "/contested.txt", "x");
    constexpr int kProcesses = 6;
    int start[2];
    int results[2];
    ASSERT_EQ(::pipe(start), 0);
    ASSERT_EQ(::pipe(results), 0);
    pid_t children[kProcesses];
    for (auto& child : children) {
        child = ::fork();
        // Each child closes its copy of start's write end, because its read returns only at end of
        // file once every write end, the parent's included, is closed. _exit ends the child
        // without running the parent's test teardown.
        if (child == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1); // all start together when the pipe closes
            // Each child asks for read-write access while sharing nothing, so only one of them can
            // hold the file at a time.
            HANDLE handle = openShared(L"C:\\contested.txt", GENERIC_READ | GENERIC_WRITE, 0);
            const char won = handle != INVALID_HANDLE_VALUE ? '1' : '0';
            (void)!::write(results[1], &won, 1);
            ::usleep(200 * 1000); // hold on, so a later opener cannot win after us
            ::_exit(0);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    ::close(results[1]);
    int winners = 0;
    char outcome;
    // This reads until every write end of results is closed. Each child writes one byte, so the
    // loop sees six outcomes.
    while (::read(results[0], &outcome, 1) == 1)
        winners += outcome == '1';
    ::close(results[0]);
    // Waiting reaps every child so that none outlives the test.
    for (pid_t child : children)
        ::waitpid(child, nullptr, 0);
    // Exactly one exclusive open may succeed however the six processes interleave.
    EXPECT_EQ(winners, 1);
}
