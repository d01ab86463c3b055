// SIGKILL of Corvane.exe while an upload, a hydration or the first sync is in flight (the
// service made slow or holding its reply), and a first sync cut short by a failed list page,
// then a restart: disk and service agree again, the sync program sent no delete, the service
// holds its bytes of every file the user did not change, and only the user's changes were
// uploaded.
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_crash/CrashFixture.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/ToolPath.h"
#include "tools/localcloud/cloud/Endpoints.h"

using KillDuringWork = crash::CrashTest;

TEST_F(KillDuringWork, DuringAnUploadTheEditIsUploadedAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::string edited = serverFiles().front().path;
    ASSERT_TRUE(hydratedEqual(edited));
    const std::map<std::string, std::string> before = serverBytes();
    fault("POST", qm::localcloud::kUploadPath, {"hang"});
    writeLocal(edited, "edited, then the program was killed\n");
    ASSERT_TRUE(waitForRequest(qm::localcloud::kUploadPath));
    killCorvane();
    clearFaults();

    restartAndSettle(2);
    EXPECT_TRUE(waitUntil([&] { return serverContent(edited) == std::string("edited, then the program was killed\n"); }));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    expectOnlyUserChanges(before, {edited});
    EXPECT_TRUE(quitCorvane());
}

// The service stored the upload, then the program was killed before its reply; another device
// then put a version of exactly the size sent. That version is not the program's own upload (its
// content hash differs): at the restart it keeps the file's name on the service, and the user's
// bytes are kept beside it as a conflict copy.
TEST_F(KillDuringWork, AVersionOfTheSizeSentThatAnotherDeviceMadeAfterTheKillIsKept)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::string edited = serverFiles().front().path;
    ASSERT_TRUE(hydratedEqual(edited));
    const std::string sent = "the user's bytes, sent as the kill came\n";
    const std::string other = std::string("another device's bytes, of the same size\n").substr(0, sent.size());
    ASSERT_EQ(other.size(), sent.size());
    fault("POST", qm::localcloud::kUploadPath, {"hold"});
    writeLocal(edited, sent);
    ASSERT_TRUE(waitUntil([&] { return serverContent(edited) == sent; })) << "the service stored the upload";
    killCorvane();
    clearFaults();
    ASSERT_EQ(tool("localcloud", {"change", edited, "--content", other}), 0);

    restartAndSettle(2);
    const std::string stem = crash::nameOf(edited).substr(0, crash::nameOf(edited).rfind('.')) + " (冲突副本 ";
    const auto copyOnService = [&]() -> std::optional<std::string> {
        for (const e2e::ServerFile& file : serverFiles())
            if (crash::folderOf(file.path) == crash::folderOf(edited) && crash::nameOf(file.path).rfind(stem, 0) == 0)
                return serverContent(file.path);
        return std::nullopt;
    };
    EXPECT_TRUE(waitUntil([&] { return copyOnService() == sent; })) << "the user's bytes as a conflict copy";
    EXPECT_EQ(serverContent(edited), other) << "the other device's version keeps the name";
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, DuringAHydrationTheFileStaysAnInSyncPlaceholder)
{
    ASSERT_NO_FATAL_FAILURE(prepare(20));
    // Large enough that part of it is on the disk at the kill.
    const std::string large = std::string(e2e::kTreeRoot) + "/large.bin";
    std::string content;
    for (int i = 0; content.size() < 1024 * 1024; ++i)
        content += "block " + std::to_string(i) + " of the service's file\n";
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", large}, {"content", content}}));
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone));
    const std::map<std::string, std::string> before = serverBytes();
    fault("GET", qm::localcloud::kDownloadLocationPath, {"slow", "--rate", "65536"});
    const pid_t opener = qmtest::spawnOnMachine(qmtest::toolPath("cftool"), {"open", windowsPath(large)},
                                                machine.root(), machine.root() + "/open.out");
    ASSERT_GT(opener, 0);
    const std::wstring largeItem = standin::utf8ToUtf16(windowsPath(large));
    EXPECT_TRUE(waitUntil([&] { return standin::dumpItem(largeItem).value("holdsData", false); }))
        << "part of the body is on the disk";
    killCorvane();
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(opener, nullptr, WNOHANG) == opener; }, 90)) << "the open ends";
    clearFaults();

    const nlohmann::json item = standin::dumpItem(largeItem);
    EXPECT_TRUE(item.value("isPlaceholder", false)) << item.dump();
    EXPECT_TRUE(item.value("dehydrated", false)) << item.dump();
    EXPECT_TRUE(item.value("inSync", false)) << item.dump();
    EXPECT_EQ(item.value("size", std::int64_t{0}), static_cast<std::int64_t>(content.size())) << item.dump();

    restartAndSettle(2);
    EXPECT_EQ(uploadedPaths(), std::set<std::string>()) << "the interrupted hydration is no local change";
    EXPECT_TRUE(hydratedEqual(large));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    expectOnlyUserChanges(before, {});
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, DuringTheFirstSyncTheRestartCompletesIt)
{
    prepare(80);
    const std::map<std::string, std::string> before = serverBytes();
    fault("GET", qm::localcloud::kFileListPath, {"slow", "--rate", "2000"});
    startCorvane();
    ASSERT_TRUE(waitForRequest(qm::localcloud::kFileListPath));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    killCorvane();
    ASSERT_EQ(logCount(e2e::kScanDone), 0) << "killed before the first sync ended";
    clearFaults();

    restartAndSettle(1);
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(requestCount(qm::localcloud::kUploadPath), 0u) << "nothing of the server's comes back as new";
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    expectOnlyUserChanges(before, {});
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, AFailedListPageDeletesNothingAndTheNextStartCompletesTheSync)
{
    prepare(40);
    const std::map<std::string, std::string> before = serverBytes();
    fault("GET", qm::localcloud::kFileListPath, {"status", "--status", "500"});
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone)); // the first sync ends short of the tree
    clearFaults();
    EXPECT_TRUE(quitCorvane());

    // The first run may have run its pass again meanwhile (a 5xx is a passing failure).
    restartAndSettle(logCount(e2e::kScanDone) + 1);
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    expectOnlyUserChanges(before, {});
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, WritesDuringAnUploadAndDuringTheStartReachTheServiceAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 2u);
    const std::string duringUpload = files[0].path;
    const std::string duringStart = files[1].path;
    ASSERT_TRUE(hydratedEqual(duringUpload));
    ASSERT_TRUE(hydratedEqual(duringStart));
    const std::map<std::string, std::string> before = serverBytes();

    // The service holds its reply while the file is written again; the reply lands, then the kill.
    const std::string rewritten = "written again while the reply was held\n";
    fault("POST", qm::localcloud::kUploadPath, {"hold"});
    writeLocal(duringUpload, "first edit\n");
    ASSERT_TRUE(waitForRequest(qm::localcloud::kUploadPath));
    writeLocal(duringUpload, rewritten);
    clearFaults();
    EXPECT_TRUE(waitUntil([&] {
        return inSync(duringUpload) || logCount("The file changed during its upload") > 0 ||
               serverContent(duringUpload) == rewritten;
    })) << "the reply was handled";
    killCorvane();

    // A write right as the program starts, before its monitor may watch.
    startCorvane();
    const std::string early = "written while the program started\n";
    writeLocal(duringStart, early);
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(waitUntil([&] { return serverContent(duringUpload) == rewritten; })) << "the rewrite reached the service";
    EXPECT_TRUE(waitUntil([&] { return serverContent(duringStart) == early; })) << "the early write reached the service";
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    expectOnlyUserChanges(before, {duringUpload, duringStart});
    EXPECT_TRUE(quitCorvane());
}
