/*
 * Checks how started processes end and how machine time passes. Shell scripts run through
 * CreateProcessW report their exit codes, and a running one reports STILL_ACTIVE. The "clockSpeed"
 * fact speeds up Sleep and waits, and a named-pipe client learns its server's process id.
 * startShell closes the thread handle at once and leaves the process handle for the caller to
 * close.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/support/TestMachine.h"

using ProcessEnd = qmtest::MachineTest;

namespace {

PROCESS_INFORMATION startShell(const std::wstring& script)
{
    // The script is wrapped in double quotes for sh -c, so it must not contain a double quote
    // itself.
    std::wstring commandLine = L"sh -c \"" + script + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    EXPECT_TRUE(CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    CloseHandle(started.hThread);
    return started;
}

} // namespace

TEST_F(ProcessEnd, ExitCodesOfStartedPrograms)
{
    struct Case {
        std::wstring script;
        DWORD code;
    };
    // A shell killed by signal 9 reports exit code 1, not the signal number.
    const Case cases[] = {{L"exit 0", 0}, {L"exit 3", 3}, {L"kill -9 $$", 1}};
    for (const Case& c : cases) {
        const PROCESS_INFORMATION started = startShell(c.script);
        ASSERT_EQ(WaitForSingleObject(started.hProcess, 20000), WAIT_OBJECT_0);
        // 1234 is a value GetExitCodeProcess would have to overwrite for the check to pass.
        DWORD code = 1234;
        EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code)); // asking again still answers
        CloseHandle(started.hProcess);
    }
    const PROCESS_INFORMATION running = startShell(L"exec sleep 30");
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(running.hProcess, &code));
    // The still-running shell is terminated so it does not outlive the test.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(running.hProcess, 1));
    CloseHandle(running.hProcess);
}

TEST_F(ProcessEnd, TheClockSpeedFactShortensSleepsAndWaits)
{
    GetTickCount(); // read at speed 1 first: the change below still takes effect
    standin::setMachineFact("clockSpeed", 100);
    const DWORD before = GetTickCount();
    const auto start = std::chrono::steady_clock::now();
    Sleep(5000);
    const PROCESS_INFORMATION running = startShell(L"exec sleep 30");
    // At speed 100, the 3000 ms wait times out long before the 30 s sleep ends. Together with
    // Sleep(5000), it adds up to the 8000 machine ms checked below.
    EXPECT_EQ(WaitForSingleObject(running.hProcess, 3000), static_cast<DWORD>(WAIT_TIMEOUT));
    const auto real = std::chrono::steady_clock::now() - start;
    EXPECT_GE(GetTickCount() - before, 8000u);
    EXPECT_LT(real, std::chrono::seconds(5)); // 8 s of machine time pass in 80 ms
    TerminateProcess(running.hProcess, 1);
    CloseHandle(running.hProcess);
}

TEST_F(ProcessEnd, APipeClientLearnsItsServer)
{
    HANDLE server = CreateNamedPipeW(L"\\\\.\\pipe\\probe-server", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = CreateFileW(L"\\\\.\\pipe\\probe-server", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ULONG serverId = 0;
    EXPECT_TRUE(GetNamedPipeServerProcessId(client, &serverId));
    EXPECT_EQ(serverId, GetCurrentProcessId());
    EXPECT_FALSE(GetNamedPipeServerProcessId(server, &serverId)); // only for a client's end
    CloseHandle(client);
    CloseHandle(server);
}
