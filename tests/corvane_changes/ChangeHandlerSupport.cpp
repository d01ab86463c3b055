/*
 * Provides fixtures for tests of the file-change handler. Events are posted to the
 * SyncFileChangeHandler singleton, and the resulting sync tasks are read back from the shared
 * taskLists() queue and failed list, each under its own mutex. Results arrive on the handler's
 * thread, so the helpers poll with a time limit, or sleep a fixed time, before reading.
 * ChangeHandlerCloudTest first starts a LocalCloud, seeds the login from it and creates a /Docs
 * sync folder, then runs the base setup. Teardown undoes this in reverse order.
 */
#include "tests/corvane_changes/ChangeHandlerSupport.h"

#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"

namespace changetest {
namespace {

// Conditions are polled every 20 ms and given up after 10 s.
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kLimit = std::chrono::seconds(10);

// The condition is checked before the first sleep, so a condition that already holds returns true
// at once. Returns false only once the limit has passed.
template <typename Condition>
bool waitUntil(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

} // namespace

void ChangeHandlerTest::SetUp()
{
    SyncFileTest::SetUp();
    SyncFileChangeHandlerThread::getInstance()->start(false);  // once for the process
    // Tasks and failures left from earlier tests are dropped, so each test sees only its own
    // results.
    takeTasks();
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    taskLists().failed.clear();
}

void ChangeHandlerTest::TearDown()
{
    SyncFileTest::TearDown();
}

// Hands the event to the handler and returns without waiting for any task to appear.
void ChangeHandlerTest::post(int action, const std::string& path, std::int64_t fileId)
{
    FileChangeEvent event;
    event.action = action;
    event.path = path;
    event.fileId = fileId;
    qm::SyncFileChangeHandler::getInstance()->postEvent(event);
}

// The result of the wait is ignored, so after a timeout this returns whatever is queued, which may
// be fewer than count tasks. It may also return more than count.
std::vector<SyncTask> ChangeHandlerTest::waitForTasks(size_t count)
{
    waitUntil([count] {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        return taskLists().queue.size() >= count;
    });
    return takeTasks();
}

// Tasks are copied and the queue is cleared under one lock, so no task is returned twice.
std::vector<SyncTask> ChangeHandlerTest::takeTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    std::vector<SyncTask> tasks(taskLists().queue.begin(), taskLists().queue.end());
    taskLists().queue.clear();
    return tasks;
}

// Returns a copy of the failed list and leaves it unchanged.
std::vector<SyncTask> ChangeHandlerTest::failedTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    return {taskLists().failed.begin(), taskLists().failed.end()};
}

void ChangeHandlerTest::settle()
{
    // A fixed 3.5 s pause, for results that cannot be waited on with a condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

bool ChangeHandlerTest::waitForLine(const std::string& prefix)
{
    return waitUntil([this, &prefix] { return !linesStartingWith(prefix).empty(); });
}

std::vector<std::string> ChangeHandlerTest::linesStartingWith(const std::string& prefix) const
{
    std::vector<std::string> found;
    for (const qmtest::LogLine& line : log.lines()) {
        // rfind with position 0 matches only at the start of the text, so this is a prefix test.
        if (line.text.rfind(prefix, 0) == 0)
            found.push_back(line.text);
    }
    return found;
}

// The cloud, login and sync folder must exist before the base SetUp starts the handler.
// HasFatalFailure stops setup if seeding the login failed with a fatal assertion.
void ChangeHandlerCloudTest::SetUp()
{
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    user = cloud->account().userId;
    qmtest::seedLoginFromCloud(*cloud);
    ASSERT_FALSE(HasFatalFailure());
    SyncDataStore::getInstance()->loadLoginInfo();
    const std::optional<qm::localcloud::CloudItem> folder = cloud->tree().add(user, "/Docs", 1);
    ASSERT_TRUE(folder.has_value());
    ASSERT_TRUE(cloud->tree().setSyncFolder(user, folder->id, true));
    docs = syncdisktest::recordOf(*folder);
    ChangeHandlerTest::SetUp();
}

void ChangeHandlerCloudTest::TearDown()
{
    // Base teardown runs first, then the client is stopped, and the cloud is released last.
    ChangeHandlerTest::TearDown();
    qmtest::stopClient();
    cloud.reset();
}

fileInfo_t ChangeHandlerCloudTest::docsRecord() const
{
    return docs;
}

fileInfo_t ChangeHandlerCloudTest::addOnService(const std::string& relative, int type)
{
    const std::optional<qm::localcloud::CloudItem> item =
        cloud->tree().add(user, "/Docs/" + relative, type, type == 0 ? "content of " + relative : std::string());
    EXPECT_TRUE(item.has_value()) << relative;
    // If the item cannot be added, the failure is recorded and an empty fileInfo_t is returned, so
    // the test can carry on.
    return item ? syncdisktest::recordOf(*item) : fileInfo_t();
}

void ChangeHandlerCloudTest::addSyncedRow(const std::string& relative, int type)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = kDocs + "\\" + relative;
    // Turns '/' into '\', so "a/b.txt" is stored as kDocs + "\a\b.txt".
    for (char& c : task.path)
        if (c == '/')
            c = '\\';
    task.info = addOnService(relative, type);
    // The item created on the service is stored as an Upload task row, making the file appear
    // already synced.
    ASSERT_TRUE(SyncDataStore::getInstance()->insertFileRecord(task, 0)) << relative;
}

} // namespace changetest
