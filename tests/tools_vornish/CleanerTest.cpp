/*
 * Tests the uninstall cleaner on a test machine. Each test registers sync roots with the cloud
 * files API and their Explorer keys through WindowsShellExtensions, adds sandbox tables or data
 * files, runs runCleaner in-process with a fake clock and captured log, then checks what was
 * unregistered, deleted or kept. SetUp stores user id 1001 in the config table; the root keys
 * carry it, and one test blanks it. Without arguments every root of that user goes, a path
 * argument unregisters only that root, and clear empties the data folder. Two tests run the built
 * program itself.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/FakeWaitClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tools/Vornish/UninstallCleaner.h"

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;

namespace {

// Registers the path as a sync root with full hydration and population policies and returns the
// API's HRESULT.
HRESULT registerCloudRoot(const std::wstring& path)
{
    CF_SYNC_REGISTRATION registration{};
    registration.StructSize = sizeof(registration);
    registration.ProviderName = L"OmbrixBrevan";
    registration.ProviderVersion = L"1.0";
    CF_SYNC_POLICIES policies{};
    policies.StructSize = sizeof(policies);
    policies.Hydration.Primary = CF_HYDRATION_POLICY_FULL;
    policies.Population.Primary = CF_POPULATION_POLICY_FULL;
    return CfRegisterSyncRoot(path.c_str(), &registration, &policies, CF_REGISTER_FLAG_NONE);
}

// A path counts as a sync root when its basic sync-root info can be read.
bool isCloudRoot(const std::wstring& path)
{
    CF_SYNC_ROOT_BASIC_INFO basic{};
    return SUCCEEDED(CfGetSyncRootInfoByPath(path.c_str(), CF_SYNC_ROOT_INFO_BASIC, &basic, sizeof(basic), nullptr));
}

class CleanerTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(createConfigTable());
        ASSERT_TRUE(setConfigValue("userId", "1001"));
    }

    int run(std::initializer_list<const char*> arguments)
    {
        // argv[0] is the program name, so the given words start at index 1; clearing the log lets
        // each check see one run only.
        std::vector<char*> argv{const_cast<char*>("Vornish.exe")};
        for (const char* argument : arguments)
            argv.push_back(const_cast<char*>(argument));
        log.clear();
        return qm::runCleaner(static_cast<int>(argv.size()), argv.data(), clock);
    }

    // A registered and Explorer-listed sync root of the current user.
    void addRoot(const std::wstring& provider, const std::wstring& path, const std::string& linuxFolder)
    {
        fs::create_directories(machine.driveC() + linuxFolder);
        ASSERT_EQ(registerCloudRoot(path), S_OK);
        ASSERT_TRUE(shell.registerSyncRootManager(provider, path));
    }

    std::string dataFolder() const { return machine.driveC() + "/ProgramData/OmbrixBrevan"; }

    // Counts database objects whose names begin with sb in the data folder's database, or returns
    // -1 when it cannot be opened.
    int sandboxTableCount() const
    {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open((dataFolder() + "/DataBase/brevan.db").c_str(), &db) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'sb%'", -1, &statement, nullptr);
            if (sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
        // Closing is done even after a failed open, because sqlite3_open may still return a
        // handle.
        sqlite3_close(db);
        return count;
    }

    qmtest::FakeWaitClock clock;
    qmtest::LogCapture log;
    WindowsShellExtensions shell;
};

} // namespace

TEST_F(CleanerTest, WithoutArgumentsEveryRootOfTheUserAndItsEntriesAndTablesGo)
{
    addRoot(L"OmbrixBrevan", L"C:\\Sync", "/Sync");
    addRoot(L"OmbrixBrevan-Docs", L"C:\\Work\\Docs", "/Work/Docs");
    ASSERT_TRUE(shell.registerNavigationClsid());
    ASSERT_TRUE(shell.registerDesktopNameSpace());
    ASSERT_TRUE(createSandboxTables(7, "C:\\Sync"));
    ASSERT_GT(sandboxTableCount(), 0);

    EXPECT_EQ(run({}), 0);

    const std::wstring sid = shell.getCurrentUserSid();
    EXPECT_FALSE(isCloudRoot(L"C:\\Sync"));
    EXPECT_FALSE(isCloudRoot(L"C:\\Work\\Docs"));
    // Each key name joins the provider, the user's SID and the user id 1001 with !, and each
    // deletion is logged under the sync root manager key.
    for (const std::wstring& id : {L"OmbrixBrevan!" + sid + L"!1001", L"OmbrixBrevan-Docs!" + sid + L"!1001"})
        EXPECT_TRUE(log.contains(info, "[Reg] Delete Successed. " + wideToUtf8(kSyncRootManagerKey + L"\\" + id)));
    EXPECT_TRUE(log.contains(info, "Unregister SyncRootPath Successed. C:\\Sync"));
    EXPECT_FALSE(shell.isSyncRootRegistered());
    EXPECT_FALSE(shell.isDesktopNameSpaceRegistered());
    EXPECT_EQ(sandboxTableCount(), 0);
    const auto lines = log.texts(info);
    ASSERT_FALSE(lines.empty());
    // The fixed start line opens the log and the database success line closes it, so database
    // cleaning runs last.
    EXPECT_EQ(lines.front(), "------开始释放本地资源------");
    EXPECT_EQ(lines.back(), "数据库清理成功。");
    // The folders of the roots stay.
    EXPECT_TRUE(fs::is_directory(machine.driveC() + "/Sync"));
}

TEST_F(CleanerTest, ARootThatCannotBeUnregisteredKeepsItsKey)
{
    fs::create_directories(machine.driveC() + "/Gone");
    ASSERT_TRUE(shell.registerSyncRootManager(L"OmbrixBrevan", L"C:\\Gone")); // not a cloud root
    addRoot(L"OmbrixBrevan-Docs", L"C:\\Docs", "/Docs");

    EXPECT_EQ(run({}), 0);

    bool failed = false;
    for (const std::string& line : log.texts(err))
        failed = failed || line.rfind("Unregister SyncRootPath Failed. C:\\Gone,", 0) == 0;
    EXPECT_TRUE(failed);
    std::list<std::wstring> roots;
    shell.getCurrentUidSyncRootAbsolutePath(roots);
    // Only the key of the root that failed remains; the other root and its key are gone.
    EXPECT_EQ(roots, std::list<std::wstring>{L"C:\\Gone"});
    // A failed root does not stop the run, and database cleaning still ends it.
    EXPECT_EQ(log.texts(info).back(), "数据库清理成功。");
}

TEST_F(CleanerTest, WithoutAUserNothingIsUnregisteredButEntriesAndTablesGo)
{
    addRoot(L"OmbrixBrevan", L"C:\\Sync", "/Sync");
    ASSERT_TRUE(shell.registerDesktopNameSpace());
    ASSERT_TRUE(createSandboxTables(7, "C:\\Sync"));
    // With an empty user id no root of the user is matched, so the root stays while the desktop
    // entry and the sandbox tables still go.
    ASSERT_TRUE(setConfigValue("userId", ""));

    EXPECT_EQ(run({}), 0);
    EXPECT_TRUE(isCloudRoot(L"C:\\Sync"));
    EXPECT_FALSE(shell.isDesktopNameSpaceRegistered());
    EXPECT_EQ(sandboxTableCount(), 0);
}

TEST_F(CleanerTest, ClearModesEmptyTheDataFolderAndSpareWhatTheyMust)
{
    struct Case {
        std::initializer_list<const char*> arguments;
        bool clears;
        bool keepsDataBase;
    };
    // Plain clear keeps DataBase, and only alldata as the exact second word removes it; any other
    // second word acts like plain clear. clear is matched case-sensitively, so Clear and CLEAR are
    // taken as a path and log one error.
    const Case cases[] = {
        {{"clear"}, true, true},
        {{"clear", "alldata"}, true, false},
        {{"clear", "ALLDATA"}, true, true}, // only the exact word counts
        {{"clear", "x", "alldata"}, true, true},
        {{"Clear"}, false, true},           // taken as a sync-root path
        {{"CLEAR", "alldata"}, false, true},
    };
    for (const Case& c : cases) {
        const std::string data = dataFolder();
        // The files are rewritten on each pass because the previous pass may have removed them.
        qmtest::TestMachine::writeFile(data + "/shellext/Vornish.exe", "program");
        qmtest::TestMachine::writeFile(data + "/DataBase/brevan.db", "db");
        qmtest::TestMachine::writeFile(data + "/Logs/Vornish.log", "log");
        qmtest::TestMachine::writeFile(data + "/cache/a/b.bin", "x");
        qmtest::TestMachine::writeFile(data + "/state.json", "{}");
        clock.sleeps.clear();

        EXPECT_EQ(run(c.arguments), 0);

        const std::string name = *c.arguments.begin();
        // The shellext folder holding the cleaner survives every mode.
        EXPECT_TRUE(fs::exists(data + "/shellext/Vornish.exe")) << name;
        EXPECT_EQ(fs::exists(data + "/DataBase"), c.keepsDataBase) << name;
        EXPECT_EQ(fs::exists(data + "/cache"), !c.clears) << name;
        EXPECT_EQ(fs::exists(data + "/Logs"), !c.clears) << name;
        EXPECT_EQ(fs::exists(data + "/state.json"), !c.clears) << name;
        if (c.clears) {
            EXPECT_TRUE(log.contains(info, "清理维护文件成功。")) << name;
            // In a clear mode the first recorded sleep on the fake clock is 3000 ms; the other
            // modes never sleep.
            EXPECT_EQ(clock.sleeps.empty() ? 0u : clock.sleeps.front(), 3000u) << name;
        } else {
            EXPECT_EQ(log.texts(err).size(), 1u) << name;
            EXPECT_TRUE(clock.sleeps.empty()) << name;
        }
    }
}

TEST_F(CleanerTest, ClearEndsTheServicesAndNeverFollowsALinkOutOfTheFolder)
{
    const std::string programs = machine.driveC() + "/Services";
    PROCESS_INFORMATION maintenance =
        qmtest::startHelper(qmtest::installHelper(QM_PROCESS_HELPER, programs, "MaintenanceService.exe"), L"sleep 30");
    PROCESS_INFORMATION upgrade =
        qmtest::startHelper(qmtest::installHelper(QM_PROCESS_HELPER, programs, "UpgradeService.exe"), L"sleep 30");
    ASSERT_NE(maintenance.hProcess, nullptr);
    ASSERT_NE(upgrade.hProcess, nullptr);
    qmtest::TestMachine::writeFile(machine.root() + "/outside/keep.txt", "precious");
    fs::create_directories(dataFolder());
    // A directory link inside the data folder points outside it; clear must remove the link
    // without deleting what it points to.
    fs::create_directory_symlink(machine.root() + "/outside", dataFolder() + "/linked");

    EXPECT_EQ(run({"clear"}), 0);

    // Both service copies must have ended within 5 seconds of the run.
    EXPECT_EQ(WaitForSingleObject(maintenance.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(upgrade.hProcess, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(fs::exists(dataFolder() + "/linked"));
    EXPECT_EQ(qmtest::TestMachine::readFile(machine.root() + "/outside/keep.txt"), "precious");
    for (HANDLE h : {maintenance.hProcess, maintenance.hThread, upgrade.hProcess, upgrade.hThread})
        CloseHandle(h);
}

TEST_F(CleanerTest, ClearWithoutTheDataFolderFails)
{
    fs::remove_all(dataFolder());
    // The run still exits 0, logging the missing folder as info and the failed clear as an error.
    EXPECT_EQ(run({"clear"}), 0);
    EXPECT_TRUE(log.contains(info, "Brevan 目录不存在。"));
    EXPECT_TRUE(log.contains(err, "清理维护文件失败。"));
}

TEST_F(CleanerTest, APathArgumentOnlyUnregistersThatRoot)
{
    addRoot(L"OmbrixBrevan", L"C:\\Sync", "/Sync");
    EXPECT_EQ(run({"C:\\Sync"}), 0);
    EXPECT_FALSE(isCloudRoot(L"C:\\Sync"));
    // A path argument leaves the Explorer key alone and unregisters the root only.
    EXPECT_TRUE(shell.isSyncRootRegistered()); // its key is not touched
    EXPECT_TRUE(log.contains(info, "Unregister SyncRootPath Successed. C:\\Sync"));
    EXPECT_EQ(log.texts(info).size(), 2u); // the opening line and that one
}

TEST_F(CleanerTest, TheProgramLogsToItsFileExitsZeroAndCannotUnregisterARootInUse)
{
    addRoot(L"OmbrixBrevan", L"C:\\Sync", "/Sync");
    CF_CALLBACK_REGISTRATION callbacks[] = {CF_CALLBACK_REGISTRATION_END};
    CF_CONNECTION_KEY key{};
    // The open connection keeps the root in use, so the program's unregister fails and both the
    // root and its key stay.
    ASSERT_EQ(CfConnectSyncRoot(L"C:\\Sync", callbacks, nullptr, CF_CONNECT_FLAG_NONE, &key), S_OK);

    std::string output;
    // The built program is run with no arguments and still exits 0 despite the failure.
    EXPECT_EQ(qmtest::runCommand("'" + std::string(QM_VORNISH) + "'", output), 0);
    CfDisconnectSyncRoot(key);

    EXPECT_TRUE(isCloudRoot(L"C:\\Sync"));
    EXPECT_TRUE(shell.isSyncRootRegistered());
    // The program writes its log to Logs/Vornish.log in the data folder.
    const std::string logText = qmtest::TestMachine::readFile(dataFolder() + "/Logs/Vornish.log");
    EXPECT_NE(logText.find("------开始释放本地资源------"), std::string::npos);
    EXPECT_NE(logText.find("Unregister SyncRootPath Failed. C:\\Sync,"), std::string::npos);
    EXPECT_NE(logText.find("数据库清理成功。"), std::string::npos);
}

TEST(CleanerProgram, ExportsTheStringHelpers)
{
    std::string symbols;
    // nm lists the program's defined dynamic symbols, demangled; both StringUtil helpers must be
    // among them.
    ASSERT_EQ(qmtest::runCommand("nm -D --defined-only -C '" + std::string(QM_VORNISH) + "'", symbols), 0);
    EXPECT_NE(symbols.find("StringUtil::toUtf8[abi:cxx11](wchar_t const*, int)"), std::string::npos);
    EXPECT_NE(symbols.find("StringUtil::isDescendantOf("), std::string::npos);
}
