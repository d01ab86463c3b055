/*
 * Tests HalvoryLauncher both inside the test and as an installed program, on a client root at
 * C:\Client under the test machine, where each client version lives in its own folder and
 * current.json names the version to run. A fixture test installs client copies and writes
 * current.json, then calls runLauncher with a FakeWaitClock whose sleeps are recorded rather than
 * waited. Client starts are read back from the JSON-lines file named by QM_OUTER_CLIENT_LOG, one
 * line per start with args, cwd, exe and pid. Other checks read the captured log lines and
 * current.json, and test which folders still exist.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/FakeWaitClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tools/Halvory/HalvoryLauncher.h"

namespace fs = std::filesystem;
using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

namespace {

const std::wstring kRoot = L"C:\\Client";

class LauncherTest : public qmtest::MachineTest {
protected:
    void SetUp() override
    {
        // Each test points QM_OUTER_CLIENT_LOG at its own file under the machine root; the last
        // argument 1 overwrites any earlier value.
        startsLog = machine.root() + "/client-starts.jsonl";
        setenv("QM_OUTER_CLIENT_LOG", startsLog.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QM_OUTER_CLIENT_LOG");
        // QM_OUTER_CLIENT_STAY_MS is also unset here, so no value carries into the next test.
        unsetenv("QM_OUTER_CLIENT_STAY_MS");
    }

    std::string root() const { return machine.driveC() + "/Client"; }
    // Copies the versioned client build into root/version under the given name. overwrite_existing
    // lets a test install the same place again.
    void installVersion(const std::string& version, const std::string& name = "Halvory.exe") const
    {
        fs::create_directories(root() + "/" + version);
        fs::copy_file(QM_CLIENT_VERSIONED, root() + "/" + version + "/" + name, fs::copy_options::overwrite_existing);
    }
    void writeCurrent(const std::string& text) const { qmtest::TestMachine::writeFile(root() + "/current.json", text); }
    std::string currentJson() const { return qmtest::TestMachine::readFile(root() + "/current.json"); }

    int launch(const std::wstring& arguments = L"")
    {
        // The first word is the quoted launcher path at the root, followed by the arguments
        // verbatim. The log is cleared, so checks see only this run.
        const std::wstring line = L"\"C:\\Client\\Halvory.exe\"" + (arguments.empty() ? L"" : L" " + arguments);
        log.clear();
        return HalvoryLauncher::runLauncher(line.c_str(), kRoot, clock);
    }

    // The client starts recorded so far, waiting up to 5 s for the expected number.
    std::vector<nlohmann::json> starts(size_t expected = 1) const
    {
        std::vector<nlohmann::json> found;
        for (int i = 0; i < 250; ++i) {
            found.clear();
            std::ifstream in(startsLog);
            std::string line;
            while (std::getline(in, line))
                found.push_back(nlohmann::json::parse(line));
            if (found.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return found;
    }

    // The launcher program itself at the root, as installed.
    void installLauncher() const
    {
        // Copies the built launcher to the root and links libqmstandin.so from the build folder
        // beside the copy.
        fs::create_directories(root());
        fs::copy_file(QM_HALVORY, root() + "/Halvory.exe");
        fs::create_symlink(fs::path(QM_HALVORY).parent_path() / "libqmstandin.so", root() + "/libqmstandin.so");
    }
    std::string launcherLog() const
    {
        // Searches the whole C drive, because the program decides the log's folder. It returns an
        // empty string when no log file exists.
        for (const auto& entry : fs::recursive_directory_iterator(machine.driveC()))
            if (entry.path().filename() == "HalvoryLauncher.log")
                return entry.path().string();
        return {};
    }

    std::string startsLog;
    qmtest::FakeWaitClock clock;
    qmtest::LogCapture log;
};

// Starts a client double from a version folder that stays until it is ended.
PROCESS_INFORMATION startClientIn(const std::string& linuxProgram)
{
    // The stay time is set only around CreateProcessW, so this child gets 30000 ms and clients
    // started later by the launcher do not.
    setenv("QM_OUTER_CLIENT_STAY_MS", "30000", 1);
    std::wstring line = L"\"" + standin::toWindowsPath(linuxProgram) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // The result is not checked here; callers check hProcess.
    CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    unsetenv("QM_OUTER_CLIENT_STAY_MS");
    return started;
}

void endProcess(PROCESS_INFORMATION& process)
{
    // A null handle means the process is already ended or never started. Because the struct is
    // reset at the end, a second call does nothing, for example a cleanup call after the onSleep
    // hook has already ended the process.
    if (process.hProcess == nullptr)
        return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    process = PROCESS_INFORMATION{};
}

} // namespace

TEST(LauncherParts, CommandLinesAndFolderTests)
{
    LPWSTR arguments[] = {const_cast<LPWSTR>(L"self"), const_cast<LPWSTR>(L"a b"), const_cast<LPWSTR>(L""),
                          const_cast<LPWSTR>(L"say \"hi\""), const_cast<LPWSTR>(L"C:\\dir\\")};
    EXPECT_EQ(HalvoryLauncher::buildCommandLine(L"C:\\R\\1.0\\Halvory.exe", 5, arguments),
              L"\"C:\\R\\1.0\\Halvory.exe\" \"a b\" \"\" \"say \\\"hi\\\"\" C:\\dir\\");
    // A count of 1 gives only the quoted program path.
    EXPECT_EQ(HalvoryLauncher::buildCommandLine(L"C:\\x.exe", 1, arguments), L"\"C:\\x.exe\"");

    // isPathUnderDir ignores case and trailing separators on the folder, accepts / as a separator,
    // and counts the folder itself as under. 1.01 is not under 1.0, and an empty path or an empty
    // folder gives false.
    const std::tuple<const wchar_t*, const wchar_t*, bool> cases[] = {
        {L"C:\\R\\1.0\\Halvory.exe", L"C:\\R\\1.0", true},
        {L"c:\\r\\1.0\\halvory.exe", L"C:\\R\\1.0\\", true},
        {L"C:\\R\\1.0", L"C:\\R\\1.0//", true},
        {L"C:\\R\\1.0/x", L"C:\\R\\1.0", true},
        {L"C:\\R\\1.01\\Halvory.exe", L"C:\\R\\1.0", false},
        {L"C:\\R", L"C:\\R\\1.0", false},
        {L"", L"C:\\R", false},
        {L"C:\\R", L"", false},
    };
    for (const auto& [path, folder, expected] : cases)
        EXPECT_EQ(HalvoryLauncher::isPathUnderDir(path, folder), expected);
}

TEST_F(LauncherTest, ANormalStartRunsTheCurrentVersionWithTheLaunchersArguments)
{
    installVersion("3.1.0.5");
    // After the launch, current.json is compared byte for byte, which shows a normal start does
    // not rewrite it.
    const std::string json = "{\"previous\":\"\",\"version\":\"3.1.0.5\",\"updated_at\":5}";
    writeCurrent(json);

    // The launcher re-splits its own command line. "a b" stays one argument, "" becomes an empty
    // one, and "q\"x" becomes q"x; all are passed on in order.
    EXPECT_EQ(launch(L"\"a b\" \"\" \"q\\\"x\" --flag"), 0);
    const auto started = starts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["args"], nlohmann::json::array({"a b", "", "q\"x", "--flag"}));
    EXPECT_EQ(started[0]["cwd"], root() + "/3.1.0.5");
    EXPECT_EQ(started[0]["exe"], root() + "/3.1.0.5/Halvory.exe");
    EXPECT_EQ(currentJson(), json);
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] root=C:\\Client"));
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] current=3.1.0.5 previous="));
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] launching version=3.1.0.5"));
    // No previous version is named, so the launcher waits on nothing.
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(LauncherTest, ABrokenCurrentVersionFallsBackToThePreviousOne)
{
    installVersion("1.2.2");
    // Version 2.0 was never installed, so the launcher falls back to 1.2.2. It rewrites
    // current.json with version 1.2.2 and an empty previous, keeps swapping and updated_at, and
    // writes indented JSON with sorted keys and CRLF line ends.
    writeCurrent("{\"previous\":\"1.2.2\",\"version\":\"2.0\",\"updated_at\":9,\"swapping\":true}");
    EXPECT_EQ(launch(), 0);
    EXPECT_TRUE(log.contains(warn, "[HalvoryLauncher] fallback to previous=1.2.2"));
    EXPECT_EQ(currentJson(),
              "{\r\n  \"previous\": \"\",\r\n  \"swapping\": true,\r\n  \"updated_at\": 9,\r\n  \"version\": \"1.2.2\"\r\n}");
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0]["cwd"], root() + "/1.2.2");
}

TEST_F(LauncherTest, OldVersionsAreRemovedOnceNoClientRunsFromThem)
{
    installVersion("1.0");
    installVersion("2.0");
    installVersion("2024");
    writeCurrent("{\"previous\":\"1.0\",\"version\":\"2.0\",\"updated_at\":9}");
    // A client running from 1.0 keeps the old folder in use when the launcher starts.
    PROCESS_INFORMATION oldClient = startClientIn(root() + "/1.0/Halvory.exe");
    ASSERT_NE(oldClient.hProcess, nullptr);
    ASSERT_EQ(starts(1).size(), 1u); // the old client is up
    // The first fake sleep ends the old client, so the next check finds the folder free. Exactly
    // one 500 ms sleep is recorded.
    clock.onSleep = [&] { endProcess(oldClient); };

    EXPECT_EQ(launch(), 0);
    EXPECT_EQ(clock.sleeps, std::vector<DWORD>{500});
    // starts(2)[0] is the old client's record, and its pid is the one the warning names. The
    // second record is the client the launcher started.
    EXPECT_TRUE(log.contains(warn, "[HalvoryLauncher] process still using old dir name=Halvory.exe pid=" +
                                       std::to_string(starts(2)[0]["pid"].get<int>())));
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] no process using old version dir, start cleanup"));
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] cleaned old versions, previous cleared"));
    EXPECT_FALSE(fs::exists(root() + "/1.0"));
    // 2024 is also a version-named folder other than the current one, so it goes too, while 2.0
    // stays.
    EXPECT_FALSE(fs::exists(root() + "/2024"));
    EXPECT_TRUE(fs::exists(root() + "/2.0/Halvory.exe"));
    EXPECT_NE(currentJson().find("\"previous\": \"\""), std::string::npos);
    endProcess(oldClient);
}

TEST_F(LauncherTest, AClientThatStaysIsWaitedForTwentySecondsThenCleanedUpAnyway)
{
    // The old folder's program has another name, and it is still found as a process using that
    // folder.
    installVersion("1.0", "Halvory-service-worker.exe");
    installVersion("2.0");
    writeCurrent("{\"previous\":\"1.0\",\"version\":\"2.0\",\"updated_at\":9}");
    PROCESS_INFORMATION worker = startClientIn(root() + "/1.0/Halvory-service-worker.exe");
    ASSERT_EQ(starts(1).size(), 1u);

    EXPECT_EQ(launch(), 0);
    DWORD waited = 0;
    for (DWORD sleep : clock.sleeps)
        waited += sleep;
    // Nothing ends the worker, so the recorded sleeps add up to the full 20000 ms before cleanup
    // goes ahead.
    EXPECT_EQ(waited, 20000u);
    EXPECT_TRUE(log.contains(warn, "[HalvoryLauncher] old-dir processes still running after wait"));
    // Linux removes a folder a process runs from, so the cleanup succeeds at the first try.
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] cleaned old versions, previous cleared"));
    endProcess(worker);
}

TEST_F(LauncherTest, APreviousVersionEqualToTheCurrentOneIsClearedWithoutWaiting)
{
    installVersion("2.0");
    installVersion("1.0");
    // previous equals version, so it is cleared without a wait. The unrelated 1.0 folder is still
    // removed.
    writeCurrent("{\"previous\":\"2.0\",\"version\":\"2.0\",\"updated_at\":9}");
    EXPECT_EQ(launch(), 0);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] previous equals current, previous cleared"));
    EXPECT_TRUE(log.texts(warn).empty());
    EXPECT_FALSE(fs::exists(root() + "/1.0"));
    EXPECT_TRUE(fs::exists(root() + "/2.0/Halvory.exe"));
    EXPECT_NE(currentJson().find("\"previous\": \"\""), std::string::npos);
}

TEST_F(LauncherTest, AFlatInstallIsMigratedThenStarted)
{
    qmtest::TestMachine::writeFile(root() + "/resources/app.asar", "x");
    fs::copy_file(QM_CLIENT_VERSIONED, root() + "/Halvory.exe");
    EXPECT_EQ(launch(L"x"), 0);
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] migrated flat layout to 3.1.0.5"));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0]["cwd"], root() + "/3.1.0.5");
}

TEST_F(LauncherTest, AnUnversionedInstallIsStartedRatherThanNothing)
{
    // A flat install without a product version, migrated at an earlier start.
    fs::create_directories(root() + "/0.0.0.0");
    fs::copy_file(QM_CLIENT_PLAIN, root() + "/0.0.0.0/Halvory.exe");
    writeCurrent("{\"previous\":\"\",\"version\":\"0.0.0.0\",\"updated_at\":9}");
    EXPECT_EQ(launch(), 0);
    EXPECT_TRUE(log.contains(info, "[HalvoryLauncher] no readable current.json, starting unversioned install 0.0.0.0"));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0]["cwd"], root() + "/0.0.0.0");
}

TEST_F(LauncherTest, FailuresEndWithExitCodeOne)
{
    // Nothing to read and nothing to migrate.
    fs::create_directories(root());
    // Truncated JSON with no client at the root leaves nothing to run or migrate, so the exit code
    // is 1.
    writeCurrent("{\"version\":");
    EXPECT_EQ(launch(), 1);
    EXPECT_TRUE(log.contains(err, "[HalvoryLauncher] no current.json and migrate failed"));

    // Neither 2.0 nor the previous 1.0 is installed, so there is no version to fall back to.
    writeCurrent("{\"previous\":\"1.0\",\"version\":\"2.0\"}");
    EXPECT_EQ(launch(), 1);
    EXPECT_TRUE(log.contains(err, "[HalvoryLauncher] no runnable version current=2.0"));

    installVersion("2.0");
    // Without execute permission CreateProcessW fails. The error number varies, so only the line's
    // prefix is matched.
    fs::permissions(root() + "/2.0/Halvory.exe", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(launch(), 1);
    bool createFailed = false;
    for (const std::string& line : log.texts(err))
        createFailed = createFailed || line.rfind("[HalvoryLauncher] CreateProcessW failed version=2.0 err=", 0) == 0;
    EXPECT_TRUE(createFailed);
    EXPECT_TRUE(log.contains(err, "[HalvoryLauncher] launch failed version=2.0"));

    log.clear();
    // An empty root is rejected at once. starts(0) reads the file once and finds no start from any
    // of these runs.
    EXPECT_EQ(HalvoryLauncher::runLauncher(L"x", L"", clock), 1);
    EXPECT_TRUE(log.contains(err, "[HalvoryLauncher] exe directory empty"));
    EXPECT_TRUE(starts(0).empty());
}

TEST_F(LauncherTest, TheProgramStartsTheClientFromItsOwnFolderAndLogsToItsFile)
{
    installVersion("3.1.0.5");
    writeCurrent("{\"previous\":\"\",\"version\":\"3.1.0.5\",\"updated_at\":5}");
    installLauncher();

    std::string output;
    // The shell's single quotes keep 'two words' as one argument to the installed launcher.
    EXPECT_EQ(qmtest::runCommand("'" + root() + "/Halvory.exe' one 'two words'", output), 0);
    const auto started = starts();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["args"], nlohmann::json::array({"one", "two words"}));

    const std::string logFile = launcherLog();
    ASSERT_NE(logFile.find("/Halvory/CPP/Logs/HalvoryLauncher.log"), std::string::npos) << logFile;
    const std::string text = qmtest::TestMachine::readFile(logFile);
    EXPECT_NE(text.find("] [info] [HalvoryLauncher] launching version=3.1.0.5"), std::string::npos) << text;
    // This text would appear only if the log lines carried the logger name before the level.
    EXPECT_EQ(text.find("HalvoryLauncher] [info]"), std::string::npos); // the logger name is not in the lines
}

TEST_F(LauncherTest, TheLauncherInAFlatInstallWithoutItsClientMovesNothing)
{
    // The launcher took the client's place in the root; the client's other files lie beside
    // it, but no client program does: a migration could never complete.
    installLauncher();
    qmtest::TestMachine::writeFile(root() + "/resources/app.asar", "x");
    fs::copy_file(QM_CLIENT_VERSIONED, root() + "/Halvory-service-worker.exe");
    const std::string launcher = "'" + root() + "/Halvory.exe' x";

    // A second start shows the first one left nothing half done.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        std::string output;
        EXPECT_EQ(qmtest::runCommand(launcher, output), 1) << "no client program to start";
        EXPECT_TRUE(fs::exists(root() + "/Halvory.exe")) << "the launcher stays where it is";
        EXPECT_TRUE(fs::exists(root() + "/resources/app.asar"));
        EXPECT_TRUE(fs::exists(root() + "/Halvory-service-worker.exe"));
        EXPECT_FALSE(fs::exists(root() + "/0.0.0.0"));
        EXPECT_FALSE(fs::exists(root() + "/current.json"));
    }
    const std::string text = qmtest::TestMachine::readFile(launcherLog());
    EXPECT_NE(text.find("[error] [ClientVersionLayout] no client program to migrate, flat layout left as it is"),
              std::string::npos) << text;
    EXPECT_NE(text.find("[error] [HalvoryLauncher] no current.json and migrate failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("migrated flat layout"), std::string::npos) << text;
    EXPECT_TRUE(starts(0).empty());
}

TEST_F(LauncherTest, AFlatInstallThatCannotMoveIsStartedWhereItLies)
{
    qmtest::TestMachine::writeFile(root() + "/resources/app.asar", "x");
    fs::copy_file(QM_CLIENT_VERSIONED, root() + "/Halvory.exe");
    qmtest::TestMachine::writeFile(root() + "/3.1.0.5", "a file where the version folder would go");
    EXPECT_EQ(launch(L"x"), 0);
    EXPECT_TRUE(log.contains(warn, "[HalvoryLauncher] flat layout not migrated, starting the client where it is: "
                                   "C:\\Client\\Halvory.exe"));
    ASSERT_EQ(starts().size(), 1u);
    EXPECT_EQ(starts()[0]["cwd"], root());
    EXPECT_EQ(starts()[0]["args"], nlohmann::json::array({"x"}));
    EXPECT_TRUE(fs::exists(root() + "/resources/app.asar"));
    EXPECT_TRUE(fs::is_regular_file(root() + "/3.1.0.5"));
}
