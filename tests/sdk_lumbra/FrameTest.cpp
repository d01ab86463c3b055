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

namespace {

const char* const kNoEntryLine[] = {"getUpgradePromptJson", "clearUpgradePrompt", "confirmUpgradeFallback",
                                    "IsFirewallRuleExists", "IsFirewallDisabled"};

enum class Kind { Int, Bool, Dup, New, Null };

struct Call {
    const char* name;
    const char* arguments; // "" none, "t" one text, "tt" two texts, "u" an unsigned
    Kind kind;
    int failure;           // of Int and Bool
    const char* entryLine; // empty: none
};

// The exports of the later families: their entry lines and failure values.
const Call kPending[] = {
    {"launchBrevanProcess", "", Kind::Int, -1, "int __cdecl launchBrevanProcess(void)"},
    {"logout", "", Kind::Int, 1, "int __cdecl logout(void)"},
    {"showSyncWindow", "", Kind::Int, -1, "int __cdecl showSyncWindow(void)"},
    {"isSynchronising", "", Kind::Bool, 0, "bool __cdecl isSynchronising(void)"},
    {"isSystemSupportBrevan", "", Kind::Bool, 0, "bool __cdecl isSystemSupportBrevan(void)"},
    {"quit", "", Kind::Int, 1, "int __cdecl quit(void)"},
    {"isBrevanEnabled", "", Kind::Bool, 0, "bool __cdecl isBrevanEnabled(void)"},
    {"setHostConfigToDB", "tt", Kind::Int, -1, "int __cdecl setHostConfigToDB(const char *,const char *) | k,v"},
    {"getHostConfigFromDB", "t", Kind::Dup, 0, "char *__cdecl getHostConfigFromDB(const char *) | k"},
    {"setBatchValueToDB", "t", Kind::Int, 0, "int __cdecl setBatchValueToDB(const char *) | k"},
    {"setValueToDB", "tt", Kind::Int, -1, "int __cdecl setValueToDB(const char *,const char *) | k,v"},
    {"getValueFromDB", "t", Kind::Dup, 0, "char *__cdecl getValueFromDB(const char *) | k"},
    {"loadAllValueFromDB", "", Kind::Dup, 0, "char *__cdecl loadAllValueFromDB(void)"},
    {"getValueFromReg", "t", Kind::Dup, 0, "char *__cdecl getValueFromReg(const char *)"},
    {"getValueFromLocalMachineReg", "t", Kind::Dup, 0, "char *__cdecl getValueFromLocalMachineReg(const char *)"},
    {"setValueFromReg", "tt", Kind::Int, -1, "int __cdecl setValueFromReg(const char *,const char *)"},
    {"launchMountCloud", "t", Kind::Int, -1, "int __cdecl launchMountCloud(const char *) | k"},
    {"installMountDriver", "t", Kind::Int, -1, "int __cdecl installMountDriver(const char *) | k"},
    {"queryMountDriverStatus", "", Kind::Dup, 0, "const char *__cdecl queryMountDriverStatus(void)"},
    {"queryMountCloudStatus", "", Kind::Dup, 0, "const char *__cdecl queryMountCloudStatus(void)"},
    {"queryOccupiedLogicalDrive", "", Kind::Dup, 0, "const char *__cdecl queryOccupiedLogicalDrive(void)"},
    {"isMountCloudUploadDownload", "", Kind::Bool, 0, "bool __cdecl isMountCloudUploadDownload(void)"},
    {"setMountDriveLetter", "t", Kind::Int, -1, "int __cdecl setMountDriveLetter(const char *)"},
    {"setMountDriveName", "t", Kind::Int, -1, "int __cdecl setMountDriveName(const char *)"},
    {"getMaxLogicalDriveStrings", "", Kind::Null, 0, "char *__cdecl getMaxLogicalDriveStrings(void)"},
    {"showMyComputer", "tt", Kind::Int, -1, "int __cdecl showMyComputer(const char *,const char *) | k,v"},
    {"hideMyComputer", "", Kind::Int, -1, "int __cdecl hideMyComputer(void)"},
    {"needInstallShellExtension", "", Kind::Bool, 0, "bool __cdecl needInstallShellExtension(void)"},
    {"installShellExtension", "", Kind::Bool, 0, "bool __cdecl installShellExtension(void)"},
};

// Calls the export with "k" and "v" (or null texts) and checks its failure value; text results
// are released with their allocator.
void callPending(const qmtest::LumbraLibrary& library, const Call& call, bool nullTexts)
{
    const char* k = nullTexts ? nullptr : "k";
    const char* v = nullTexts ? nullptr : "v";
    const std::string arguments = call.arguments;
    void* symbol = library.function<void>(call.name);
    ASSERT_NE(symbol, nullptr);
    long value = 0;
    if (call.kind == Kind::Int || call.kind == Kind::Bool) {
        if (arguments.empty())
            value = call.kind == Kind::Int ? reinterpret_cast<int (*)()>(symbol)() : reinterpret_cast<bool (*)()>(symbol)();
        else if (arguments == "t")
            value = call.kind == Kind::Int ? reinterpret_cast<int (*)(const char*)>(symbol)(k)
                                           : reinterpret_cast<bool (*)(const char*)>(symbol)(k);
        else
            value = call.kind == Kind::Int ? reinterpret_cast<int (*)(const char*, const char*)>(symbol)(k, v)
                                           : reinterpret_cast<bool (*)(const char*, const char*)>(symbol)(k, v);
        EXPECT_EQ(value, call.failure) << call.name;
        return;
    }
    char* result = nullptr;
    if (arguments.empty())
        result = reinterpret_cast<char* (*)()>(symbol)();
    else if (arguments == "t")
        result = reinterpret_cast<char* (*)(const char*)>(symbol)(k);
    else
        result = reinterpret_cast<char* (*)(unsigned)>(symbol)(100);
    if (call.kind == Kind::Null) {
        EXPECT_EQ(result, nullptr) << call.name;
        return;
    }
    ASSERT_NE(result, nullptr) << call.name;
    EXPECT_STREQ(result, "") << call.name;
    if (call.kind == Kind::Dup)
        std::free(result);
    else
        delete[] result;
}

} // namespace

