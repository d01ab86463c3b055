/*
 * Sets up each provider test and removes it afterwards. SetUp starts a local cloud in-process,
 * records its account's user id and seeds the client from it. The helpers add sync folders on that
 * cloud, inject status replies and read back shell events, the registered main root and Cloud
 * Files root state. TearDown stops the provider, waits for the worker threads it can wait on,
 * empties the cache path, then runs the base teardown before dropping the cloud.
 */
#include "tests/corvane_provider/ProviderFixture.h"

#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"
#include "platform/shelllog/ShellEventLog.h"

namespace providertest {

const std::string ProviderTest::kCache = "C:\\Users\\u\\Sync";

void ProviderTest::SetUp()
{
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    // A failed ASSERT returns from SetUp at once, so user and seeding are skipped when the cloud
    // did not start.
    ASSERT_TRUE(cloud->running());
    user = cloud->account().userId;
    seedFromCloud(*cloud);
}

void ProviderTest::TearDown()
{
    // Stopping first signals the workers to end; the waits below would otherwise wait on threads
    // that still run.
    qm::Brevan::getInstance()->stopProvider();
    // The change handler's thread never returns (it keeps its own loop); the others end soon
    // after their stop.
    SyncTaskThread::getInstance()->waitUntilFinished();
    CustomStateThread::getInstance()->waitUntilFinished();
    MonitorThread::getInstance()->waitUntilFinished();
    WebSocketThread::getInstance()->waitUntilFinished();
    // An empty cache path keeps this test's root from carrying over into the next test.
    SyncDataStore::getInstance()->setCachePath("");
    NetworkClientTest::TearDown();
    cloud.reset();
}

std::int64_t ProviderTest::addSyncFolder(const std::string& name, bool isLock)
{
    // Type 1 makes a folder, as the files added elsewhere pass 0. On failure, returns 0 after
    // recording the failure with EXPECT, so the test keeps running.
    const auto folder = cloud->tree().add(user, "/" + name, 1);
    EXPECT_TRUE(folder.has_value()) << name;
    if (!folder)
        return 0;
    EXPECT_TRUE(cloud->tree().setSyncFolder(user, folder->id, true, isLock));
    return folder->id;
}

void ProviderTest::answerWith(const std::string& path, int status, const std::string& body)
{
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Status;
    fault.status = status;
    fault.body = body;
    cloud->setFault("", path, fault);
}

std::vector<nlohmann::json> ProviderTest::shellEvents(const std::string& kind)
{
    std::vector<nlohmann::json> events;
    // value() with a default of "" skips events that have no "event" key instead of throwing.
    for (const nlohmann::json& event : standin::readShellEvents())
        if (event.value("event", "") == kind)
            events.push_back(event);
    return events;
}

std::vector<std::pair<std::string, std::string>> ProviderTest::messageBoxes()
{
    std::vector<std::pair<std::string, std::string>> boxes;
    for (const nlohmann::json& event : shellEvents("MessageBox"))
        boxes.emplace_back(event.value("caption", ""), event.value("text", ""));
    return boxes;
}

std::string ProviderTest::registeredMainRoot()
{
    return wideToUtf8(WindowsShellExtensions().getCurrentUidSyncRoot());
}

bool ProviderTest::isCloudFilesRoot(const std::string& path)
{
    bool isRoot = false;
    // The call's own return value is not read; the answer is isRoot, which starts false.
    CloudFiles::isSyncRoot(utf8ToWide(path), isRoot);
    return isRoot;
}

} // namespace providertest
