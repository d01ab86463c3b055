// The start-up run in this process: the version gate and the "showWindow" argument.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/main/Startup.h"
#include "platform/machine/MachineRoot.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

// Runs the start-up with the arguments; when it reaches the event loop, the loop is ended as
// "quitBrevan" ends it.
int runStartup(std::vector<std::string> arguments, bool reachesLoop)
{
    // Putting the program name first makes argv[0] what a real launch passes, so argc counts it
    // too: no arguments logs "argc=1".
    arguments.insert(arguments.begin(), "Corvane.exe");
    // These pointers point into the strings of `arguments`, which stay alive until runCorvane
    // returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The list ends with a null pointer, as in a real main; argc does not count it.
    argv.push_back(nullptr);
    std::atomic<bool> done{false};
    std::thread quitter;
    // The quitter thread is made only when the run reaches the loop. A refused start returns
    // without an application object, and a quitter would then poll the full 30 s.
    if (reachesLoop)
        quitter = std::thread([&done] {
            // Polls every 10 ms, at most 3000 times (30 s), until the application object exists or
            // the run has ended.
            for (int i = 0; i < 3000 && !done && QCoreApplication::instance() == nullptr; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The queued call runs on the start-up's thread once its event loop turns, so the quit
            // signal is emitted there, not from this thread.
            if (!done && QCoreApplication::instance() != nullptr)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { emit qm::Brevan::getInstance()->signalsQuitApp(); },
                    Qt::QueuedConnection);
        });
    int argc = static_cast<int>(arguments.size());
    const int result = runCorvane(argc, argv.data());
    // Setting done ends the quitter's wait when runCorvane returned before any application object
    // appeared.
    done = true;
    if (quitter.joinable())
        quitter.join();
    return result;
}

class StartupTest : public qmtest::MachineTest {};

} // namespace

TEST_F(StartupTest, VersionGate)
{
    struct Case {
        nlohmann::json version;
        const char* logged;
        bool runs;
    };
    // Build 16298 is the only refused case. 16299 passes, and a higher minor or major passes
    // whatever its build, as with 10.1.0.
    const Case cases[] = {
        {{{"major", 10}, {"minor", 0}, {"build", 16298}}, "Current system version: 10.0.16298", false},
        {{{"major", 10}, {"minor", 0}, {"build", 16299}}, "Current system version: 10.0.16299", true},
        {{{"major", 10}, {"minor", 1}, {"build", 0}}, "Current system version: 10.1.0", true},
        {{{"major", 11}, {"minor", 0}, {"build", 22000}}, "Current system version: 11.0.22000", true},
        // No version resource: the version cannot be read and counts as supported.
        {"not a version", "Current system version: unknown", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        ASSERT_TRUE(standin::setMachineFact("windowsVersion", c.version));
        qmtest::LogCapture log;
        EXPECT_EQ(runStartup({}, c.runs), 0);
        EXPECT_TRUE(log.contains(spdlog::level::critical, "------同步盘进程启动------ "));
        EXPECT_TRUE(log.contains(spdlog::level::info, c.logged));
        // A refused start logs the error and never reaches the "argc" line or the exit line; an
        // accepted start logs the opposite.
        EXPECT_EQ(log.contains(spdlog::level::err, "The current system version does not supported "), !c.runs);
        EXPECT_EQ(log.contains(spdlog::level::info, "argc=1"), c.runs);
        EXPECT_EQ(log.contains(spdlog::level::critical, "------同步盘进程退出------\r\n"), c.runs);
    }
}

TEST_F(StartupTest, ShowWindowArgument)
{
    struct Case {
        std::vector<std::string> arguments;
        bool rootRegistered;
        int syncWindow;
        int popup;
    };
    // Only the exact single argument "showWindow" gives a signal: the sync window with a root
    // registered, the introduce window without one. A capital letter, a trailing space or an extra
    // argument gives neither.
    const Case cases[] = {
        {{"showWindow"}, true, 1, 0},
        {{"showWindow"}, false, 0, 1},
        {{"ShowWindow"}, true, 0, 0},
        {{"showWindow "}, false, 0, 0},
        {{"showWindow", "x"}, false, 0, 0},
    };
    int syncWindow = 0;
    int popup = 0;
    // The station lives on this thread, which runs the start-up.
    qm::SignalStation* station = qm::SignalStation::getInstance();
    // The connections stay for the whole test, so the counters are zeroed before each case.
    QObject::connect(station, &qm::SignalStation::signalsShowSyncWindow, [&] { ++syncWindow; });
    QObject::connect(station, &qm::SignalStation::signalsShowIntroduceWindow, [&] { ++popup; });
    // A registered root whose folder cannot be made: the provider does not start on it.
    qmtest::TestMachine::writeFile(machine.driveC() + "/blocker", "a file");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + "|" + std::to_string(c.arguments.size()));
        // Each case sets the registration itself, because the case before it may have left the
        // other state.
        if (c.rootRegistered)
            ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", L"C:\\blocker\\Sync"));
        else
            WindowsShellExtensions().unregisterSyncRootManager(L"C:\\blocker\\Sync", L"OmbrixBrevan");
        syncWindow = popup = 0;
        qmtest::LogCapture log;
        EXPECT_EQ(runStartup(c.arguments, true), 0);
        EXPECT_EQ(syncWindow, c.syncWindow);
        EXPECT_EQ(popup, c.popup);
        // The logged argc includes the program name: {"showWindow", "x"} logs "argc=3".
        EXPECT_TRUE(log.contains(spdlog::level::info, "argc=" + std::to_string(c.arguments.size() + 1)));
        // "strArgument" is logged only when exactly one argument was given.
        EXPECT_EQ(log.contains(spdlog::level::info, "strArgument: " + c.arguments.front()), c.arguments.size() == 1);
    }
}