TEST_F(LumbraFrame, ExportsTheFiftyFiveFunctionsAndNoOtherCSymbol)
{
    std::string symbols;
    ASSERT_EQ(qmtest::runCommand("nm -D --defined-only '" + qmtest::LumbraLibrary::path() + "'", symbols), 0);
    std::vector<std::string> cNames;
    std::size_t start = 0;
    while (start < symbols.size()) {
        const std::size_t end = symbols.find('\n', start);
        const std::string line = symbols.substr(start, end - start);
        start = end == std::string::npos ? symbols.size() : end + 1;
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (name.empty())
            continue;
        if (name.rfind("_Z", 0) != 0)
            cNames.push_back(name);
        else
            EXPECT_TRUE(name.find("10StringUtil") != std::string::npos || name.find("12ShellHandler") != std::string::npos)
                << name;
    }
    EXPECT_EQ(cNames.size(), 55u);
    qmtest::LumbraLibrary library;
    for (const char* name : {"mainInit", "mainLogin", "mainLogout", "mainQuit", "isMaintenanceServiceLive"})
        EXPECT_NE(library.function<void>(name), nullptr);
    for (const Call& call : kPending)
        EXPECT_NE(library.function<void>(call.name), nullptr);
}

TEST_F(LumbraFrame, LaterFamiliesWriteTheirEntryLineAndFail)
{
    for (bool nullTexts : {false, true}) {
        qmtest::LumbraLibrary library;
        for (const Call& call : kPending)
            callPending(library, call, nullTexts);
        library.unload();
        std::vector<std::string> expected;
        for (const Call& call : kPending) {
            std::string entry = call.entryLine;
            if (nullTexts && entry.find(" | ") != std::string::npos) {
                for (const char* argument : {"k", "v"})
                    for (auto at = entry.find(argument, entry.find(" | ")); at != std::string::npos;
                         at = entry.find(argument, at))
                        entry.erase(at, 1);
            }
            if (!entry.empty())
                expected.push_back(entry);
        }
        std::vector<std::string> entries;
        for (const std::string& text : qmtest::lumbraLogTexts("info"))
            entries.push_back(text);
        EXPECT_EQ(entries, expected);
        const auto warnings = qmtest::lumbraLogTexts("warning");
        ASSERT_EQ(warnings.size(), std::size(kPending));
        EXPECT_EQ(warnings[0], "launchBrevanProcess not built yet");
        std::remove(qmtest::lumbraLogPath().c_str());
    }
}

TEST_F(LumbraFrame, TheHostsLoggerIsUntouched)
{
    qmtest::LogCapture host;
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
    EXPECT_NE(lines[0].find("] [SDK] [info] bool __cdecl isMaintenanceServiceLive(void)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].front(), '[');
    EXPECT_NE(qmtest::lumbraLogPath().find("/AppData/Roaming/Halvory/CPP/Logs/Lumbra.log"), std::string::npos);
}

TEST_F(LumbraFrame, AfterQuitExportsRunWithoutLogging)
{
    qmtest::LumbraLibrary library;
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
    const std::string capture = machine.root() + "/stdout.txt";
    const int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    ::dup2(file, 1);
    {
        // the profiles' folder is a file, so no log folder can be made in it
        std::filesystem::remove_all(machine.driveC() + "/Users");
        qmtest::TestMachine::writeFile(machine.driveC() + "/Users", "a file");
        qmtest::LumbraLibrary library;
        EXPECT_EQ(library.call("mainLogout"), -1);
        EXPECT_FALSE(library.function<bool()>("isMaintenanceServiceLive")());
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    const std::string printed = qmtest::TestMachine::readFile(capture);
    EXPECT_EQ(printed.rfind("Log init failed: ", 0), 0u) << printed;
    EXPECT_EQ(printed.find("MaintenanceService"), std::string::npos) << printed; // no log on the console
}

TEST_F(LumbraFrame, LivenessOpensAndClosesWithoutWriting)
{
    qmtest::LumbraLibrary library;
    auto live = library.function<bool()>("isMaintenanceServiceLive");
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
        EXPECT_EQ(qmtest::MaintenanceDouble::livenessChecks(), 1u);
    }
    library.unload();
    const auto info = qmtest::lumbraLogTexts("info");
    EXPECT_EQ(info, (std::vector<std::string>{"bool __cdecl isMaintenanceServiceLive(void)", "MaintenanceService is not running",
                                              "bool __cdecl isMaintenanceServiceLive(void)", "int __cdecl mainLogout(void)",
                                              "int __cdecl mainQuit(void)"}));
}

TEST_F(LumbraFrame, LoadedAsTheOuterClientLoadsIt)
{
    const std::wstring path = standin::toWindowsPath(qmtest::LumbraLibrary::path());
    HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadLibraryW(path.c_str()), first); // a second reference
    auto live = reinterpret_cast<bool (*)()>(GetProcAddress(first, "isMaintenanceServiceLive"));
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live());
    EXPECT_EQ(GetProcAddress(first, "getCPUID"), nullptr); // not exported
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(first, "mainInit"), nullptr); // still loaded
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetProcAddress(first, "mainInit"), nullptr);
    EXPECT_EQ(LoadLibraryW(L"C:\\missing\\Lumbra.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}
