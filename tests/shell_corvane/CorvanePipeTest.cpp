// Both extensions' menu conversation with the real sync program: Corvane.exe as a process on
// the test's machine, logged in to a local cloud, its sync root started. Kestrune is played by
// explorerhost through its registered class; Tessary's side of the conversation is the same
// source built with Tessary's differences.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "CommonPart/shellreg/ShellHandler.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "shell/menu/MenuConversation.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/shell_kestrune/HostRuns.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const MenuFlavour kTessary{true, 1000ms};
const MenuFlavour kKestrune{false, 0ms};
const std::wstring kRoot = L"C:\\Users\\me\\Trovik";
const char kLogFile[] = "/Users/me/AppData/Roaming/Halvory/CPP/Logs/Brevan.Provider.log";

class CorvanePipeTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        machine.installSystemProgram(QM_TASKKILL, "taskkill.exe");
        ASSERT_TRUE(standin::setMachineFact("userName", "me"));
        ASSERT_TRUE(standin::setMachineFact(
            "networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}})));
        qmtest::useTestSalt();
        cloud = std::make_unique<qm::localcloud::LocalCloud>();
        ASSERT_TRUE(cloud->running());
        std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud->info());
        ASSERT_TRUE(seed.has_value());
        seed->cachePath = "C:\\Users\\me\\Trovik";
        ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
        ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", kRoot));
        corvane = qmtest::spawnOnMachine(QM_CORVANE, {}, machine.root(), machine.root() + "/corvane-output.txt");
        ASSERT_GT(corvane, 0);
        ASSERT_TRUE(waitForEntries()) << "Corvane.exe never offered its entries";
    }
    void TearDown() override
    {
        if (corvane > 0) {
            ::kill(corvane, SIGKILL);
            ::waitpid(corvane, nullptr, 0);
        }
    }

    // Until the program serves the pipe with its sync root started (bounded).
    static bool waitForEntries()
    {
        for (const auto end = Clock::now() + 60s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
            if (queryMenuItems(kRoot + L"\\a.txt", kKestrune).items.size() == 2)
                return true;
        }
        return false;
    }

    // Until the program's log holds the text (it is flushed every few seconds; bounded).
    bool waitForLog(const std::string& text) const
    {
        for (const auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(100ms)) {
            if (qmtest::TestMachine::readFile(machine.driveC() + kLogFile).find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    pid_t corvane = -1;
};

TEST_F(CorvanePipeTest, KestruneOffersTheProgramsEntriesAndSendsThePickedOne)
{
    std::wstring clsid = L"{4E493BA1-F4AD-4E27-A721-6799D5A54728}";
    std::wstring module = standin::toWindowsPath(qmtest::toolPath("Kestrune.dll"));
    ASSERT_EQ(ShellHandler::RegisterClassesClsid(clsid.data(), module.data()), S_OK);
    // Entry 1 (free up space) on a file that is no synced placeholder: the program says so.
    const auto lines = kestrunetest::runHost("command '{4E493BA1-F4AD-4E27-A721-6799D5A54728}' "
                                             "'C:\\Users\\me\\Trovik\\k1.txt|C:\\Users\\me\\Trovik\\k2.txt' 1");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["root"]["title"], "Trovik同步空间");
    EXPECT_EQ(lines[0]["root"]["flags"], ECF_HASSUBCOMMANDS);
    ASSERT_EQ(lines[0]["subCommands"].size(), 2u);
    EXPECT_EQ(lines[0]["subCommands"][0]["title"], "保持离线可用");
    EXPECT_EQ(lines[0]["subCommands"][1]["title"], "不占用电脑空间");
    EXPECT_EQ(lines[0]["invoke"], S_OK);
    EXPECT_EQ(lines[1], nlohmann::json({{"taskMemoryBalance", 0}, {"canUnloadNow", S_OK}}));
    EXPECT_TRUE(waitForLog("未同步文件：C:\\Users\\me\\Trovik\\k1.txt"));
    EXPECT_TRUE(waitForLog("未同步文件：C:\\Users\\me\\Trovik\\k2.txt"));

    // Outside every sync root, several items: nothing is offered.
    const auto outside = kestrunetest::runHost("command '{4E493BA1-F4AD-4E27-A721-6799D5A54728}' 'C:\\Work\\a|C:\\Work\\b' -1");
    ASSERT_EQ(outside.size(), 2u);
    EXPECT_EQ(outside[0]["root"]["titleResult"], E_NOTIMPL);
    EXPECT_EQ(outside[0]["enumResult"], E_NOTIMPL);
}

TEST_F(CorvanePipeTest, TessarysConversationGetsTheSameAnswersAndSendsAfterItsPause)
{
    // Two queries at once: the program takes one client at a time, the other waits its turn.
    auto first = std::async(std::launch::async, [] { return queryMenuItems(kRoot + L"\\t1.txt", kTessary); });
    const MenuQueryResult second = queryMenuItems(kRoot + L"\\t2.txt", kTessary);
    const MenuQueryResult one = first.get();
    for (const MenuQueryResult* result : {&one, &second}) {
        EXPECT_EQ(result->title, L"Trovik同步空间");
        ASSERT_EQ(result->items.size(), 2u);
        EXPECT_EQ(result->items[1].id, L"1");
        EXPECT_EQ(result->items[1].text, L"不占用电脑空间");
    }
    const auto start = Clock::now();
    sendMenuCommand(L"MENU_COMMAND:1", kRoot + L"\\t3.txt", kTessary);
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_TRUE(waitForLog("未同步文件：C:\\Users\\me\\Trovik\\t3.txt"));
}

} // namespace
