// SIGKILL of Corvane.exe while an upload, a hydration or the first sync is in flight (the
// service made slow), and a first sync cut short by a failed list page, then a restart: disk
// and service agree again, and the sync program sent no delete.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/ToolPath.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using e2e::EndToEndTest;

class KillDuringWork : public EndToEndTest {
protected:
    // Switches a fault on for one endpoint through the control interface.
    void fault(const char* method, const char* path, const std::vector<std::string>& kind)
    {
        std::vector<std::string> words = {"fault", method, path};
        words.insert(words.end(), kind.begin(), kind.end());
        std::string output;
        ASSERT_EQ(tool("localcloud", words, &output), 0) << output;
    }
    void clearFaults() { ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0); }

    // Waits until the service has received a request of that path (it logs before it replies).
    bool waitForRequest(const char* path, size_t count = 1)
    {
        return waitUntil([&] { return requestCount(path) >= count; });
    }

    void restartAndSettle(int scans)
    {
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans));
    }
};

} // namespace

TEST_F(KillDuringWork, DuringAnUploadTheEditIsUploadedAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    const std::string edited = serverFiles().front().path;
    ASSERT_TRUE(hydratedEqual(edited));
    fault("POST", qm::localcloud::kUploadPath, {"hang"});
    writeLocal(edited, "edited, then the program was killed\n");
    ASSERT_TRUE(waitForRequest(qm::localcloud::kUploadPath));
    killCorvane();
    clearFaults();

    restartAndSettle(2);
    EXPECT_TRUE(waitUntil([&] { return serverContent(edited) == std::string("edited, then the program was killed\n"); }));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, DuringAHydrationTheFileStaysAnInSyncPlaceholder)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    e2e::ServerFile largest;
    for (const e2e::ServerFile& file : serverFiles())
        largest = file.size > largest.size ? file : largest;
    ASSERT_GT(largest.size, 8192);
    fault("GET", qm::localcloud::kDownloadLocationPath, {"slow", "--rate", "1024"});
    const pid_t opener = qmtest::spawnOnMachine(qmtest::toolPath("cftool"), {"open", windowsPath(largest.path)},
                                                machine.root(), machine.root() + "/open.out");
    ASSERT_GT(opener, 0);
    ASSERT_TRUE(waitForRequest(qm::localcloud::kDownloadLocationPath));
    std::this_thread::sleep_for(std::chrono::seconds(2)); // part of the body is on its way
    killCorvane();
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(opener, nullptr, WNOHANG) == opener; }, 90)) << "the open ends";
    clearFaults();

    const nlohmann::json item = standin::dumpItem(standin::utf8ToUtf16(windowsPath(largest.path)));
    EXPECT_TRUE(item.value("isPlaceholder", false)) << item.dump();
    EXPECT_TRUE(item.value("dehydrated", false)) << item.dump();
    EXPECT_TRUE(item.value("inSync", false)) << item.dump();
    EXPECT_EQ(item.value("size", std::int64_t{0}), largest.size) << item.dump();

    const size_t uploads = requestCount(qm::localcloud::kUploadPath);
    restartAndSettle(2);
    EXPECT_EQ(requestCount(qm::localcloud::kUploadPath), uploads) << "the interrupted hydration is no local change";
    EXPECT_TRUE(hydratedEqual(largest.path));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, DuringTheFirstSyncTheRestartCompletesIt)
{
    prepare(80);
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
    EXPECT_TRUE(quitCorvane());
}

TEST_F(KillDuringWork, AFailedListPageDeletesNothingAndTheNextStartCompletesTheSync)
{
    prepare(40);
    fault("GET", qm::localcloud::kFileListPath, {"status", "--status", "500"});
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone)); // the first sync ends short of the tree
    clearFaults();
    EXPECT_TRUE(quitCorvane());

    restartAndSettle(2);
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
