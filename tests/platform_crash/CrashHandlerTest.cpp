/*
 * Tests the crash handler in forked children. Each child opens the dump folder, starts the
 * handler, signals readiness on a pipe and then faults in one of four ways. The parent waits for a
 * bounded time and checks that the child died of the expected signal. It also checks that the
 * child left exactly one dump file, starting with the signal line and holding time, pid and
 * backtrace lines. The last test shows that an unusable folder stops the handler from starting.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/crash/CrashHandler.h"
#include "tests/support/TestMachine.h"

namespace {

const wchar_t kDumpFolder[] = L"C:\\Users\\me\\AppData\\Roaming\\CrashDumpFiles\\";

enum class Fault { SignalFromOutside, NullWrite, Abort, OverflowOnThread };

// Recurses until the thread's stack is exhausted; the frame's buffer keeps each call real.
volatile int recursionEnd = -1;

int recurseWithoutEnd(int depth)
{
    // depth starts at 0 and only grows, so it never meets the -1 in recursionEnd; the volatile
    // read keeps the compiler from dropping the test or the recursion.
    if (depth == recursionEnd)
        return 0;
    volatile char frame[512];
    // Writing into the frame makes each call take stack space.
    frame[depth % sizeof(frame)] = static_cast<char>(depth);
    return recurseWithoutEnd(depth + 1) + frame[0];
}

void crashInChild(Fault fault, int readyPipe)
{
    // Exit codes 3, 4 and 5 mark setup, pipe and fall-through failures; the parent expects a
    // signal, so any of them fails the case.
    if (!standin::openCrashDumpFolder(kDumpFolder) || !standin::startCrashHandler())
        _exit(3);
    const char ready = 'r';
    // The parent blocks on this byte, so its outside signal is only sent once the handler is in
    // place.
    if (write(readyPipe, &ready, 1) != 1)
        _exit(4);
    switch (fault) {
    case Fault::SignalFromOutside:
        // 300 sleeps of 100 ms keep the child alive for 30 s, as long as waitBounded waits, while
        // the parent's signal arrives.
        for (int i = 0; i < 300; ++i)
            ::usleep(100 * 1000);
        break;
    case Fault::NullWrite: {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    case Fault::Abort:
        ::abort();
    case Fault::OverflowOnThread:
        // The overflow happens on a second thread's stack and is still expected to end the process
        // by SIGSEGV with a dump.
        std::thread([] { recurseWithoutEnd(0); }).join();
        break;
    }
    _exit(5);
}

// Waits at most 30 s for the child; the wait status, or -1 when it did not end.
int waitBounded(pid_t child)
{
    // 3000 polls 10 ms apart give the 30 s bound.
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

std::string readDumps(const std::string& folder, int& count)
{
    std::string text;
    count = 0;
    // count includes every entry, so a stray file would also fail the check for exactly one dump.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        text += content.str();
    }
    return text;
}

} // namespace

class CrashHandlerTest : public qmtest::MachineTest {};

TEST_F(CrashHandlerTest, FatalSignalLeavesADumpAndEndsTheProcessByThatSignal)
{
    struct Case {
        Fault fault;
        int signal;
        const char* line;
    };
    const Case cases[] = {
        {Fault::SignalFromOutside, SIGSEGV, "signal 11 SIGSEGV\n"},
        {Fault::NullWrite, SIGSEGV, "signal 11 SIGSEGV\n"},
        {Fault::Abort, SIGABRT, "signal 6 SIGABRT\n"},
        {Fault::OverflowOnThread, SIGSEGV, "signal 11 SIGSEGV\n"},
    };
    const std::string folder = machine.driveC() + "/Users/me/AppData/Roaming/CrashDumpFiles";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts with no folder, so the one dump found comes from this child.
        std::filesystem::remove_all(folder);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            crashInChild(c.fault, pipeEnds[1]);
        ::close(pipeEnds[1]);
        char ready = 0;
        ASSERT_EQ(::read(pipeEnds[0], &ready, 1), 1);
        ::close(pipeEnds[0]);
        if (c.fault == Fault::SignalFromOutside)
            ::kill(child, SIGSEGV);

        const int status = waitBounded(child);
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);

        int count = 0;
        const std::string dump = readDumps(folder, count);
        EXPECT_EQ(count, 1);
        // rfind from position 0 can only match at 0, so this checks that the dump starts with the
        // signal line.
        EXPECT_EQ(dump.rfind(c.line, 0), 0u) << dump;
        EXPECT_NE(dump.find("\ntime "), std::string::npos);
        EXPECT_NE(dump.find("\npid " + std::to_string(child) + "\n"), std::string::npos);
        // At least one frame follows the backtrace heading.
        const size_t frames = dump.find("backtrace:\n");
        ASSERT_NE(frames, std::string::npos);
        // The heading is 11 characters long, so this asks for at least 2 more characters after it.
        EXPECT_GT(dump.size(), frames + 12);
    }
}

TEST_F(CrashHandlerTest, AFolderThatCannotBeMadeIsRefusedAndNothingStarts)
{
    // A plain file named blocker stands where the folder would go, so the folder cannot be
    // created.
    qmtest::TestMachine::writeFile(machine.driveC() + "/blocker", "a file where a folder should be");
    EXPECT_FALSE(standin::openCrashDumpFolder(L"C:\\blocker\\CrashDumpFiles\\"));
    EXPECT_FALSE(standin::crashHandlerStarted());
}
