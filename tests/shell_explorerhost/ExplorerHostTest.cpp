/*
 * Runs the explorerhost tool as a child process that plays Explorer against shell extension
 * classes registered to Tessary.dll, and parses each output line as JSON. The tests cover
 * copy-hook answers, the menu with its bitmap sizes and its requests to AppPipeDouble, verb
 * invocations, and refusals of unknown classes and bad usage. Every run checked here ends with a
 * line holding the task memory balance and the canUnloadNow result.
 */
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/shellreg/ShellHandler.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "platform/paths/PathMapping.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/win32.h"
#include "platform/machine/MachineRoot.h"
#include "tests/doubles/apppipe/AppPipeDouble.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"

namespace {

struct HostRun {
    // Stays -1 when popen fails or the child does not exit normally.
    int exitCode = -1;
    std::vector<nlohmann::json> lines;
};

// Runs explorerhost in a process of its own on this test's machine.
HostRun runHost(const std::string& arguments)
{
    HostRun run;
    // Only the tool path is quoted. Arguments go to the shell as they are, so callers quote paths
    // themselves.
    FILE* pipe = ::popen(("'" + qmtest::toolPath("explorerhost") + "' " + arguments).c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 65536> line{};
    // A line longer than the buffer is read in pieces. Parsing with exceptions off turns any text
    // that is not JSON into a discarded value instead of throwing.
    while (std::fgets(line.data(), line.size(), pipe) != nullptr)
        run.lines.push_back(nlohmann::json::parse(line.data(), nullptr, false));
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ExplorerHostTest : public qmtest::MachineTest {
protected:
    // Registers the class id with the module's Windows path. ASSERT_EQ in a void helper returns
    // only from the helper, not from the test.
    void registerModule(const wchar_t* clsidText)
    {
        std::wstring clsid = clsidText;
        std::wstring module = standin::toWindowsPath(qmtest::toolPath("Tessary.dll"));
        ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid.data(), module.data()), S_OK);
    }
};

TEST_F(ExplorerHostTest, PlaysExplorerAgainstTheRegisteredCopyHook)
{
    ASSERT_TRUE(createConfigTable());
    ASSERT_TRUE(setConfigValue("userId", "1001"));
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", L"C:\\Sync"));
    // Before registration, creating the class fails as not registered.
    EXPECT_EQ(runHost("copyhook 4 'C:\\Sync' 'C:\\x'").lines[0]["create"], REGDB_E_CLASSNOTREG);
    registerModule(L"{A622C081-AE71-4458-BC85-CAE641439BFA}");
    struct Case {
        const char* arguments;
        int result;
    } cases[] = {
        {"copyhook 4 'C:\\Sync' 'C:\\x'", IDCANCEL},
        {"copyhook 3 'C:\\Sync\\a' ''", IDYES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const HostRun run = runHost(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0], nlohmann::json({{"sub", "copyhook"}, {"create", S_OK}, {"result", c.result}}));
        EXPECT_EQ(run.lines[1], nlohmann::json({{"taskMemoryBalance", 0}, {"canUnloadNow", S_OK}}));
    }
    // Exactly one MessageBox event is expected across both runs.
    int boxes = 0;
    for (const auto& event : standin::readShellEvents())
        boxes += event["event"] == "MessageBox" ? 1 : 0;
    EXPECT_EQ(boxes, 1); // shown by the host process, for the root only
}

TEST_F(ExplorerHostTest, ShowsTheMenuWithItsBitmapSizesAndInvokesAnEntry)
{
    registerModule(L"{67BD5563-A306-4401-82E6-1F1F3B3402AC}");
    qmtest::AppPipeDouble server;
    // At 144 dpi both the popup's bitmap and its entries' bitmaps are 24 by 24.
    ASSERT_TRUE(standin::setMachineFact("display", {{"dpi", 144}}));
    HostRun run = runHost("menu 'C:\\Sync\\a|C:\\Sync\\b'");
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0]["initialize"], S_OK);
    EXPECT_EQ(run.lines[0]["hresult"], 2);
    const nlohmann::json& popup = run.lines[0]["menu"][1];
    EXPECT_EQ(popup["text"], "Trovik同步空间");
    EXPECT_EQ(popup["bitmapSize"], nlohmann::json({24, 24}));
    ASSERT_EQ(popup["submenu"].size(), 2u);
    EXPECT_EQ(popup["submenu"][1]["bitmapSize"], nlohmann::json({24, 24}));
    EXPECT_EQ(run.lines[1], nlohmann::json({{"taskMemoryBalance", 0}, {"canUnloadNow", S_OK}}));
    // Paths are joined by the 0x1E separator. The literal is split after \x1e, because a following
    // C would otherwise be read as one more hex digit of the escape.
    EXPECT_EQ(server.lines().back(), "GET_MENU_ITEMS:C:\\Sync\\a\x1e" "C:\\Sync\\b");

    run = runHost("--no-gdiplus menu 'C:\\Sync\\a'");
    ASSERT_EQ(run.lines.size(), 2u);
    // With --no-gdiplus the popup's bitmap handle is 0.
    EXPECT_EQ(run.lines[0]["menu"][1]["bitmap"], 0); // Explorer without GDI+: no pictures

    const struct {
        const char* verb;
        HRESULT result;
    } invocations[] = {{"1", S_OK}, {"w:1", S_OK}, {"w:9", E_FAIL}, {"2", E_FAIL}};
    for (const auto& invocation : invocations) {
        run = runHost(std::string("invoke 'C:\\Sync\\a' ") + invocation.verb);
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0]["hresult"], invocation.result) << invocation.verb;
    }
    int commands = 0;
    for (const std::string& line : server.lines())
        commands += line == "MENU_COMMAND:1:C:\\Sync\\a" ? 1 : 0;
    EXPECT_EQ(commands, 2);
}

TEST_F(ExplorerHostTest, UnknownClassesAndBadUsageAreRefused)
{
    registerModule(L"{67BD5563-A306-4401-82E6-1F1F3B3402AC}");
    // The classic menu's object is no command of the newer menu.
    EXPECT_EQ(runHost("command '{67BD5563-A306-4401-82E6-1F1F3B3402AC}' '' -1").lines[0]["create"], E_NOINTERFACE);
    // An unregistered class id fails as not registered. Running with no arguments, or with too few
    // for copyhook, exits with code 2.
    EXPECT_EQ(runHost("command '{00000000-0000-0000-0000-0000000000AA}' '' -1").lines[0]["create"], REGDB_E_CLASSNOTREG);
    EXPECT_EQ(runHost("").exitCode, 2);
    EXPECT_EQ(runHost("copyhook 1").exitCode, 2);
}

} // namespace
