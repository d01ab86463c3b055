/*
 * Tests the process lookups and file helpers of ShellExtensionInstaller on the test machine.
 * LookupTest starts helper processes under chosen names, including a parent that spawns a child,
 * to check exact-name lookup, case-sensitive prefix lookup and how the main explorer.exe is picked
 * by its parent. FilesTest checks the move, copy and delete helpers that wait for a file to be
 * free, the free-file test itself, and the Windows version gates read from a machine fact.
 */
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "tests/common_shellreg/ShellregTestSupport.h"

namespace {

class LookupTest : public shellregtest::ShellregTest {
protected:
    // Starts "<parent> spawn <child program> 30": the child runs under the parent's name as parent.
    PROCESS_INFORMATION startWithChild(const std::string& parentName, const std::string& childName)
    {
        // Parent and child are copies of the same module-holder helper installed under two names
        // in one folder, so only the names the lookups see differ.
        const std::string folder = machine.driveC() + "/Family";
        const std::string child = qmtest::installHelper(QM_MODULE_HOLDER, folder, childName);
        const std::string parent = qmtest::installHelper(QM_MODULE_HOLDER, folder, parentName);
        PROCESS_INFORMATION started =
            qmtest::startHelper(parent, L"spawn \"" + standin::utf8ToUtf16(child) + L"\" 30");
        EXPECT_NE(started.hProcess, nullptr);
        // The parent joins the fixture's running_ list with the other processes it has started.
        running_.push_back(started);
        return started;
    }

    // The first process named so whose parent is the given process, waited for a while.
    static DWORD childOf(DWORD parentId, const std::wstring& name)
    {
        // The child appears some time after the parent starts, so snapshots are retaken every 10
        // ms for up to five seconds. The result is 0 when no match turns up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof(entry);
            DWORD found = 0;
            // The loop stops at the first match. The name comparison is an exact, case-sensitive
            // wide-string comparison against the snapshot's executable name.
            for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry))
                if (entry.th32ParentProcessID == parentId && name == entry.szExeFile)
                    found = entry.th32ProcessID;
            CloseHandle(snapshot);
            if (found != 0)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // Ends the process by id and waits up to five seconds for it to exit; a process that cannot be
    // opened is left alone.
    static void endProcess(DWORD id)
    {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process == nullptr)
            return;
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
};

class FilesTest : public qmtest::MachineTest {};

} // namespace

