/*
 * Checks how Windows paths map to Linux paths and back through a drive table in which each letter
 * names a host folder, with C under the test machine's root and Z at the filesystem root. The
 * tests change that table with setDrive and removeDrive and compare the results of toLinuxPath and
 * toWindowsPath, where an empty result means the path was refused. Further tests cover relative
 * paths resolved against the process's current folder, known shell folders laid out on drive C,
 * machine facts with defaults and overrides, and path forms that must reach no drive folder.
 */
#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using qmtest::TestMachine;

TEST_F(MachineTest, DefaultDrivesAreDriveCInTheRootAndZAtSlash)
{
    auto drives = standin::driveTable();
    EXPECT_EQ(drives['C'], machine.driveC());
    EXPECT_EQ(drives['Z'], "/");
    EXPECT_TRUE(std::filesystem::is_directory(machine.driveC()));
}

TEST_F(MachineTest, MapsWindowsPathsBothWaysOverTwoDrives)
{
    const std::string dataFolder = machine.root() + "/data-disk";
    // The letter is given in lower case, yet the D: case below maps, so drive letters match
    // without regard to case.
    ASSERT_TRUE(standin::setDrive('d', dataFolder));

    struct Case {
        std::wstring windows;
        std::string linux;
    };
    const Case cases[] = {
        {L"C:\\Users\\x\\file.txt", machine.driveC() + "/Users/x/file.txt"},
        {L"C:\\", machine.driveC()},
        {L"D:\\Sync\\\x4E2D\x6587.doc", dataFolder + "/Sync/\xE4\xB8\xAD\xE6\x96\x87.doc"},
        {L"Z:\\tmp\\a", "/tmp/a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(standin::toLinuxPath(c.windows), c.linux);
        EXPECT_EQ(standin::toWindowsPath(c.linux), c.windows == L"C:\\" ? L"C:\\" : c.windows);
    }
}

TEST_F(MachineTest, LongFormAndOtherSpellingsMapToTheSamePath)
{
    const std::string expected = machine.driveC() + "/a/b/c.txt";
    // The spellings are the long-form prefix, a lower-case letter, forward slashes, and dot,
    // dot-dot and doubled separators; each must reduce to the same folder.
    const std::wstring spellings[] = {
        L"\\\\?\\C:\\a\\b\\c.txt", L"c:\\a\\b\\c.txt", L"C:/a/b/c.txt", L"C:\\a\\.\\x\\..\\b\\\\c.txt",
    };
    for (const auto& spelling : spellings)
        EXPECT_EQ(standin::toLinuxPath(spelling), expected);
}

TEST_F(MachineTest, DotDotNeverLeavesTheDrive)
{
    // Dot-dot at a drive's root stays at the root, so this path stays under drive C's folder
    // rather than reaching the host's /etc.
    EXPECT_EQ(standin::toLinuxPath(L"C:\\..\\..\\etc\\passwd"), machine.driveC() + "/etc/passwd");
    // Traced: a is entered, the first dot-dot pops it, the next two are held at the root, and b
    // lands directly under the drive folder.
    EXPECT_EQ(standin::toLinuxPath(L"\\\\?\\C:\\a\\..\\..\\..\\b"), machine.driveC() + "/b");
}

TEST_F(MachineTest, UnknownDrivesAndNonFilePathsDoNotMap)
{
    EXPECT_EQ(standin::toLinuxPath(L"Q:\\x"), "");
    EXPECT_EQ(standin::toLinuxPath(L"\\\\server\\share\\x"), "");
    EXPECT_EQ(standin::toLinuxPath(L"\\\\?\\UNC\\server\\share"), "");
    EXPECT_EQ(standin::toLinuxPath(L"\\\\.\\pipe\\name"), "");
    EXPECT_EQ(standin::toLinuxPath(L""), "");
    // With Z gone nothing covers /, so a host path outside every drive folder has no Windows form.
    ASSERT_TRUE(standin::removeDrive('Z'));
    EXPECT_EQ(standin::toWindowsPath("/usr/bin"), L"");
}

TEST_F(MachineTest, LongestDriveFolderWins)
{
    // /usr/share/doc now lies under both Z (/) and E (/usr); the longer folder gives the mapping.
    ASSERT_TRUE(standin::setDrive('E', "/usr"));
    EXPECT_EQ(standin::toWindowsPath("/usr/share/doc"), L"E:\\share\\doc");
    // /usrx begins with the text /usr but is not under it, so a drive folder matches only at a
    // path separator.
    EXPECT_EQ(standin::toWindowsPath("/usrx/a"), L"Z:\\usrx\\a");
    EXPECT_EQ(standin::toWindowsPath(machine.driveC() + "/x"), L"C:\\x");
}

TEST_F(MachineTest, RelativePathsFollowTheCurrentFolder)
{
    const std::string folder = machine.driveC() + "/work";
    std::filesystem::create_directories(folder);
    const auto previous = std::filesystem::current_path();
    // chdir changes the whole process's current folder, which is why the previous folder is
    // restored at the end.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_EQ(standin::currentWindowsFolder(), L"C:\\work");
    EXPECT_EQ(standin::toLinuxPath(L"sub\\f.txt"), folder + "/sub/f.txt");
    // A leading backslash means the root of the drive that holds the current folder.
    EXPECT_EQ(standin::toLinuxPath(L"\\top.txt"), machine.driveC() + "/top.txt");
    EXPECT_EQ(standin::toWindowsPath("g.txt"), L"C:\\work\\g.txt");
    std::filesystem::current_path(previous);
}

TEST_F(MachineTest, KnownFoldersLieOnDriveCInWindowsLayout)
{
    // The user name set here is the one that appears in the profile and AppData paths below.
    standin::setMachineFact("userName", "alice");
    wchar_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::wstring(path), L"C:\\ProgramData");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::wstring(path), L"C:\\Users\\alice\\AppData\\Roaming");
    EXPECT_TRUE(std::filesystem::is_directory(machine.driveC() + "/Users/alice/AppData/Roaming"));
    char narrow[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, narrow), S_OK);
    EXPECT_EQ(std::string(narrow), "C:\\Users\\alice");
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
}

