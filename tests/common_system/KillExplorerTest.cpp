// killExplorer ends the calling user's Explorer only: never another user's, never the caller.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/TestMachine.h"

extern char** environ;

namespace {

const char* const kCallerMarker = "QM_KILL_EXPLORER_CALLER_MARKER";

// Waits (bounded) for a child; its exit status, or -1 when it had to be killed.
int waitForChild(pid_t child)
{
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

bool alive(pid_t child)
{
    return ::waitpid(child, nullptr, WNOHANG) == 0;
}

// A copy of a program named explorer.exe in a folder every user may enter.
std::string explorerCopy(const std::string& program)
{
    char folder[] = "/tmp/qm-explorer-XXXXXX";
    EXPECT_NE(::mkdtemp(folder), nullptr);
    ::chmod(folder, 0755);
    // A program of the build finds the shared stand-in in the bin folder beside its own folder.
    const std::string programs = std::string(folder) + "/tests";
    std::filesystem::create_directory(programs);
    ::chmod(programs.c_str(), 0755);
    std::error_code ignored;
    std::filesystem::create_directory_symlink(
        std::filesystem::canonical(program).parent_path().parent_path() / "bin", std::string(folder) + "/bin", ignored);
    return qmtest::installHelper(program, programs, "explorer.exe");
}

class KillExplorerTest : public qmtest::MachineTest {
protected:
    void TearDown() override
    {
        for (const auto& folder : folders_)
            std::filesystem::remove_all(folder);
    }

    std::string copy(const std::string& program)
    {
        const std::string path = explorerCopy(program);
        folders_.push_back(std::filesystem::path(path).parent_path().parent_path().string());
        return path;
    }

private:
    std::vector<std::string> folders_;
};

} // namespace

TEST_F(KillExplorerTest, AnotherUsersExplorerIsSpared)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a process as another user needs root";
    // Started first, so it comes first in the process list.
    const std::string program = copy(QM_PROCESS_HELPER);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        if (::setgid(4242) != 0 || ::setuid(4242) != 0)
            ::_exit(3);
        ::execl(program.c_str(), program.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(4);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(alive(other));
    const PROCESS_INFORMATION own = qmtest::startHelper(program, L"sleep 30");
    ASSERT_NE(own.hProcess, nullptr);

    killExplorer(L"");
    EXPECT_EQ(WaitForSingleObject(own.hProcess, 5000), WAIT_OBJECT_0); // ending a process is not instantaneous
    EXPECT_TRUE(alive(other));

    TerminateProcess(own.hProcess, 0);
    CloseHandle(own.hProcess);
    CloseHandle(own.hThread);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

// This test program, run again under the name explorer.exe, calls killExplorer and must live to
// leave its marker.
TEST_F(KillExplorerTest, TheCallerIsSpared)
{
    if (const char* marker = std::getenv(kCallerMarker)) {
        killExplorer(L"");
        qmtest::TestMachine::writeFile(marker, "alive");
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string program = copy(self);
    const std::string marker = machine.root() + "/caller-marker";
    const std::string setting = std::string(kCallerMarker) + "=" + marker;
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(const_cast<char*>(setting.c_str()));
    environment.push_back(nullptr);
    std::string filter = "--gtest_filter=KillExplorerTest.TheCallerIsSpared";
    char* arguments[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_TRUE(std::filesystem::exists(marker));
}
