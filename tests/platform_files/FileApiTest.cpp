#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/StoredAttributes.h"
#include "platform/files/FileTimes.h"
#include "platform/journal/FileReference.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;

namespace {

HANDLE openFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING,
                DWORD flags = FILE_ATTRIBUTE_NORMAL)
{
    // No security attributes and no template file; only access, share, disposition and flags vary.
    return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}

// The last error of a call that must fail.
template <typename Call>
DWORD errorOf(Call call)
{
    // Zeroing the last error first means that a call which sets none reports 0 and fails the
    // comparison, instead of passing on a stale code.
    SetLastError(0);
    call();
    return GetLastError();
}

} // namespace

TEST_F(MachineTest, WritesReadsAndSeeksThroughHandles)
{
    HANDLE file = openFile(L"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 11);
    LARGE_INTEGER to{};
    to.QuadPart = 6;
    LARGE_INTEGER now{};
    ASSERT_TRUE(SetFilePointerEx(file, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 6);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    // Reading up to 16 bytes from position 6 of 11 returns the 5 bytes left.
    EXPECT_EQ(std::string(buffer, done), "world");
    to.QuadPart = -100;
    // The read left the position at 11, so moving back 100 would go below 0.
    EXPECT_FALSE(SetFilePointerEx(file, to, nullptr, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(GetFileInformationByHandle(file, &info));
    struct stat st {};
    // stat shows that the handle wrote a real file at the mapped Linux path.
    ASSERT_EQ(::stat((machine.driveC() + "/data.bin").c_str(), &st), 0);
    // The file index is the 64-bit reference of the Linux file, split into high and low halves.
    EXPECT_EQ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
              standin::fileReferenceOfPath(machine.driveC() + "/data.bin"));
    EXPECT_EQ(info.nFileSizeLow, 11u);
    // An OVERLAPPED structure places a write without moving the file position.
    OVERLAPPED at{};
    at.u.s.Offset = 0;
    ASSERT_TRUE(WriteFile(file, "J", 1, &done, &at));
    at.u.s.Offset = 1;
    // The earlier write at offset 0 replaced the first letter, and this read from offset 1 sees
    // the rest of the first word.
    ASSERT_TRUE(ReadFile(file, buffer, 4, &done, &at));
    EXPECT_EQ(std::string(buffer, done), "ello");
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/data.bin"), "Jello world");
    EXPECT_TRUE(FlushFileBuffers(file));
    ASSERT_TRUE(CloseHandle(file));

    // CREATE_ALWAYS over an existing file truncates it and says so.
    file = openFile(L"C:\\data.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 0);
    // A write-only handle cannot read; a read-only handle cannot write, not even zero bytes.
    EXPECT_FALSE(ReadFile(file, buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(file);
    file = openFile(L"C:\\data.bin", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_FALSE(WriteFile(file, "", 0, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(file);
}

// A handle without data access answers questions about its file without opening it for data;
// a later use of its data opens the same file, wherever it has been moved meanwhile.
TEST_F(MachineTest, AHandleWithoutDataAccessStaysWithItsFile)
{
    TestMachine::writeFile(machine.driveC() + "/first.txt", "the first file");
    // Access 0 gives no data access, and full sharing lets the move, and the new file at the old
    // path, go ahead while the handle is open.
    HANDLE file = openFile(L"C:\\first.txt", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(MoveFileExW(L"C:\\first.txt", L"C:\\moved.txt", 0));
    // A new 12-byte file now sits at the old path, so the 14 bytes read below show that the handle
    // kept the moved file.
    TestMachine::writeFile(machine.driveC() + "/first.txt", "another file");
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 14);
    char buffer[32] = {};
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(file, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "the first file");
    CloseHandle(file);
}

TEST_F(MachineTest, ReportsWindowsErrorCodes)
{
    // Writing the file also creates dir, giving the cases a non-empty folder and a file to misuse
    // as a folder; every case is expected to fail, so none of them changes the drive for later
    // ones.
    TestMachine::writeFile(machine.driveC() + "/dir/file.txt", "x");
    struct Case {
        const char* what;
        DWORD error;
        // Each call is run only for the error it sets; its return value is dropped.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"missing file", ERROR_FILE_NOT_FOUND, [] { openFile(L"C:\\dir\\none.txt", GENERIC_READ, 0); }},
        {"missing folder", ERROR_PATH_NOT_FOUND, [] { openFile(L"C:\\nodir\\none.txt", GENERIC_READ, 0); }},
        {"file as folder", ERROR_PATH_NOT_FOUND, [] { openFile(L"C:\\dir\\file.txt\\x", GENERIC_READ, 0); }},
        {"unknown drive", ERROR_PATH_NOT_FOUND, [] { openFile(L"Q:\\x.txt", GENERIC_READ, 0); }},
        {"bad name", ERROR_INVALID_NAME, [] { openFile(L"C:\\dir\\a|b.txt", GENERIC_READ, 0); }},
        {"wildcard in name", ERROR_INVALID_NAME, [] { openFile(L"C:\\dir\\*.txt", GENERIC_READ, 0); }},
        {"create new over file", ERROR_FILE_EXISTS,
         [] { openFile(L"C:\\dir\\file.txt", GENERIC_WRITE, 0, CREATE_NEW); }},
        {"folder without backup semantics", ERROR_ACCESS_DENIED, [] { openFile(L"C:\\dir", GENERIC_READ, 0); }},
        {"attributes of missing", ERROR_FILE_NOT_FOUND, [] { GetFileAttributesW(L"C:\\dir\\none"); }},
        {"attributes under missing", ERROR_PATH_NOT_FOUND, [] { GetFileAttributesW(L"C:\\nodir\\none"); }},
        {"folder exists", ERROR_ALREADY_EXISTS, [] { CreateDirectoryW(L"C:\\dir", nullptr); }},
        {"folder parent missing", ERROR_PATH_NOT_FOUND, [] { CreateDirectoryW(L"C:\\a\\b", nullptr); }},
        {"folder bad name", ERROR_INVALID_NAME, [] { CreateDirectoryW(L"C:\\a<b", nullptr); }},
        {"remove non-empty folder", ERROR_DIR_NOT_EMPTY, [] { RemoveDirectoryW(L"C:\\dir"); }},
        {"remove file as folder", ERROR_DIRECTORY, [] { RemoveDirectoryW(L"C:\\dir\\file.txt"); }},
        {"delete folder as file", ERROR_ACCESS_DENIED, [] { DeleteFileW(L"C:\\dir"); }},
        {"delete missing", ERROR_FILE_NOT_FOUND, [] { DeleteFileW(L"C:\\dir\\none"); }},
        {"move onto existing", ERROR_ALREADY_EXISTS,
         [] { MoveFileExW(L"C:\\dir\\file.txt", L"C:\\dir\\file.txt", 0); }},
        {"move missing", ERROR_FILE_NOT_FOUND, [] { MoveFileExW(L"C:\\dir\\none", L"C:\\dir\\x", 0); }},
    };
    // The case name is printed with any mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(c.call), c.error) << c.what;
}

TEST_F(MachineTest, MovesAndReplacesFiles)
{
    TestMachine::writeFile(machine.driveC() + "/a.txt", "A");
    TestMachine::writeFile(machine.driveC() + "/b.txt", "B");
    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move, and both files stay as
    // they were.
    EXPECT_FALSE(MoveFileExW(L"C:\\a.txt", L"C:\\b.txt", 0));
    ASSERT_TRUE(MoveFileExW(L"C:\\a.txt", L"C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/b.txt"), "A");
    // After the replacing move the source name is gone.
    EXPECT_EQ(GetFileAttributesW(L"C:\\a.txt"), INVALID_FILE_ATTRIBUTES);
    // A move to a free name needs no flag.
    ASSERT_TRUE(MoveFileExW(L"C:\\b.txt", L"C:\\c.txt", 0));
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/c.txt"), "A");
}

TEST_F(MachineTest, KeepsAttributesInTheStore)
{
    TestMachine::writeFile(machine.driveC() + "/plain.txt", "x");
    TestMachine::writeFile(machine.driveC() + "/.profile", "x");
    std::filesystem::create_directories(machine.driveC() + "/folder");

    // Until attributes are set, a plain file reports FILE_ATTRIBUTE_NORMAL and a folder reports
    // only FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(GetFileAttributesW(L"C:\\plain.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(L"C:\\folder"), FILE_ATTRIBUTE_DIRECTORY);
    // A leading dot is part of an ordinary name: only the attributes hide an item.
    EXPECT_EQ(GetFileAttributesW(L"C:\\.profile"), FILE_ATTRIBUTE_NORMAL);

    ASSERT_TRUE(SetFileAttributesW(L"C:\\plain.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributesW(L"C:\\plain.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(SetFileAttributesW(L"C:\\folder", FILE_ATTRIBUTE_HIDDEN));
    // The directory bit comes from the file system and is reported alongside the stored hidden
    // bit.
    EXPECT_EQ(GetFileAttributesW(L"C:\\folder"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    // Bits of the file system (set by other parts of the stand-in) survive a reset to NORMAL.
    const std::string plain = machine.driveC() + "/plain.txt";
    ASSERT_TRUE(standin::storeAttributes(plain, standin::storedAttributes(plain) | FILE_ATTRIBUTE_SPARSE_FILE |
                                                    FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS));
    ASSERT_TRUE(SetFileAttributesW(L"C:\\plain.txt", FILE_ATTRIBUTE_NORMAL));
    // FILE_ATTRIBUTE_NORMAL is not reported once other bits are set.
    EXPECT_EQ(GetFileAttributesW(L"C:\\plain.txt"), FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(L"C:\\plain.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
    // The size of the one-byte file comes back with the attributes.
    EXPECT_EQ(data.nFileSizeLow, 1u);
}

TEST_F(MachineTest, ReadOnlyFilesRefuseWritesAndDeletes)
{
    TestMachine::writeFile(machine.driveC() + "/locked.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\locked.txt", FILE_ATTRIBUTE_READONLY));
    // The read-only attribute refuses a write open as well as deletion, but it does not refuse a
    // read open.
    EXPECT_EQ(openFile(L"C:\\locked.txt", GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(L"C:\\locked.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    HANDLE reader = openFile(L"C:\\locked.txt", GENERIC_READ, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // Clearing the attribute is enough for the delete to succeed.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\locked.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(L"C:\\locked.txt"));
}

TEST_F(MachineTest, CreationTimeComesFromBirthTimeOrTheStore)
{
    HANDLE file = openFile(L"C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME created{};
    FILETIME written{};
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    const std::uint64_t now = standin::fileTimeTicks(standin::fileTimeFromUnix(::time(nullptr), 0));
    // FILETIME ticks are 100 ns, so 5 * 1e7 ticks allows 5 seconds between the creation and this
    // reading of the clock.
    EXPECT_NEAR(static_cast<double>(standin::fileTimeTicks(created)), static_cast<double>(now), 5 * 1e7);

    const FILETIME newCreation = standin::fileTimeFromUnix(1500000000, 0); // 2017-07-14
    const FILETIME newWrite = standin::fileTimeFromUnix(1600000000, 500);
    // The access time is passed as null, so only the creation and write times change.
    ASSERT_TRUE(SetFileTime(file, &newCreation, nullptr, &newWrite));
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    EXPECT_EQ(standin::fileTimeTicks(created), standin::fileTimeTicks(newCreation));
    EXPECT_EQ(standin::fileTimeTicks(written), standin::fileTimeTicks(newWrite));
    CloseHandle(file);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Reading by path after the handle is closed shows that the set creation time outlived the
    // handle.
    ASSERT_TRUE(GetFileAttributesExW(L"C:\\t.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(standin::fileTimeTicks(data.ftCreationTime), standin::fileTimeTicks(newCreation));
    struct stat st {};
    ASSERT_EQ(::stat((machine.driveC() + "/t.txt").c_str(), &st), 0);
    // The write time lands on the Linux modification time, whose whole seconds are 1600000000.
    EXPECT_EQ(st.st_mtime, 1600000000);
}

TEST_F(MachineTest, OpenReparsePointFlagOpensTheLinkNeverItsTarget)
{
    // The link target lies outside drive C, so only its unchanged content shows that nothing was
    // opened through the link.
    const std::string outside = machine.root() + "/outside.txt";
    TestMachine::writeFile(outside, "precious");
    std::filesystem::create_directories(machine.driveC());
    ASSERT_EQ(::symlink(outside.c_str(), (machine.driveC() + "/link").c_str()), 0);
    ASSERT_EQ(::symlink(machine.root().c_str(), (machine.driveC() + "/folderlink").c_str()), 0);

    struct Case {
        const wchar_t* path;
        DWORD access;
        DWORD disposition;
        bool opens;
    };
    // With FILE_FLAG_OPEN_REPARSE_POINT, any data access or creation on a link is refused, and
    // only attribute access opens it, for file and folder links alike.
    const Case cases[] = {
        {L"C:\\link", GENERIC_WRITE, CREATE_ALWAYS, false}, // would have truncated the target
        {L"C:\\link", GENERIC_WRITE, TRUNCATE_EXISTING, false},
        {L"C:\\link", GENERIC_WRITE, OPEN_EXISTING, false},
        {L"C:\\link", 0, CREATE_NEW, false},
        {L"C:\\link", FILE_READ_ATTRIBUTES, OPEN_EXISTING, true},
        {L"C:\\folderlink", FILE_READ_ATTRIBUTES, OPEN_EXISTING, true},
    };
    for (const auto& c : cases) {
        // FILE_FLAG_BACKUP_SEMANTICS is passed so that the folder link can be opened too.
        HANDLE handle = CreateFileW(c.path, c.access, FILE_SHARE_READ, nullptr, c.disposition,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens) << c.access << " " << c.disposition;
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info{};
        EXPECT_TRUE(GetFileInformationByHandle(handle, &info));
        // The reparse bit shows that the handle is on the link itself, not on its target.
        EXPECT_TRUE(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        CloseHandle(handle);
    }
    // The target keeps its content after every case.
    EXPECT_EQ(TestMachine::readFile(outside), "precious");

    // Without the flag the link is followed, as before.
    HANDLE followed = CreateFileW(L"C:\\link", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(followed, INVALID_HANDLE_VALUE);
    char buffer[16] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(followed, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "precious");
    CloseHandle(followed);
}

TEST_F(MachineTest, LinksTakeANormalResetAndAreDeleted)
{
    TestMachine::writeFile(machine.driveC() + "/target.txt", "t");
    ASSERT_EQ(::symlink((machine.driveC() + "/target.txt").c_str(), (machine.driveC() + "/good").c_str()), 0);
    // The dangling link points at a file that was never made.
    ASSERT_EQ(::symlink((machine.driveC() + "/gone.txt").c_str(), (machine.driveC() + "/dangling").c_str()), 0);
    for (const wchar_t* link : {L"C:\\good", L"C:\\dangling"}) {
        // Resetting attributes on a link succeeds even when no target is behind it.
        EXPECT_TRUE(SetFileAttributesW(link, FILE_ATTRIBUTE_NORMAL));
        EXPECT_TRUE(DeleteFileW(link));
        EXPECT_EQ(GetFileAttributesW(link), INVALID_FILE_ATTRIBUTES);
    }
    // Deleting a link removes only the link, and its target keeps its content.
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/target.txt"), "t");
}
