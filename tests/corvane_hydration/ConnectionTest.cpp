// Connecting and disconnecting sync roots, and folder listings asked for by the platform.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "platform/cloudfiles/Connections.h"
#include "tests/corvane_hydration/HydrationFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace hydrationtest {
namespace {

using qmtest::LogCapture;

// A second sync root in Windows form, created on disk through linuxPath in SetUp.
const char kSecondRoot[] = "C:\\Other";

class ConnectionTest : public HydrationTest {
protected:
    // The directory must exist before registerSyncRoot is called. Registration is done without
    // connecting, so each test connects the second root itself.
    void SetUp() override
    {
        HydrationTest::SetUp();
        std::filesystem::create_directories(linuxPath(kSecondRoot));
        ASSERT_EQ(CloudFiles::registerSyncRoot(kSecondRoot, false), S_OK);
    }

    // Disconnects the root behind SRCallBacks' back, so its own disconnection fails.
    static void dropConnectionOf(const std::string& path)
    {
        for (const nlohmann::json& connection : standin::machineConnections())
            if (connection.value("path", "") == path) {
                CF_CONNECTION_KEY key{connection.value("key", 0LL)};
                ASSERT_EQ(CfDisconnectSyncRoot(key), S_OK);
            }
    }

    // Lists a folder from another process, as Explorer would.
    void enumerate(const std::string& folder)
    {
        // Runs cftool enum from another process and prints output when the exit code is not 0.
        std::string output;
        EXPECT_EQ(qmtest::runCommand("'" + qmtest::toolPath("cftool") + "' enum '" + folder + "' 2>&1", output), 0)
            << output;
    }
};

// Counts exact equal lines, not substrings.
size_t count(const std::vector<std::string>& texts, const std::string& text)
{
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// Disconnecting a root never connected returns true but logs "Not found connection key.".
// Connecting an unregistered root returns false. Only the two successes log critical lines.
TEST_F(ConnectionTest, ConnectAndDisconnectLogTheirLines)
{
    LogCapture log;
    EXPECT_TRUE(SRCallBacks::connectSyncRoot(kSecondRoot));
    EXPECT_TRUE(SRCallBacks::disconnectByKey(kSecondRoot));
    EXPECT_FALSE(SRCallBacks::isConnected(kSecondRoot));
    EXPECT_TRUE(SRCallBacks::disconnectByKey("C:\\Never"));
    EXPECT_FALSE(SRCallBacks::connectSyncRoot("C:\\Unregistered"));
    EXPECT_FALSE(SRCallBacks::isConnected("C:\\Unregistered"));
    const std::vector<std::string> critical{std::string("Connect syncRoot = S_OK. ") + kSecondRoot,
                                            std::string("Disconnect syncRoot = S_OK.") + kSecondRoot};
    EXPECT_EQ(log.texts(spdlog::level::critical), critical);
    const std::vector<std::string> errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Not found connection key. C:\\Never");
    // rfind(prefix, 0) == 0 checks only the start of the line; the text after the comma is not
    // compared.
    EXPECT_EQ(errors[1].rfind("Connect syncRoot failed: C:\\Unregistered,", 0), 0u) << errors[1];
}

// The refused second connect must not replace or drop the live key, since disconnectByKey still
// succeeds with it.
TEST_F(ConnectionTest, AFailedSecondConnectKeepsTheLiveKey)
{
    LogCapture log;
    EXPECT_FALSE(SRCallBacks::connectSyncRoot(kRoot)) << "the root is connected already";
    EXPECT_TRUE(SRCallBacks::isConnected(kRoot));
    EXPECT_TRUE(SRCallBacks::disconnectByKey(kRoot));
    EXPECT_TRUE(log.contains(spdlog::level::critical, std::string("Disconnect syncRoot = S_OK.") + kRoot));
}

// disconnectSyncRoot returns true even though the second root's disconnection fails. The failed
// entry is kept, so it still counts as connected and the next call tries it again.
TEST_F(ConnectionTest, DisconnectingEveryRootKeepsAndRetriesTheFailedOnes)
{
    ASSERT_TRUE(SRCallBacks::connectSyncRoot(kSecondRoot));
    dropConnectionOf(kSecondRoot);
    LogCapture log;
    EXPECT_TRUE(SRCallBacks::disconnectSyncRoot());
    EXPECT_FALSE(SRCallBacks::isConnected(kRoot));
    EXPECT_TRUE(SRCallBacks::isConnected(kSecondRoot));
    EXPECT_TRUE(SRCallBacks::disconnectSyncRoot());
    EXPECT_EQ(log.texts(spdlog::level::critical),
              std::vector<std::string>{std::string("Disconnect syncRoot success. syncPath=") + kRoot});
    const std::vector<std::string> errors = log.texts(spdlog::level::err);
    // Two calls give two failures, and kRoot logs its success only once because the second call
    // does not try it again.
    ASSERT_EQ(errors.size(), 2u) << "tried once per call";
    for (const std::string& error : errors)
        EXPECT_EQ(error.rfind(std::string("Disconnect syncRoot failed. syncPath=") + kSecondRoot + ",", 0), 0u);
    // A new connection takes over the kept entry, which then disconnects.
    ASSERT_TRUE(SRCallBacks::connectSyncRoot(kSecondRoot));
    // After the reconnect, the kept entry disconnects by its key.
    EXPECT_TRUE(SRCallBacks::disconnectByKey(kSecondRoot));
}

// Docs has a cloud id and NoId has 0. Each listing logs one FetchPlaceholders line, only Docs asks
// the cloud for its children, and NoId ends in "Directory ID = null.".
TEST_F(ConnectionTest, FolderListingsAnswerAtOnceAndListOnlySubFolders)
{
    const auto folder = cloud->tree().add(user, "/Docs", 1, "");
    ASSERT_TRUE(folder.has_value());
    ASSERT_EQ(CloudFiles::createPlaceholder(kRoot, record("Docs", folder->id, 1), true), S_OK);
    ASSERT_EQ(CloudFiles::createPlaceholder(kRoot, record("NoId", 0, 1), true), S_OK);
    const std::string docs = std::string(kRoot) + "\\Docs";
    const std::string noId = std::string(kRoot) + "\\NoId";

    LogCapture log;
    enumerate(kRoot);
    enumerate(docs);
    enumerate(noId);
    // The platform is answered before the listing runs: wait for its request and its line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls for up to 20 s until the list request has arrived and an error line is logged, because
    // the listings finish after cftool has returned.
    while ((requestsTo(qm::localcloud::kFileListPath) == 0 || log.texts(spdlog::level::err).empty()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> info = log.texts(spdlog::level::info);
    for (const std::string& path : {std::string(kRoot), docs, noId})
        EXPECT_EQ(count(info, "CallBack.FetchPlaceholders. path=" + path), 1u) << path;
    // The cache folder lists nothing; a sub-folder asks the cloud for its own children, once.
    EXPECT_EQ(requestsTo(qm::localcloud::kFileListPath), 1u);
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"Directory ID = null."});
}

} // namespace
} // namespace hydrationtest
