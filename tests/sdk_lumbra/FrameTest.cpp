/*
 * Tests the library's outer frame: which symbols it exports, that its logging stays apart from the
 * host's, that nothing more is logged after mainQuit, what happens when no log folder can be made,
 * the liveness probe, and loading through the Win32 loader. The MachineTest fixture supplies the
 * machine's paths. The lumbraLog helpers read the library's own log file, which the tests read
 * after the library is unloaded or after a known number of calls.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/doubles/MaintenanceService/MaintenanceDouble.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"

using LumbraFrame = qmtest::MachineTest;

TEST_F(LumbraFrame, ExportsTheFiftyFiveFunctionsAndNoOtherCSymbol)
{
    std::string symbols;
    // nm -D --defined-only lists the defined dynamic symbols, one per line, with the name after
    // the last space.
    ASSERT_EQ(qmtest::runCommand("nm -D --defined-only '" + qmtest::LumbraLibrary::path() + "'", symbols), 0);
    std::vector<std::string> cNames;
    std::size_t start = 0;
    while (start < symbols.size()) {
        const std::size_t end = symbols.find('\n', start);
        const std::string line = symbols.substr(start, end - start);
        // When no line feed is left, find returns npos, so the last line runs to the end of the
        // text and the loop stops.
        start = end == std::string::npos ? symbols.size() : end + 1;
        // When a line has no space, rfind gives npos and npos + 1 wraps to 0, so the whole line is
        // taken as the name.
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (name.empty())
            continue;
        // Names that start with "_Z" are C++ mangled names; the only ones allowed come from
        // StringUtil or ShellHandler, matched through their length-prefixed mangled forms. Every
        // other name counts as a C symbol.
        if (name.rfind("_Z", 0) != 0)
            cNames.push_back(name);
        else
            EXPECT_TRUE(name.find("10StringUtil") != std::string::npos || name.find("12ShellHandler") != std::string::npos)
                << name;
    }
    EXPECT_EQ(cNames.size(), 55u);
    qmtest::LumbraLibrary library;
    // A spot check that five of the exports resolve through the loader as well as through nm.
    for (const char* name : {"mainInit", "mainLogin", "mainLogout", "mainQuit", "isMaintenanceServiceLive"})
        EXPECT_NE(library.function<void>(name), nullptr);
}

TEST_F(LumbraFrame, TheHostsLoggerIsUntouched)
{
    qmtest::LogCapture host;
    // The host's default logger is saved so the test can show that the library neither replaced it
    // nor wrote through it.
    const auto hostLogger = spdlog::default_logger();
    {
        qmtest::LumbraLibrary library;
        EXPECT_FALSE(library.function<bool()>("isMaintenanceServiceLive")());
        EXPECT_EQ(library.call("mainLogout"), -1);
    }
    EXPECT_EQ(spdlog::default_logger(), hostLogger);
    EXPECT_TRUE(host.lines().empty());
    spdlog::info("host line");
    EXPECT_EQ(host.texts(spdlog::level::info), std::vector<std::string>{"host line"});
    const auto lines = qmtest::lumbraLogLines();
    ASSERT_FALSE(lines.empty());
    // The library's own line format starts with a bracketed time and carries the [SDK] tag before
    // the level.
    EXPECT_NE(lines[0].find("] [SDK] [info] bool __cdecl isMaintenanceServiceLive(void)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].front(), '[');
    EXPECT_NE(qmtest::lumbraLogPath().find("/AppData/Roaming/Halvory/CPP/Logs/Lumbra.log"), std::string::npos);
}

TEST_F(LumbraFrame, AfterQuitExportsRunWithoutLogging)
{
    qmtest::LumbraLibrary library;
    // With no service, mainQuit returns -1 and logs two lines: its entry line and the failed send,
    // checked below.
    EXPECT_EQ(library.call("mainQuit"), -1); // no service to tell
    const std::string path = qmtest::lumbraLogPath();
    ASSERT_FALSE(path.empty());
    const auto before = qmtest::lumbraLogLines();
    ASSERT_EQ(before.size(), 2u) << qmtest::TestMachine::readFile(path);
    EXPECT_NE(before[1].find("[SDK] [error] sendMaintenanceService failed, pipeName: "
                             "\\\\.\\pipe\\OmbrixBrevan-Maintenance-Service-SYSTEM, getLastError: The system"),
              std::string::npos)
        << before[1];
    const std::string hostPath = machine.root() + "/drive_c/host.db";
    // mainInit still returns 0 and creates host.db after quit, but the comparison below shows that
    // none of these calls added a log line.
    EXPECT_EQ(library.call("mainInit", "{\"hostConfPath\":\"C:\\\\host.db\"}"), 0);
    EXPECT_EQ(library.call("mainInit", "not json"), -1);
    EXPECT_EQ(library.call("mainQuit"), -1);
    EXPECT_EQ(library.call("launchBrevanProcess"), -1);
    library.unload();
    EXPECT_EQ(qmtest::lumbraLogLines(), before);
    EXPECT_EQ(::access(hostPath.c_str(), F_OK), 0); // mainInit still did its work
}

TEST_F(LumbraFrame, AnUnwritableLogFolderLeavesTheLibraryWorking)
{
    // Load with standard output going to a file the test reads.
    int saved = ::dup(1);
    // Standard output is pointed at a file for as long as the library is loaded, so anything it
    // prints can be read back.
    const std::string capture = machine.root() + "/stdout.txt";
    const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    // The flush keeps output buffered earlier from landing in the capture file.
    std::fflush(stdout);
    ::dup2(file, 1);
    {
        // the profiles' folder is a file, so no log folder can be made in it
        std::filesystem::remove_all(machine.driveC() + "/Users");
        // With a plain file where the Users folder should be, the library cannot make its log
        // folder under the profile.
        qmtest::TestMachine::writeFile(machine.driveC() + "/Users", "a file");
        qmtest::LumbraLibrary library;
        EXPECT_EQ(library.call("mainLogout"), -1);
        EXPECT_FALSE(library.function<bool()>("isMaintenanceServiceLive")());
    }
    // The flush gets everything the library printed into the file before descriptor 1 is restored.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    const std::string printed = qmtest::TestMachine::readFile(capture);
    // The library prints only its init failure and still answers calls; the log lines do not fall
    // back to the console.
    EXPECT_EQ(printed.rfind("Log init failed: ", 0), 0u) << printed;
    EXPECT_EQ(printed.find("MaintenanceService"), std::string::npos) << printed; // no log on the console
}

TEST_F(LumbraFrame, LivenessOpensAndClosesWithoutWriting)
{
    qmtest::LumbraLibrary library;
    auto live = library.function<bool()>("isMaintenanceServiceLive");
    // This first probe runs before the double exists, so it logs the not-running line.
    EXPECT_FALSE(live());
    {
        qmtest::MaintenanceDouble service;
        ASSERT_TRUE(service.serving());
        EXPECT_TRUE(live());
        EXPECT_EQ(library.call("mainLogout"), 0);
        // the double serves one client at a time, as the pipe's one instance does
        ASSERT_TRUE(WaitNamedPipeW(PipeMessenger::maintenancePipeName().c_str(), 5000));
        EXPECT_EQ(library.call("mainQuit"), 0);
        for (int i = 0; i < 500 && qmtest::MaintenanceDouble::messages().size() < 2; ++i)
            usleep(10000);
        EXPECT_EQ(qmtest::MaintenanceDouble::messages(),
                  (std::vector<std::string>{"Service_LogoutCloud\n", "Service_QuitCloud\n"}));
        for (int i = 0; i < 500 && qmtest::MaintenanceDouble::livenessChecks() == 0; ++i)
            usleep(10000);
        // Only the second live() call counts as a liveness check; the info lines below show that
        // mainLogout and mainQuit log no liveness line.
        EXPECT_EQ(qmtest::MaintenanceDouble::livenessChecks(), 1u);
    }
    library.unload();
    const auto info = qmtest::lumbraLogTexts("info");
    // The first probe logs not-running, while the successful probe logs only its entry line.
    EXPECT_EQ(info, (std::vector<std::string>{"bool __cdecl isMaintenanceServiceLive(void)", "MaintenanceService is not running",
                                              "bool __cdecl isMaintenanceServiceLive(void)", "int __cdecl mainLogout(void)",
                                              "int __cdecl mainQuit(void)"}));
}

TEST_F(LumbraFrame, LoadedAsTheOuterClientLoadsIt)
{
    // The library's path is mapped to its Windows form and loaded through the Win32 loader.
    const std::wstring path = standin::toWindowsPath(qmtest::LumbraLibrary::path());
    HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr);
    // A second load returns the same handle and adds a reference, so two FreeLibrary calls are
    // needed before the module is gone.
    EXPECT_EQ(LoadLibraryW(path.c_str()), first); // a second reference
    auto live = reinterpret_cast<bool (*)()>(GetProcAddress(first, "isMaintenanceServiceLive"));
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live());
    // Looking up a name that is not exported returns null and sets ERROR_PROC_NOT_FOUND.
    EXPECT_EQ(GetProcAddress(first, "getCPUID"), nullptr); // not exported
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(first));
    // After the first FreeLibrary, one reference still holds the module, so lookups still work.
    EXPECT_NE(GetProcAddress(first, "mainInit"), nullptr); // still loaded
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetProcAddress(first, "mainInit"), nullptr);
    EXPECT_EQ(LoadLibraryW(L"C:\\missing\\Lumbra.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}
