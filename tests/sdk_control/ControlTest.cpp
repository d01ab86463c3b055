/*
 * Exercises the library's control exports against a scripted application pipe, the maintenance
 * service double and a child process named Corvane.exe, all on the test machine. Every test starts
 * with the machine clock sped up (clockSpeed 100), so library waits end quickly; tests that need
 * answers in real time set it to 1. Requests are checked where they arrive, at the pipe script or
 * the service double, and the library's decisions are checked in its log after unload. TearDown
 * terminates any process started by startSyncProgram, so none outlives its test.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "platform/machine/MachineRoot.h"
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/doubles/mountprovider/ScriptedPipe.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

// The maintenance double's messages once `count` have come (up to 5 s of real time: the
// machine's clock runs faster here).
std::vector<std::string> serviceMessages(std::size_t count)
{
    // Polls every 10 ms for at most 500 rounds and then returns whatever has arrived, so a
    // shortfall shows as a size mismatch rather than a hang.
    for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return qmtest::MaintenanceDouble::messages();
}

class SdkControl : public qmtest::MachineTest {
protected:
    void SetUp() override { standin::setMachineFact("clockSpeed", 100); }

    bool ask(const char* name) const { return library_.function<bool()>(name)(); }

    // A process named Corvane.exe (the mount provider double's program under that name, serving
    // no pipe), ended with the test's machine.
    void startSyncProgram()
    {
        standin::writeMachineJson("mount-provider.json", {{"pipe", false}});
        namespace fs = std::filesystem;
        const fs::path folder = fs::path(machine.driveC()) / "Sync";
        fs::create_directories(folder / "bin");
        fs::copy_file(qmtest::toolPath("doubles/OmbrixMountProvider.exe"), folder / "bin" / "Corvane.exe");
        fs::create_symlink(qmtest::toolPath("libqmstandin.so"), folder / "libqmstandin.so"); // its run path
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        std::wstring command = L"C:\\Sync\\bin\\Corvane.exe";
        // CreateProcessW needs a writable command buffer, hence the std::wstring. The thread
        // handle is closed at once, and only the process handle is kept for TearDown.
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process));
        CloseHandle(process.hThread);
        corvane_ = process.hProcess;
    }
    void TearDown() override
    {
        if (corvane_ != nullptr) {
            TerminateProcess(corvane_, 0);
            CloseHandle(corvane_);
        }
    }

    qmtest::LumbraLibrary library_;
    HANDLE corvane_ = nullptr;
};

TEST_F(SdkControl, IsSynchronisingReadsTheAnswerLine)
{
    struct Case {
        nlohmann::json script;
        bool busy;
        std::string status;
        bool waitsOut = false; // the library's conversation deadline ends it
    };
    // One line of 1 MiB minus 1 bytes of 0xFF, plus its line feed, checks that an over-long,
    // invalid line is passed over and the following answer line still read.
    const std::string invalid(1024 * 1024 - 1, '\xff');
    // The status is the text after "isSynchronising:" on the answer line. Busy follows the number
    // at its start, so " 7abc" is busy and "x" is not. Lines before the answer are ignored, and an
    // answer split across writes is joined. A closed or silent pipe, or an answer without a line
    // feed, gives not busy and an empty status.
    const Case cases[] = {
        {{{"answer", {"isSynchronising:3\n"}}}, true, "3"},
        {{{"answer", {"isSynchronising:0\n"}}}, false, "0"},
        {{{"answer", {"isSynchronising:\n"}}}, false, ""},
        {{{"answer", {"isSynchronising: 7abc\n"}}}, true, " 7abc"},
        {{{"answer", {"hello\n", "isSynchronising:x\n"}}}, false, "x"},
        {{{"answer", {"noise\nmore noise\nisSynchronising:1\n"}}}, true, "1"},
        {{{"answer", {"isSync", "hronising:2", "\n"}}}, true, "2"},
        {{{"answer", {invalid + "\n", "isSynchronising:5\n"}}}, true, "5"},
        {{{"answer", {"isSynchronising:4"}}, {"mode", "answer"}}, false, "", true}, // no line feed, then silence
        {{{"mode", "close"}}, false, ""},
        {{{"mode", "silent"}}, false, "", true},
    };
    for (const Case& c : cases) {
        // An answer must come within the library's 5 s of real time, however busy the machine;
        // only a conversation that has to run out of time is sped up.
        standin::setMachineFact("clockSpeed", c.waitsOut ? 100 : 1);
        qmtest::ScriptedPipe program(PipeMessenger::applicationPipeName(), c.script);
        ASSERT_TRUE(program.serving());
        // The dump replaces invalid UTF-8, so the 0xFF case can be printed in a failure message.
        const std::string shown = c.script.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        EXPECT_EQ(ask("isSynchronising"), c.busy) << shown.substr(0, 80);
        // Each case, including the silent ones, must see exactly one request line.
        EXPECT_EQ(program.waitForLines(1), std::vector<std::string>{"isSynchronising"}) << shown.substr(0, 80);
    }
    EXPECT_FALSE(ask("isSynchronising")); // no sync program: nothing logged
    library_.unload();
    std::vector<std::string> statuses;
    for (const std::string& text : qmtest::lumbraLogTexts("info"))
        if (text.rfind("Synchronizing status: ", 0) == 0)
            statuses.push_back(text.substr(22));
    std::vector<std::string> expected;
    for (const Case& c : cases)
        expected.push_back(c.status);
    EXPECT_EQ(statuses, expected);
}

TEST_F(SdkControl, RequestsToTheService)
{
    // Without the service, both requests fail with -1, and each leaves its own failure line in the
    // log.
    EXPECT_EQ(library_.call("launchBrevanProcess"), -1);
    EXPECT_EQ(library_.call("showSyncWindow"), -1);
    {
        qmtest::MaintenanceDouble service;
        ASSERT_TRUE(service.serving());
        EXPECT_EQ(library_.call("launchBrevanProcess"), 0);
        EXPECT_EQ(serviceMessages(1).size(), 1u);
        // The second request is sent only once the service is idle again, so both messages can be
        // compared in order.
        ASSERT_TRUE(qmtest::MaintenanceDouble::waitUntilFree());
        EXPECT_EQ(library_.call("showSyncWindow"), 0); // no Corvane.exe: the service starts it
        EXPECT_EQ(serviceMessages(2), (std::vector<std::string>{"StartBrevan:\n", "StartBrevan:showWindow:\n"}));
    }
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("error", "Send service message failed."));
    EXPECT_TRUE(qmtest::lumbraLogged("error", "Send MaintenanceService message failed."));
    EXPECT_TRUE(qmtest::lumbraLogged("info", "Brevan client process doesn't exists."));
}

TEST_F(SdkControl, ShowWindowOnceWhileTheProgramRuns)
{
    standin::setMachineFact("clockSpeed", 1); // the second call comes during the first one's wait
    startSyncProgram();
    qmtest::ScriptedPipe program(PipeMessenger::applicationPipeName(), {{"mode", "answer"}});
    ASSERT_TRUE(program.serving());
    int first = -2;
    // The first call runs on another thread. 300 ms later the second call finds it still in
    // progress, logs "In execution,return." and returns 0, so only one showWindow line reaches the
    // program. The service gets nothing because Corvane.exe is running.
    std::thread caller([&] { first = library_.call("showSyncWindow"); });
    Sleep(300);
    EXPECT_EQ(library_.call("showSyncWindow"), 0);
    caller.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(program.waitForLines(1), std::vector<std::string>{"showWindow"});
    EXPECT_EQ(qmtest::MaintenanceDouble::messages().size(), 0u);
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("info", "In execution,return."));
    EXPECT_EQ(program.lines().size(), 1u);
}

TEST_F(SdkControl, LogoutAndQuitFailWithOne)
{
    // logout and quit report failure as 1, not -1, when nothing answers.
    EXPECT_EQ(library_.call("logout"), 1);
    {
        qmtest::ScriptedPipe program(PipeMessenger::applicationPipeName(), {{"mode", "answer"}});
        EXPECT_EQ(library_.call("logout"), 0);
        EXPECT_EQ(program.waitForLines(1), std::vector<std::string>{"logoutBrevan"});
    }
    {
        qmtest::MaintenanceDouble service;
        EXPECT_EQ(library_.call("quit"), 0);
        EXPECT_EQ(serviceMessages(1), std::vector<std::string>{"quitBrevan\n"});
    }
    EXPECT_EQ(library_.call("quit"), 1); // the log is closed: no line, no crash
    library_.unload();
    const auto texts = qmtest::lumbraLogTexts("info");
    // The quit entry line must appear exactly once, for the call made while the service was
    // present.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "int __cdecl quit(void)"), 1);
}

TEST_F(SdkControl, SystemSupportFromTheSystemVersion)
{
    struct Case {
        int major, minor, build;
        bool supported;
    };
    // Support starts at 10.0.16299. A lower build of 10.0 fails, as does 6.3, while a higher major
    // or minor passes whatever the build.
    const Case cases[] = {{10, 0, 16299, true}, {10, 0, 16298, false}, {6, 3, 9600, false}, {11, 0, 0, true},
                          {10, 1, 0, true}};
    for (const Case& c : cases) {
        standin::setMachineFact("windowsVersion", {{"major", c.major}, {"minor", c.minor}, {"build", c.build}});
        EXPECT_EQ(ask("isSystemSupportBrevan"), c.supported) << c.major << "." << c.minor << "." << c.build;
    }
    library_.unload();
    EXPECT_TRUE(qmtest::lumbraLogged("info", "Current system version: 10.0.16298"));
    const auto errors = qmtest::lumbraLogTexts("error");
    // Both unsupported cases log the same error text, trailing space included.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "The current system version does not supported "), 2);
}

TEST_F(SdkControl, EnabledOnlyForTheStoredUsersRoot)
{
    // With no config table the answer is false. A sync root registered while userId is 1001 makes
    // it true, and it turns false again once the stored userId becomes 2002.
    EXPECT_FALSE(ask("isBrevanEnabled"));
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue("userId", "1001"));
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    EXPECT_TRUE(ask("isBrevanEnabled"));
    ASSERT_TRUE(setConfigValue("userId", "2002"));
    EXPECT_FALSE(ask("isBrevanEnabled"));
}

} // namespace
