/*
 * Gives the channel tests a shared fixture with a live local cloud and the program's singletons.
 * SetUp creates the Qt application once, sets a network adapter fact, starts an in-process cloud
 * and writes a login seed from its service info, then runs the base SetUp and loads login info
 * before creating the main-thread singletons. TearDown works in reverse: it stops the channel if a
 * test started it, then destroys the manager, clears the queue, destroys the network manager,
 * drops the cloud and runs the base TearDown. waitFor polls a condition while pumping Qt events,
 * and every bounded wait here, including stopChannel's, relies on it.
 */
#include "tests/corvane_websocket/WebSocketFixture.h"

#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/websocket/WebSocketManager.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"
#include "platform/machine/MachineRoot.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/ControlApi.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace wstest {
namespace {

// argc and argv are static because QApplication keeps references to them for as long as it lives;
// it is created only when no instance exists, so later tests reuse the first one.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "test_corvane_websocket";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QApplication(argc, argv);
}

} // namespace

// The lowercase form of the adapter MAC that SetUp registers in uppercase.
const std::string WebSocketTest::kMac = "00:1a:2b:3c:4d:5e";

void WebSocketTest::SetUp()
{
    ensureApplication();
    qmtest::useTestSalt();
    ASSERT_TRUE(standin::setMachineFact(
        "networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"}, {"mac", "00:1A:2B:3C:4D:5E"}}})));
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud->info());
    ASSERT_TRUE(seed.has_value());
    // The seed is pointed at the base fixture's cache path before it is written, so loadLoginInfo
    // below reads this cloud's values.
    seed->cachePath = kCache;
    ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
    SyncFileTest::SetUp();
    // Runs only after both the seed write and the base SetUp.
    SyncDataStore::getInstance()->loadLoginInfo();
    // Made on the main thread, as the program does before any worker starts.
    qm::NetworkManager::getInstance();
    SyncSpaceWindow::getInstance();
    qm::Brevan::getInstance();
    // Each test starts with an empty task queue.
    SyncTaskQueue::clear();
}

void WebSocketTest::TearDown()
{
    // channelStarted is set only by startChannel; a failed stop is recorded as an expectation, so
    // the rest of the teardown still runs.
    if (channelStarted) {
        EXPECT_TRUE(stopChannel());
    }
    qm::WebSocketManager::destroyInstance();
    SyncTaskQueue::clear();
    qm::NetworkManager::destroyInstance();
    cloud.reset();
    SyncFileTest::TearDown();
}

void WebSocketTest::startChannel()
{
    // The flag is set before the start, so TearDown stops the thread even if the test fails right
    // after this call.
    channelStarted = true;
    WebSocketThread::getInstance()->start(false);
}

bool WebSocketTest::startChannelAndTaskThread()
{
    startChannel();
    // Waits up to 20 s for exactly one accepted handshake and one open connection; the task thread
    // starts either way, and the result reports only the channel.
    const bool open = waitFor([&] { return acceptedHandshakes() == 1 && cloud->wss().openCount() == 1; },
                              std::chrono::seconds(20));
    SyncTaskThread::getInstance()->start(false);
    return open;
}

bool WebSocketTest::stopChannel()
{
    WebSocketThread::getInstance()->stop();
    // Waits up to 10 s for the manager to disappear before joining the thread; if it lingers,
    // false is returned without calling waitUntilFinished.
    if (!waitFor([] { return !managerExists(); }))
        return false;
    WebSocketThread::getInstance()->waitUntilFinished();
    return true;
}

bool WebSocketTest::managerExists()
{
    // The callback does nothing; only the returned bool, whether an instance existed, is used.
    return qm::WebSocketManager::withExistingInstance([](qm::WebSocketManager&) {});
}

bool WebSocketTest::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so a condition that already holds returns true
    // even with a zero limit; each round pumps events and then sleeps 10 ms, about 1000 rounds for
    // the 10 s default.
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

size_t WebSocketTest::acceptedHandshakes() const
{
    size_t count = 0;
    // Refused handshakes are left out of the count.
    for (const auto& handshake : cloud->wss().handshakes())
        count += handshake.accepted ? 1 : 0;
    return count;
}

std::vector<SyncTask> WebSocketTest::takeQueued()
{
    return queuedtasks::drainQueue();
}

void WebSocketTest::deliver(const std::string& payload)
{
    // Runs onMessage on the caller's thread, and getInstance creates a manager if none exists.
    qm::WebSocketManager::getInstance()->onMessage(payload);
}

nlohmann::json WebSocketTest::entry(const std::string& newPath, std::int64_t fileId, int type, int sign,
                                    const std::string& oldPath)
{
    // Size and timestamps are fixed; oldFilePath is added only when non-empty.
    nlohmann::json item{{"newFilePath", newPath}, {"fileId", fileId},
                        {"type", type},           {"size", 12},
                        {"sign", sign},           {"createAt", "2026-01-02 03:04:05"},
                        {"updateAt", "2026-01-03 03:04:05"}};
    if (!oldPath.empty())
        item["oldFilePath"] = oldPath;
    return item;
}

nlohmann::json WebSocketTest::push(const std::string& type, const std::vector<nlohmann::json>& entries)
{
    return {{"operationType", type}, {"changeInfoList", entries}};
}

nlohmann::json WebSocketTest::control(const std::string& path, const nlohmann::json& body) const
{
    std::string error;
    // On failure the error is reported as a test failure and a null json is returned.
    auto reply = qm::localcloud::controlRequest(cloud->controlUrl(), "POST", path, body, error);
    EXPECT_TRUE(reply.has_value()) << path << ": " << error;
    return reply.value_or(nlohmann::json());
}

} // namespace wstest