TEST_F(LookupTest, ExactNamesAndNamePrefixes)
{
    ShellExtensionInstaller installer;
    const auto upper = startHolder("Explorer.exe");
    const auto mount = startHolder("QmLookupProbeMount.exe");

    // "Explorer.exe" with a capital E is an ordinary name, not the main-Explorer search.
    EXPECT_EQ(installer.findProcessIdByName(L"Explorer.exe"), upper.dwProcessId);
    // Only whole names including the extension match; a name without .exe finds nothing and
    // returns 0.
    EXPECT_EQ(installer.findProcessIdByName(L"QmLookupProbeMount"), 0u); // whole names only
    EXPECT_EQ(installer.findProcessIdByName(L"QmLookupProbeNone.exe"), 0u);

    // The prefix lookup returns an open handle, which the caller must close. A zero-timeout wait
    // giving WAIT_TIMEOUT shows the process is still running.
    HANDLE opened = installer.openProcessByNamePrefix("QmLookupProbeMou");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(GetProcessId(opened), mount.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(opened, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(opened);
    EXPECT_EQ(installer.openProcessByNamePrefix("qmlookupprobemou"), nullptr); // letter case counts
}

TEST_F(LookupTest, MainExplorerIsTheOneStartedByTheLogonChain)
{
    // The child is started by the parent, not by the fixture, so its id has to be found through
    // childOf and it is ended at the end of the test.
    const auto parent = startWithChild("userinit.exe", "explorer.exe");
    const DWORD explorer = childOf(parent.dwProcessId, L"explorer.exe");
    ASSERT_NE(explorer, 0u);

    qmtest::LogCapture log;
    // The parent-check match is logged at debug level, so the level is lowered before the lookup
    // to capture that line.
    spdlog::set_level(spdlog::level::debug);
    ShellExtensionInstaller installer;
    EXPECT_EQ(installer.getParentProcessName(explorer), L"userinit.exe");
    EXPECT_EQ(installer.findProcessIdByName(L"explorer.exe"), explorer);
    EXPECT_TRUE(log.contains(spdlog::level::debug,
                             "Found main explorer.exe process PID " + std::to_string(explorer) +
                                 " via parent process check"));
    endProcess(explorer);
}

TEST_F(FilesTest, MoveCopyAndDeleteWhenFree)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/F/a.txt", "new");
    qmtest::TestMachine::writeFile(machine.driveC() + "/F/b.txt", "old");
    qmtest::LogCapture log;
    ShellExtensionInstaller installer;

    const auto start = std::chrono::steady_clock::now();
    // Deleting a missing file counts as success and returns at once.
    EXPECT_TRUE(installer.deleteFileWhenFree(L"C:\\F\\missing.txt"));
    EXPECT_FALSE(installer.copyFileWhenFree(L"C:\\F\\a.txt", L"C:\\F\\b.txt")); // never over a file
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to copy file. File exists"));
    EXPECT_TRUE(installer.copyFileWhenFree(L"C:\\F\\a.txt", L"C:\\F\\c.txt"));
    // Unlike copy, move overwrites an existing target: b.txt ends up with a.txt's content.
    EXPECT_TRUE(installer.moveFileWhenFree(L"C:\\F\\a.txt", L"C:\\F\\b.txt")); // replaces
    EXPECT_EQ(qmtest::TestMachine::readFile(machine.driveC() + "/F/b.txt"), "new");
    EXPECT_TRUE(log.contains(spdlog::level::info, "move file succeed. C:\\F\\a.txt"));
    // a.txt was moved away above, so moving it again fails and returns without waiting.
    EXPECT_FALSE(installer.moveFileWhenFree(L"C:\\F\\a.txt", L"C:\\F\\d.txt"));
    EXPECT_TRUE(installer.deleteFileWhenFree(L"C:\\F\\c.txt"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "delete file succeed. C:\\F\\c.txt"));
    // Missing files are not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(FilesTest, AFileHeldForWritingIsNotFree)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/F/held.txt", "x");
    ShellExtensionInstaller installer;
    // A folder counts as free too, while a missing path does not.
    EXPECT_TRUE(installer.isFileFree(L"C:\\F\\held.txt"));
    EXPECT_TRUE(installer.isFileFree(L"C:\\F"));
    EXPECT_FALSE(installer.isFileFree(L"C:\\F\\missing.txt"));

    // Share mode 0 makes every other open of the file fail while this handle lives, which is what
    // makes it not free.
    HANDLE writer = CreateFileW(L"C:\\F\\held.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(installer.isFileFree(L"C:\\F\\held.txt"));
    const auto start = std::chrono::steady_clock::now();
    installer.waitUntilFileFree(L"C:\\F\\held.txt", 600); // two tries, 500 ms apart
    // The wait returns on its own while the file stays held, and takes at least 900 ms in doing
    // so.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    CloseHandle(writer);
    EXPECT_TRUE(installer.isFileFree(L"C:\\F\\held.txt"));
}

TEST_F(FilesTest, WindowsVersionGates)
{
    // Build 16299 is the lowest supported Windows 10 build, and major 10 at build 22000 or above
    // counts as Windows 11. Major 11 is supported but not reported as Windows 11, and 6.3 is
    // unsupported.
    const struct {
        unsigned major, minor, build;
        bool supported, windows11;
    } cases[] = {
        {10, 0, 16298, false, false}, {10, 0, 16299, true, false}, {10, 0, 21999, true, false},
        {10, 0, 22000, true, true},   {11, 0, 100, true, false},    {6, 3, 9600, false, false},
    };
    ShellExtensionInstaller installer;
    for (const auto& c : cases) {
        // The version is supplied as a machine fact with revision 0; each case replaces the one
        // before it.
        ASSERT_TRUE(standin::setMachineFact("windowsVersion",
                                            {{"major", c.major}, {"minor", c.minor}, {"build", c.build}, {"revision", 0}}));
        qmtest::LogCapture log;
        EXPECT_EQ(installer.isSystemSupported(), c.supported) << c.build;
        EXPECT_EQ(installer.isWindows11(), c.windows11) << c.build;
        // Each case logs the version as major.minor.build at info level, and an unsupported one
        // also logs an error.
        EXPECT_TRUE(log.contains(spdlog::level::info, "Current system version: " + std::to_string(c.major) + "." +
                                                          std::to_string(c.minor) + "." + std::to_string(c.build)));
        EXPECT_EQ(log.contains(spdlog::level::err, "The Current system version is not supported "), !c.supported);
    }
    // No version resource at all reads as 0.0.0: not supported.
    ASSERT_TRUE(standin::setMachineFact("windowsVersion", nullptr));
    EXPECT_FALSE(installer.isSystemSupported());
}
