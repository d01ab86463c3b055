/*
 * Runs the machine's taskkill program against copies of a sleeping helper and checks which copies
 * end and the exit codes. SetUp installs taskkill as a system program and the helper under
 * Programs on drive C. start() launches copies and keeps their handles, so TearDown ends any still
 * running and closes the handles. One copy is started under a second machine root to show that
 * only this machine's processes are matched.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"

namespace {

class TaskKillTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        machine.installSystemProgram(QM_TASKKILL, "taskkill.exe");
        program_ = qmtest::installHelper(QM_PROCESS_HELPER, machine.driveC() + "/Programs", "Corvane.exe");
    }
    void TearDown() override
    {
        // Every started copy is terminated and waited for up to 5 seconds before both of its
        // handles are closed, including copies a test already ended.
        for (const PROCESS_INFORMATION& p : started_) {
            TerminateProcess(p.hProcess, 0);
            WaitForSingleObject(p.hProcess, 5000);
            CloseHandle(p.hProcess);
            CloseHandle(p.hThread);
        }
    }

    PROCESS_INFORMATION start()
    {
        started_.push_back(qmtest::startHelper(program_, L"sleep 60"));
        return started_.back();
    }

    int taskkill(const std::string& arguments)
    {
        std::string output;
        // taskkill is run by its full path on drive C; only the exit code is returned and the
        // output is dropped.
        return qmtest::runCommand(machine.driveC() + "/Windows/System32/taskkill.exe " + arguments, output);
    }

    // The same program started on another machine root; ended by the caller.
    pid_t startOnOtherMachine()
    {
        const std::string otherRoot = machine.root() + "/other-machine";
        std::filesystem::create_directories(otherRoot);
        return qmtest::spawnOnMachine(program_, {"sleep", "60"}, otherRoot);
    }

    std::string program_;
    std::vector<PROCESS_INFORMATION> started_;
};

// True only when the process ended within the wait; a wait of 0 just polls.
bool endsWithin(const PROCESS_INFORMATION& p, DWORD milliseconds)
{
    return WaitForSingleObject(p.hProcess, milliseconds) == WAIT_OBJECT_0;
}

} // namespace

TEST_F(TaskKillTest, EndsEveryCopyOfThisMachineButTheFilteredOne)
{
    const PROCESS_INFORMATION first = start();
    const PROCESS_INFORMATION second = start();
    const PROCESS_INFORMATION kept = start();
    const pid_t elsewhere = startOnOtherMachine();

    // The filter spares one copy by its pid; the quotes keep the filter a single argument.
    const std::string filter = "\"PID ne " + std::to_string(kept.dwProcessId) + "\"";
    EXPECT_EQ(taskkill("/F /IM Corvane.exe /FI " + filter), 0);
    EXPECT_TRUE(endsWithin(first, 5000));
    EXPECT_TRUE(endsWithin(second, 5000));
    EXPECT_FALSE(endsWithin(kept, 0));
    EXPECT_EQ(::kill(elsewhere, 0), 0) << "a copy on another machine root was ended";

    // Nothing left to end: not found. The image name is matched without regard to case.
    EXPECT_EQ(taskkill("/F /IM Corvane.exe /FI " + filter), 128);
    EXPECT_EQ(taskkill("/F /IM CORVANE.EXE"), 0);
    EXPECT_TRUE(endsWithin(kept, 5000));

    ::kill(elsewhere, SIGKILL);
    ::waitpid(elsewhere, nullptr, 0);
}

TEST_F(TaskKillTest, ArgumentsItDoesNotTakeEndNothing)
{
    const PROCESS_INFORMATION running = start();
    // Each refused form must exit 1 and leave the running copy alive; the form accepted above is
    // /F /IM with an optional PID ne filter.
    const char* refused[] = {
        "/IM Corvane.exe",                     // without /F
        "/F",                                  // without an image name
        "/F /IM Corvane.exe /FI \"PID eq 1\"", // a filter it does not take
        "/F /IM Corvane.exe /FI \"PID ne x\"",
        "/F /IM Corvane.exe /T",
    };
    for (const char* arguments : refused) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(taskkill(arguments), 1);
    }
    EXPECT_FALSE(endsWithin(running, 0));
}
