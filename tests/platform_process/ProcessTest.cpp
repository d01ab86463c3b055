/*
 * Tests the process functions against real Linux children. The fixture copies a helper program
 * onto drive C under a Windows name and starts it through CreateProcessW. The tests cover
 * snapshots, rights checks in OpenProcess for this user and another user, standard handles through
 * a pipe, program lookup, module listing, image paths in Windows form, and a snapshot that lists
 * only this machine root's processes. Tests that start a helper end it or wait for it to exit,
 * then close the handles they got.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine/MachineRoot.h"
#include "platform/process/ProcessTable.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/TestMachine.h"

namespace {

class ProcessTest : public qmtest::MachineTest {
protected:
    std::string install(const std::string& name)
    {
        // The helper is copied under the requested name, since snapshots and image paths report
        // that name. The Linux path of the copy is returned.
        return qmtest::installHelper(QM_PROCESS_HELPER, machine.driveC() + "/Programs", name);
    }
};

// Every process of the snapshot with that exact executable name.
std::vector<PROCESSENTRY32W> entriesNamed(const std::wstring& name)
{
    std::vector<PROCESSENTRY32W> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // dwSize must be set before Process32FirstW reads the entry.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (std::wstring(entry.szExeFile) == name)
            found.push_back(entry);
    // Once the walk ends, the last error must be ERROR_NO_MORE_FILES, which tells a walk that
    // ended normally from one that failed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    return found;
}

std::string readAll(HANDLE readEnd)
{
    // Reads through the handle's object in 1000-byte chunks until a read fails or returns nothing.
    // The end must be reported as ERROR_BROKEN_PIPE, which needs every write end to be closed
    // first; otherwise the loop would keep waiting for data.
    auto object = standin::lookUpHandle(readEnd);
    std::string text;
    char chunk[1000];
    DWORD got = 0;
    while (object->read(chunk, sizeof(chunk), &got) && got > 0)
        text.append(chunk, got);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    return text;
}

} // namespace

TEST_F(ProcessTest, StartedProgramIsListedFoundWaitedForAndTerminated)
{
    // The name explorer.exe matters: ending this process adds the ExplorerRestart entry checked
    // below.
    const PROCESS_INFORMATION started = qmtest::startHelper(install("explorer.exe"), L"sleep 30");
    ASSERT_NE(started.hProcess, nullptr);

    const auto entries = entriesNamed(L"explorer.exe");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].th32ProcessID, started.dwProcessId);
    EXPECT_EQ(entries[0].th32ParentProcessID, GetCurrentProcessId());

    HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, started.dwProcessId);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(GetProcessId(opened), started.dwProcessId);
    // A zero timeout gives WAIT_TIMEOUT while the child still runs.
    EXPECT_EQ(WaitForSingleObject(opened, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(TerminateProcess(opened, 0));
    EXPECT_EQ(WaitForSingleObject(opened, INFINITE), WAIT_OBJECT_0);
    // The handles from CreateProcessW become signalled once the process ends, and so does its
    // thread handle.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 1000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(started.hThread, 1000), WAIT_OBJECT_0);

    // Ending Explorer makes the desktop restart it; the machine keeps a note.
    const auto events = standin::readShellEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "ExplorerRestart");
    EXPECT_EQ(events[0]["processId"], started.dwProcessId);

    // Ending it again fails, as for any process that has ended.
    EXPECT_FALSE(TerminateProcess(opened, 0));
    for (HANDLE h : {opened, started.hProcess, started.hThread})
        EXPECT_TRUE(CloseHandle(h));
}

TEST_F(ProcessTest, OpenChecksIdAndRights)
{
    SetLastError(0);
    // Id 0 is refused with ERROR_INVALID_PARAMETER, and so is 0x7FFFFFF0, which this test expects
    // no process to have.
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    const PROCESS_INFORMATION started = qmtest::startHelper(install("worker.exe"), L"sleep 30");
    HANDLE queryOnly = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, started.dwProcessId);
    ASSERT_NE(queryOnly, nullptr);
    // A handle opened only for limited queries has neither PROCESS_TERMINATE nor SYNCHRONIZE, so
    // both ending the process and waiting on it fail.
    EXPECT_FALSE(TerminateProcess(queryOnly, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(WaitForSingleObject(queryOnly, 0), WAIT_FAILED);
    CloseHandle(queryOnly);
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
}

TEST_F(ProcessTest, AnotherUsersProcessCannotBeEnded)
{
    pid_t other = 0;
    // As root, the test starts a child that switches to another user; otherwise it uses pid 1,
    // which already belongs to another user.
    if (geteuid() == 0) {
        // A folder the other user may enter (the machine root is the owner's alone).
        const std::string shared = std::filesystem::temp_directory_path().string() + "/qm-helper-" + std::to_string(getpid());
        const std::string program = qmtest::installHelper(QM_PROCESS_HELPER, shared, "service.exe");
        // Write rights for group and others are removed, while read and execute stay, so the other
        // user can run the program but not change the folder.
        std::filesystem::permissions(shared, std::filesystem::perms::all & ~std::filesystem::perms::others_write &
                                                 ~std::filesystem::perms::group_write);
        other = fork();
        // The group must be dropped before the user, because after setuid the child no longer has
        // the right to change its group. _exit leaves the child without running the parent's exit
        // handlers when the switch or the exec fails.
        if (other == 0) {
            if (setgid(65534) == 0 && setuid(65534) == 0)
                execl(program.c_str(), "service.exe", "sleep", "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the child runs the program under the other user.
        standin::ProcessRecord record;
        // Polls up to 400 times at 5 ms until the child's record names service.exe, which shows
        // that the exec ran under the new user. Before then the pid is still a copy of this test
        // program.
        for (int i = 0; i < 400 && !(standin::readProcessRecord(other, record) && record.exeName == "service.exe"); ++i)
            usleep(5000);
        EXPECT_EQ(record.exeName, "service.exe");
        // Removing the folder does not affect the running child, because Linux keeps an unlinked
        // executable alive while it runs.
        std::filesystem::remove_all(shared);
    } else {
        other = 1; // init, which belongs to root
    }
    SetLastError(0);
    // For another user's process, terminate rights and query-plus-read rights are refused, while
    // waiting and limited queries are allowed.
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(other)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(other)), nullptr);
    HANDLE limited = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(other));
    EXPECT_NE(limited, nullptr);
    CloseHandle(limited);
    // Only the forked child is killed and reaped; pid 1 is left alone.
    if (geteuid() == 0) {
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    }
}

TEST_F(ProcessTest, StandardOutputAndErrorGoThroughAPipe)
{
    // The pipe handles are inheritable, and CreateProcessW is called with inheritance on, so the
    // child gets the write end as both standard output and standard error.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    const std::string program = install("Reporter.exe");
    // Arguments arrive exactly as the Windows rules split them; no shell sees them.
    std::wstring line = L"\"" + standin::toWindowsPath(program) + L"\" args \"two words\" a\\\"b ; $HOME `id` \"\"";
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &started));
    // The parent's copy of the write end must be closed before reading. Otherwise the pipe never
    // reports broken after the child exits, and readAll would block.
    CloseHandle(writeEnd);
    EXPECT_EQ(readAll(readEnd), "[two words]\n[a\"b]\n[;]\n[$HOME]\n[`id`]\n[]\n");
    CloseHandle(readEnd);
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
}

TEST_F(ProcessTest, ProgramsAreFoundWithOrWithoutExtension)
{
    install("Tool.exe");
    const std::wstring folder = standin::toWindowsPath(machine.driveC() + "/Programs");
    // A path without an extension is found by adding .exe, and the Windows path is mapped to the
    // Linux file under drive C.
    EXPECT_EQ(standin::findProgram(folder + L"\\Tool"), machine.driveC() + "/Programs/Tool.exe");
    EXPECT_EQ(standin::findProgram(L"C:\\Programs\\Tool.exe"), machine.driveC() + "/Programs/Tool.exe");
    // A bare name is searched along PATH.
    EXPECT_FALSE(standin::findProgram(L"sh").empty()); // from PATH
    // A missing program gives an empty result and sets ERROR_FILE_NOT_FOUND, which CreateProcessW
    // reports too.
    EXPECT_TRUE(standin::findProgram(L"C:\\Programs\\Missing.exe").empty());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::wstring line = L"C:\\Programs\\Missing.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessTest, ModulesOfTheOwnProcess)
{
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    HMODULE modules[1024];
    DWORD needed = 0;
    // Sizes are in bytes: needed is the byte count of all module handles, so needed greater than
    // one handle's size means at least two modules.
    ASSERT_TRUE(K32EnumProcessModules(self, modules, sizeof(modules), &needed));
    ASSERT_GT(needed, sizeof(HMODULE));
    wchar_t name[MAX_PATH];
    // The first module is the executable, compared with /proc/self/exe converted to Windows form.
    ASSERT_GT(K32GetModuleFileNameExW(self, modules[0], name, MAX_PATH), 0u);
    EXPECT_EQ(std::wstring(name), standin::toWindowsPath(std::filesystem::read_symlink("/proc/self/exe").string()));
    bool sawLibc = false;
    // The remaining modules are scanned for the C library, which every dynamically linked test
    // program loads.
    for (DWORD i = 1; i < needed / sizeof(HMODULE); ++i) {
        K32GetModuleFileNameExW(self, modules[i], name, MAX_PATH);
        sawLibc = sawLibc || std::wstring(name).find(L"libc.so") != std::wstring::npos;
    }
    EXPECT_TRUE(sawLibc);
    // A handle without read rights is refused.
    HANDLE limited = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentProcessId());
    EXPECT_FALSE(K32EnumProcessModules(limited, modules, sizeof(modules), &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(limited);
    CloseHandle(self);
}

TEST_F(ProcessTest, ImagePathOfAProcessInWindowsForm)
{
    const std::string program = install("Halvory.exe");
    const PROCESS_INFORMATION started = qmtest::startHelper(program, L"sleep 30");
    ASSERT_NE(started.hProcess, nullptr);
    HANDLE query = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, started.dwProcessId);
    ASSERT_NE(query, nullptr);

    wchar_t path[1040];
    DWORD size = 1040;
    ASSERT_TRUE(QueryFullProcessImageNameW(query, 0, path, &size));
    // On success size is the count of characters written, so the text is taken by that length. The
    // program under drive C's Programs folder appears as C:\Programs.
    EXPECT_EQ(std::wstring(path, size), L"C:\\Programs\\Halvory.exe");

    // Five characters cannot hold the path, so the call fails with ERROR_INSUFFICIENT_BUFFER.
    size = 5;
    EXPECT_FALSE(QueryFullProcessImageNameW(query, 0, path, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A handle with only SYNCHRONIZE lacks the query right this call needs.
    HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, started.dwProcessId);
    size = 1040;
    EXPECT_FALSE(QueryFullProcessImageNameW(waitOnly, 0, path, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, INFINITE);
    for (HANDLE h : {query, waitOnly, started.hProcess, started.hThread})
        CloseHandle(h);
}

TEST(Timing, TicksAdvanceWithSleep)
{
    const DWORD before = GetTickCount();
    const ULONGLONG before64 = GetTickCount64();
    Sleep(30);
    // The 32-bit count is subtracted as DWORD, so the difference stays right even if the count
    // wraps. A 25 ms floor for a 30 ms sleep leaves room for tick granularity.
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 25u);
    EXPECT_GE(GetTickCount64() - before64, 25u);
}

TEST_F(ProcessTest, ASnapshotListsOnlyTheProcessesOfThisMachine)
{
    // One helper runs on this machine; then the same program starts 20 times on a second root
    // inside this machine's root, and the snapshot must still show only the first.
    const std::string program = install("probe-machine.exe");
    const PROCESS_INFORMATION ours = qmtest::startHelper(program, L"sleep 30");
    ASSERT_NE(ours.hProcess, nullptr);
    // The same program started on another machine root, looked at right after its start: the
    // spawn returns once the exec has replaced the child's program, often before the child's
    // new environment is laid out.
    const std::string otherRoot = machine.root() + "/other-machine";
    std::filesystem::create_directories(otherRoot);
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE(start);
        // spawnOnMachine puts the other root into the child's machine-root variable in place of
        // any inherited setting.
        const pid_t other = qmtest::spawnOnMachine(program, {"sleep", "30"}, otherRoot);
        if (other <= 0) {
            ADD_FAILURE() << "the program did not start on the other machine";
            break;
        }
        // The snapshot is taken before the child is killed and reaped, so each round leaves no
        // process behind whatever the result.
        const auto entries = entriesNamed(L"probe-machine.exe");
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
        EXPECT_EQ(entries.size(), 1u);
        if (entries.size() != 1u)
            break;
        // The single entry must be this machine's helper, not the child of the other root.
        EXPECT_EQ(entries[0].th32ProcessID, ours.dwProcessId);
    }
    TerminateProcess(ours.hProcess, 0);
    WaitForSingleObject(ours.hProcess, INFINITE);
    CloseHandle(ours.hProcess);
    CloseHandle(ours.hThread);
}
