// Corvane.exe as a real process on the test's machine: a second start replaces the first, the
// data folder may be unusable, a fatal signal leaves a dump, a hard kill leaves nothing that
// keeps the next start from serving its pipe, and a root registered at first use is started.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tests/tools_localcloud/ServiceProcess.h"

namespace {

const char kCppFolder[] = "/Users/me/AppData/Roaming/Halvory/CPP";

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProcessStartupTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        machine.installSystemProgram(QM_TASKKILL, "taskkill.exe");
        ASSERT_TRUE(standin::setMachineFact("userName", "me"));
    }
    void TearDown() override
    {
        for (pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts Corvane.exe on a machine root (this test's by default), its output into a file.
    pid_t start(const std::vector<std::string>& arguments = {}, const std::string& root = "")
    {
        const std::string output = machine.root() + "/output-" + std::to_string(started_.size()) + ".txt";
        const pid_t pid = qmtest::spawnOnMachine(QM_CORVANE, arguments, root.empty() ? machine.root() : root, output);
        EXPECT_GT(pid, 0);
        started_.push_back(pid);
        return pid;
    }

    // The wait status, or -1 when the process did not end within 60 s.
    static int waitEnd(pid_t pid, int seconds = 60)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return status;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string logFile() const { return machine.driveC() + kCppFolder + "/Logs/Brevan.Provider.log"; }

    // Waits until the log file holds the text `times` times (the log is flushed every 3 seconds).
    bool waitForLog(const std::string& text, int times = 1) const
    {
        for (int i = 0; i < 3000; ++i) {
            const std::string log = readAll(logFile());
            int found = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
                ++found;
            if (found >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Runs one of the built tools with arguments (quoted where needed); its exit code and output.
    static int runTool(const std::string& tool, const std::string& arguments, std::string& output)
    {
        return qmtest::runCommand("'" + qmtest::toolPath(tool) + "' " + arguments + " 2>&1", output);
    }

    // The reply of the running program's application pipe to "isSynchronising".
    static std::string askIsSynchronising()
    {
        std::string output;
        return runTool("qmclient", "is-synchronising", output) == 0 ? output : "failed: " + output;
    }

    // Whether the pipe answers within 20 s (a start takes a moment before it serves).
    static bool pipeServes()
    {
        for (int i = 0; i < 100; ++i) {
            if (askIsSynchronising() == "isSynchronising:0\n")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    std::vector<pid_t> started_;
};

} // namespace

TEST_F(ProcessStartupTest, ASecondStartEndsTheFirstEvenWhenItIsRefused)
{
    const pid_t first = start();
    ASSERT_TRUE(waitForLog("CrashpadHandler启动成功"));
    const std::string otherRoot = machine.root() + "/other-machine";
    std::filesystem::create_directories(otherRoot);
    const pid_t elsewhere = start({}, otherRoot);

    ASSERT_TRUE(standin::setMachineFact("windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 16298}}));
    const pid_t second = start({"showWindow"});
    const int status = waitEnd(second);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const int firstStatus = waitEnd(first, 10);
    ASSERT_TRUE(WIFSIGNALED(firstStatus)) << "the first copy was ended";
    EXPECT_EQ(WTERMSIG(firstStatus), SIGKILL);
    EXPECT_EQ(::kill(elsewhere, 0), 0) << "a copy on another machine root runs on";

    const std::string log = readAll(logFile());
    for (const char* line : {"Check other brevan instances...", "------同步盘进程启动------ ",
                             "Current system version: 10.0.16298", "The current system version does not supported "})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("strArgument: showWindow"), std::string::npos) << "nothing after the refusal";
}

TEST_F(ProcessStartupTest, AnUnusableDataFolderStillStarts)
{
    // A file where the per-user data folder should be: no log file and no crash dumps.
    qmtest::TestMachine::writeFile(machine.driveC() + kCppFolder, "not a folder");
    ASSERT_TRUE(standin::setMachineFact("windowsVersion", {{"major", 10}, {"minor", 0}, {"build", 16298}}));
    const pid_t refused = start();
    const int status = waitEnd(refused);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(machine.root() + "/output-0.txt").rfind("Log init failed: ", 0), 0u);
}

TEST_F(ProcessStartupTest, SegvFromOutsideLeavesADumpAndARestartRuns)
{
    const pid_t running = start();
    ASSERT_TRUE(waitForLog("CrashpadHandler启动成功"));
    ASSERT_EQ(::kill(running, SIGSEGV), 0);
    const int status = waitEnd(running);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string folder = machine.driveC() + kCppFolder + "/CrashDumpFiles";
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        dumps.push_back(readAll(entry.path()));
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].rfind("signal 11 SIGSEGV\n", 0), 0u);
    EXPECT_NE(dumps[0].find("\nbacktrace:\n"), std::string::npos);

    // Killed hard, then started again: it runs.
    const pid_t again = start();
    ASSERT_TRUE(waitForLog("argc=1"));
    ASSERT_EQ(::kill(again, SIGKILL), 0);
    waitEnd(again, 10);
    const pid_t third = start();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_EQ(::waitpid(third, nullptr, WNOHANG), 0) << "still running";
}

TEST_F(ProcessStartupTest, AHardKillLeavesNoPipeThatKeepsTheNextStartFromServing)
{
    const pid_t first = start();
    ASSERT_TRUE(pipeServes());
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    waitEnd(first, 10);
    ASSERT_FALSE(std::filesystem::is_empty(machine.root() + "/pipes")) << "the killed copy's socket is left";
    EXPECT_NE(askIsSynchronising(), "isSynchronising:0\n") << "nobody serves the left socket";

    start();
    EXPECT_TRUE(pipeServes());
}

TEST_F(ProcessStartupTest, ARootRegisteredAtFirstUseIsStartedAgainAfterAHardKillAndKeptAtQuit)
{
    qmtest::useTestSalt();
    const std::string data = machine.root() + "/cloud-data";
    qmtest::ServiceProcess cloud(data);
    ASSERT_TRUE(cloud.ready());
    std::string output;
    ASSERT_EQ(runTool("localcloud", "add /Docs --folder --sync-folder --data '" + data + "'", output), 0) << output;
    ASSERT_EQ(runTool("qmclient", "seed --first-use --data '" + data + "'", output), 0) << output;

    const std::string connected = "Connect syncRoot = S_OK. C:\\SyncDisk";
    const pid_t killed = start();
    ASSERT_TRUE(waitForLog("[Thread] Offline sync thread running.------------"));
    EXPECT_TRUE(waitForLog(connected));
    const std::string docs = machine.driveC() + "/SyncDisk/Docs";
    EXPECT_TRUE(std::filesystem::is_directory(docs));
    EXPECT_EQ(standin::dumpItem(L"C:\\SyncDisk\\Docs").value("isPlaceholder", false), true);

    // Killed hard while it held the root's connection: the next start connects it again.
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    waitEnd(killed, 10);
    const pid_t running = start();
    ASSERT_TRUE(waitForLog(connected, 2));
    ASSERT_TRUE(pipeServes());

    ASSERT_EQ(runTool("qmclient", "quit", output), 0) << output;
    const int status = waitEnd(running);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readAll(logFile()).find("------同步盘进程退出------\r\n"), std::string::npos);
    const std::string roots = standin::dumpMachine().dump();
    EXPECT_NE(roots.find("C:\\\\SyncDisk"), std::string::npos) << "quit keeps the root registered: " << roots;
    EXPECT_TRUE(cloud.stop());
}
