/*
 * Tests the process helpers of SystemUtil: finding processes by name, checking liveness,
 * terminating, ending Explorer, running command lines and opening paths. Helper programs are
 * installed under the names the tests need. Each started process is recorded in running_ and ended
 * in TearDown, so no helper outlives its test.
 */
#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"
#include "platform/shelllog/ShellEventLog.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

class ProcessUtil : public qmtest::MachineTest {
protected:
    // Installs a copy of the helper under the given name in C:\Programs; the default arguments
    // keep it asleep for 30 seconds.
    PROCESS_INFORMATION start(const std::string& name, const std::wstring& arguments = L"sleep 30")
    {
        const std::string program = qmtest::installHelper(QM_PROCESS_HELPER, machine.driveC() + "/Programs", name);
        PROCESS_INFORMATION started = qmtest::startHelper(program, arguments);
        EXPECT_NE(started.hProcess, nullptr);
        running_.push_back(started);
        return started;
    }

    // Processes that have already ended are terminated and waited for too; the wait has no limit.
    void TearDown() override
    {
        for (const auto& started : running_) {
            TerminateProcess(started.hProcess, 0);
            WaitForSingleObject(started.hProcess, INFINITE);
            CloseHandle(started.hProcess);
            CloseHandle(started.hThread);
        }
    }

private:
    std::vector<PROCESS_INFORMATION> running_;
};

} // namespace

TEST_F(ProcessUtil, FindsByNamePrefixCaseSensitive)
{
    // The name "Halvory.exe.bak" begins with "Halvory.exe", so a match here shows the search
    // compares a prefix.
    const auto started = start("Halvory.exe.bak");
    // A lower-case query finds nothing, so case matters.
    EXPECT_EQ(findProcessByName(L"halvory.exe").handle, nullptr);
    const FoundProcess found = findProcessByName(L"Halvory.exe");
    ASSERT_NE(found.handle, nullptr);
    EXPECT_EQ(found.processId, started.dwProcessId);
    // The test process started the helper, so it is the parent.
    EXPECT_EQ(found.parentProcessId, GetCurrentProcessId());
    // A zero-time wait times out, which shows the handle can be waited on and the process is still
    // running.
    EXPECT_EQ(WaitForSingleObject(found.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // opened with SYNCHRONIZE
    CloseHandle(found.handle);

    const FoundProcess outer = findHalvoryProcess();
    EXPECT_EQ(outer.processId, started.dwProcessId);
    CloseHandle(outer.handle);
}

TEST_F(ProcessUtil, FindsTheShellVariantOfTheOuterClient)
{
    // Before any matching process runs, the process id found is 0.
    EXPECT_EQ(findHalvoryProcess().processId, 0u);
    const auto started = start("HalvoryShell.exe");
    const FoundProcess outer = findHalvoryProcess();
    EXPECT_EQ(outer.processId, started.dwProcessId);
    CloseHandle(outer.handle);
}

TEST_F(ProcessUtil, AliveAndTerminated)
{
    qmtest::LogCapture log;
    const auto started = start("worker.exe");
    EXPECT_TRUE(isProcessAlive(started.dwProcessId));
    EXPECT_EQ(getCurrentProcessId(), GetCurrentProcessId());
    EXPECT_TRUE(terminateProcessById(started.dwProcessId));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Process terminated successfully."));
    // Termination is asked for, not awaited, so the test waits for the process to end.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 5000), WAIT_OBJECT_0);

    // No process has this id, so opening it fails and the error is logged.
    EXPECT_FALSE(terminateProcessById(0x7FFFFFF0));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to open process."));
    EXPECT_FALSE(isProcessAlive(0x7FFFFFF0));
}

TEST_F(ProcessUtil, KillExplorerEndsTheUsersExplorerAndWaits)
{
    const auto explorer = start("explorer.exe");
    // Names compare case-sensitively, so this process does not count as Explorer.
    const auto other = start("Explorer.exe"); // another name: left alone
    killExplorer(L"shell:::{99E069EC-2087-4EE1-82A4-DB4A2DABD00E}");
    // A zero-time wait already succeeds, so killExplorer returns only after the process has ended.
    EXPECT_EQ(WaitForSingleObject(explorer.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(other.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const auto events = standin::readShellEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event"], "ExplorerRestart");
    // With no Explorer left, a second call must not fail.
    killExplorer(L""); // none left: nothing happens
}

TEST_F(ProcessUtil, ExecCmdCapturesOutputWithoutAShell)
{
    const std::string program = qmtest::installHelper(QM_PROCESS_HELPER, machine.driveC() + "/Programs", "Reporter.exe");
    std::string output = "before|";
    // The output is appended to what the string already holds, and stderr is captured along with
    // stdout.
    EXPECT_EQ(execCmd("C:\\Programs\\Reporter.exe out \"to stdout\" \"; to stderr\"", output), 0);
    EXPECT_EQ(output, "before|to stdout; to stderr");

    output.clear();
    // The shell characters reach the helper unchanged; it prints each argument in brackets.
    EXPECT_EQ(execCmd("C:\\Programs\\Reporter.exe args $(id) \"a|b\" `x`", output), 0);
    EXPECT_EQ(output, "[$(id)]\n[a|b]\n[`x`]\n");

    output.clear();
    // 10000 bytes take more than one read.
    EXPECT_EQ(execCmd("C:\\Programs\\Reporter.exe fill 10000", output), 0); // several chunks
    EXPECT_EQ(output.size(), 10000u);
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);

    qmtest::LogCapture log;
    // A program that cannot be started gives -1.
    EXPECT_EQ(execCmd("C:\\Programs\\Missing.exe", output), -1);
    // The line carries the system's text of the error, not its number.
    ASSERT_FALSE(lastErrorText(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_EQ(log.texts(spdlog::level::err),
              std::vector<std::string>{"execCmd(), CreateProcess failed, lasterror: " + lastErrorText(ERROR_FILE_NOT_FOUND)});
}

TEST_F(ProcessUtil, CanOpenPath)
{
    qmtest::TestMachine::writeFile(machine.driveC() + "/Data/file.txt", "x");
    EXPECT_TRUE(canOpenPath(L"C:\\Data\\file.txt"));
    // A folder counts as openable, as a file does.
    EXPECT_TRUE(canOpenPath(L"C:\\Data"));
    EXPECT_FALSE(canOpenPath(L"C:\\Data\\missing.txt"));
}
