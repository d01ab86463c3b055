/*
 * Checks MoveFileExW between drives on different Linux file systems. The fixture maps drive D to a
 * fresh folder under /dev/shm and skips the test when that folder is on the same device as the
 * machine root. A cross-device move fails with ERROR_NOT_SAME_DEVICE unless MOVEFILE_COPY_ALLOWED
 * is given, and even then a folder is not copied. An existing target is kept unless replacing is
 * asked for. A copied file keeps its content and permission bits, and its source is deleted.
 */
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

namespace {

// Drive D on another Linux file system than drive C, where the system has one (/dev/shm).
class OtherDeviceTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        struct stat c {};
        struct stat shm {};
        // Matching st_dev values mean both places are on one file system, so there would be no
        // device boundary to test.
        if (::stat(machine.root().c_str(), &c) != 0 || ::stat("/dev/shm", &shm) != 0 || c.st_dev == shm.st_dev)
            GTEST_SKIP() << "no second file system here";
        // The process id and the fixture's address make the folder name unique, so parallel runs
        // never share a drive D.
        folder = "/dev/shm/qm-move-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(standin::setDrive('D', folder));
    }

    void TearDown() override
    {
        // folder stays empty when SetUp skipped before creating it, so nothing is removed then.
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    std::string folder;
};

DWORD moveError(const wchar_t* from, const wchar_t* to, DWORD flags)
{
    // The last error is cleared so that a failure reports this call's code and not a stale one.
    SetLastError(0);
    return MoveFileExW(from, to, flags) ? ERROR_SUCCESS : GetLastError();
}

TEST_F(OtherDeviceTest, AFileCrossesDrivesOnlyWhenCopyingIsAllowed)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/a.txt", "content");
    ::chmod((machine.driveC() + "/a.txt").c_str(), 0640);
    qmtest::TestMachine::writeFile(folder + "/taken.txt", "theirs");
    std::filesystem::create_directories(machine.driveC() + "/dir");

    struct Case {
        const char* what;
        const wchar_t* from;
        const wchar_t* to;
        DWORD flags;
        DWORD error;
    };
    // The cases run in order. The first three fail and leave a.txt on C, so the fourth case still
    // has the file to move.
    const Case cases[] = {
        {"no copy allowed", L"C:\\a.txt", L"D:\\a.txt", 0, ERROR_NOT_SAME_DEVICE},
        {"existing target, no replace", L"C:\\a.txt", L"D:\\taken.txt", MOVEFILE_COPY_ALLOWED, ERROR_ALREADY_EXISTS},
        {"a folder cannot be copied", L"C:\\dir", L"D:\\dir", MOVEFILE_COPY_ALLOWED, ERROR_NOT_SAME_DEVICE},
        {"copied and deleted", L"C:\\a.txt", L"D:\\a.txt", MOVEFILE_COPY_ALLOWED, ERROR_SUCCESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moveError(c.from, c.to, c.flags), c.error) << c.what;

    EXPECT_FALSE(std::filesystem::exists(machine.driveC() + "/a.txt"));
    EXPECT_EQ(qmtest::TestMachine::readFile(folder + "/a.txt"), "content");
    struct stat moved {};
    ASSERT_EQ(::stat((folder + "/a.txt").c_str(), &moved), 0);
    // The 0640 mode set before the move survives the copy.
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    // The refused move without MOVEFILE_REPLACE_EXISTING left the existing target untouched.
    EXPECT_EQ(qmtest::TestMachine::readFile(folder + "/taken.txt"), "theirs");

    // Replacing is allowed when asked for.
    qmtest::TestMachine::writeFile(machine.driveC() + "/b.txt", "new");
    // With both flags, the copy overwrites the existing target across devices.
    EXPECT_EQ(moveError(L"C:\\b.txt", L"D:\\taken.txt", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING),
              ERROR_SUCCESS);
    EXPECT_EQ(qmtest::TestMachine::readFile(folder + "/taken.txt"), "new");
}

} // namespace
