/*
 * Starts the pipetool listener in a forked child, waits until its named pipe exists, then runs the
 * tool's send command against it and checks the exit codes and the reply it prints. Last, it
 * checks that the listener's file holds exactly the two delivered messages, in order, each after a
 * timestamp with milliseconds and a tab.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

// Runs "pipetool ARGUMENTS"; its exit code and standard output.
int run(const std::string& arguments, std::string& output)
{
    // Returns the exit code, and the tool's standard output goes into output.
    return qmtest::runCommand(qmtest::toolPath("pipetool") + " " + arguments, output);
}

class PipeToolTest : public qmtest::MachineTest {};

TEST_F(PipeToolTest, ListenerRecordsLinesWithTimeStampsAndAnswers)
{
    const std::string file = machine.root() + "/received.txt";
    const pid_t listener = fork();
    if (listener == 0) {
        const std::string tool = qmtest::toolPath("pipetool");
        execl(tool.c_str(), tool.c_str(), "listen", "Tool-Test", file.c_str(), "--reply", "ok", static_cast<char*>(nullptr));
        // Reached only if execl fails; _exit keeps the child from running the rest of the test.
        _exit(127);
    }
    // The destructor terminates and reaps the listener on every way out of the test, including an
    // early return from ASSERT_TRUE.
    struct Stop {
        pid_t pid;
        ~Stop()
        {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stop{listener};
    // Until the listener has made its pipe, a wait ends at once with ERROR_FILE_NOT_FOUND.
    bool listening = false;
    // At most 250 tries with 20 ms pauses between them.
    for (int i = 0; i < 250 && !listening; ++i) {
        listening = WaitNamedPipeW(L"\\\\.\\pipe\\Tool-Test", 1000);
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(listening);

    std::string output;
    EXPECT_EQ(run("send Tool-Test 'hello \xe4\xb8\x96\xe7\x95\x8c'", output), 0);
    // Only this send asks for one reply, so output holds just the listener's "ok" line.
    EXPECT_EQ(run("send Tool-Test second --replies 1", output), 0);
    EXPECT_EQ(output, "ok\n");
    // With no such pipe the tool exits 1; its error text is thrown away.
    EXPECT_EQ(run("send Missing-Pipe x 2>/dev/null", output), 1);

    const std::string recorded = qmtest::TestMachine::readFile(file);
    // Only the two delivered messages may appear; the failed send to the missing pipe leaves
    // nothing in the file.
    const std::regex expected("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\thello \xe4\xb8\x96\xe7\x95\x8c\n"
                              "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\tsecond\n");
    EXPECT_TRUE(std::regex_match(recorded, expected)) << recorded;
}

} // namespace