TEST_F(MachineTest, MachineFactsHaveDefaultsAndOverrides)
{
    auto version = standin::machineFact("windowsVersion");
    EXPECT_EQ(version["build"], 19045);
    // The new value replaces the default, as the changed build shows.
    ASSERT_TRUE(standin::setMachineFact("windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 22631}}));
    EXPECT_EQ(standin::machineFact("windowsVersion")["build"], 22631);
    EXPECT_FALSE(standin::machineFact("computerName").get<std::string>().empty());
}

TEST_F(MachineTest, FormsThatNameNoDriveFolderAreRefused)
{
    struct Case {
        std::wstring_view path;
        const char* why;
    };
    // Lengths are given explicitly so the views keep an embedded NUL; the first is C, colon,
    // backslash, two dots, NUL and z, which is 7 characters.
    const Case cases[] = {
        {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", "device namespace root"},
        {L"\\\\?\\..\\x", "relative after the long-form prefix"},
        {L"\\\\?\\..", "parent after the long-form prefix"},
        {L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", "volume name"},
        {L"\\\\?\\x\\y", "plain relative text after the prefix"},
        {std::wstring_view(L"C:\\..\0z", 7), "a NUL would cut the text to C:\\.. one level up"},
        {std::wstring_view(L"C:\\a\0\\..\\..", 11), "NUL inside a segment"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(standin::toLinuxPath(c.path), "") << c.why;

    const std::wstring names[] = {L"\\\\?\\GLOBALROOT\\x", L"\\\\?\\..\\x"};
    for (const auto& name : names) {
        // The Win32 file API refuses these forms in the same way, with ERROR_PATH_NOT_FOUND.
        EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    }
}

TEST_F(MachineTest, RelativePathsAreRefusedWhenNoDriveHoldsTheCurrentFolder)
{
    const std::string outside = machine.root() + "/not-a-drive";
    std::filesystem::create_directories(outside);
    TestMachine::writeFile(outside + "/secret.txt", "x");
    // Removing Z leaves the outside folder under no drive, so a relative path cannot be resolved
    // to a Windows path and must not fall back to the host's current folder.
    ASSERT_TRUE(standin::removeDrive('Z'));
    qmtest::CurrentFolder current(outside);
    EXPECT_EQ(standin::currentWindowsFolder(), L"");
    EXPECT_EQ(standin::toLinuxPath(L"secret.txt"), "");
    EXPECT_EQ(standin::toLinuxPath(L"\\secret.txt"), "");
    EXPECT_EQ(GetFileAttributesW(L"secret.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}
