/*
 * Checks the transfer worker in three ways: run inside the test on its own thread with its log
 * captured, the TransferManager instance taken from two threads, and the built program started as
 * a separate process whose log file is read from disk. The in-process test sees the worker only
 * through its log lines and TransferManager's stop. Its steps must come in order: start the
 * worker, wait for the running line, check that it idles, then stop it and time its exit.
 */
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "tools/Drovan/TransferManager.h"
#include "tools/Drovan/TransferWorker.h"

using spdlog::level::info;

namespace {

// Checks the condition every 10 ms, at most 500 times, so it gives up after about 5 s plus the
// time the checks take. It returns true on the first check that passes.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(TransferWorker, LogsItsArgumentsIdlesAndEndsSoonAfterAStop)
{
    qmtest::LogCapture log;
    char program[] = "Drovan.exe";
    char first[] = "a";
    char second[] = "b c";
    char* argv[] = {program, first, second};
    // std::launch::async runs the worker on its own thread, so the test can read the log while the
    // worker blocks. The count 3 matches the three entries of argv.
    auto worker = std::async(std::launch::async, [&] { return qm::runTransferWorker(3, argv); });

    // The argument lines are read only after the running line appears, so reading them here cannot
    // race with the worker's logging.
    ASSERT_TRUE(waitFor([&] { return log.contains(info, "[Thread] Transfer thread running.------------"); }));
    const auto lines = log.texts(info);
    ASSERT_GE(lines.size(), 3u);
    // There is one info line per argument, in argv order, including argv[0]. "b c" stays one line
    // because it was one argv entry.
    EXPECT_EQ(lines[0], "参数:Drovan.exe");
    EXPECT_EQ(lines[1], "参数:a");
    EXPECT_EQ(lines[2], "参数:b c");
    // A 300 ms timeout shows the worker has not returned by itself after logging.
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout); // it idles

    // The clock starts before stop(), so the 1000 ms bound covers both the stop call and the
    // worker's exit.
    const auto stopped = std::chrono::steady_clock::now();
    TransferManager::getInstance()->stop();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1000));
    EXPECT_EQ(worker.get(), 0);
    EXPECT_TRUE(log.contains(info, "[Thread] ------------Transfer thread quit."));
}

TEST(TransferWorker, OneInstanceFromEveryThread)
{
    TransferManager* fromOther = nullptr;
    // The other thread takes the instance while this thread does. Equal pointers show that both
    // threads get one object.
    std::thread other([&] { fromOther = TransferManager::getInstance(); });
    TransferManager* here = TransferManager::getInstance();
    other.join();
    EXPECT_EQ(here, fromOther);
}

using TransferProgram = qmtest::MachineTest;

TEST_F(TransferProgram, TheProgramLogsToTransferLogBelowTheCommonDataFolder)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // The quoted Windows path of the built program, followed by the arguments a and b.
    std::wstring line = L"\"" + standin::toWindowsPath(QM_DROVAN) + L"\" a b";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    const std::string logFile = machine.driveC() + "/ProgramData/Logs/Transfer.log";
    std::string text;
    // The log is flushed every 3 s.
    const bool running = [&] {
        // 100 polls 100 ms apart give about 10 s, which spans more than three flush periods.
        for (int i = 0; i < 100; ++i) {
            text = qmtest::TestMachine::readFile(logFile);
            if (text.find("Transfer thread running") != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }();
    EXPECT_TRUE(running) << text;
    EXPECT_NE(text.find("[Drovan] [info] 参数:a"), std::string::npos);
    EXPECT_NE(text.find("[Drovan] [info] 参数:b"), std::string::npos);
    // A zero-timeout wait returns WAIT_TIMEOUT only while the process is still alive.
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // it runs until ended
    // The test ends the process and waits up to 5 s before closing the handles, so no child
    // outlives the test.
    TerminateProcess(started.hProcess, 0);
    WaitForSingleObject(started.hProcess, 5000);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
}
