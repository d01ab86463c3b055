#include "tests/corvane_changes/ChangeHandlerSupport.h"

#include <thread>

#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"

namespace changetest {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kLimit = std::chrono::seconds(10);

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
    takeTasks();
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    taskLists().failed.clear();
}

void ChangeHandlerTest::TearDown()
{
    SyncFileTest::TearDown();
}

void ChangeHandlerTest::post(int action, const std::string& path, std::int64_t fileId)
{
    FileChangeEvent event;
    event.action = action;
    event.path = path;
    event.fileId = fileId;
    qm::SyncFileChangeHandler::getInstance()->postEvent(event);
}

std::vector<SyncTask> ChangeHandlerTest::waitForTasks(size_t count)
{
    waitUntil([count] {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        return taskLists().queue.size() >= count;
    });
    return takeTasks();
}

std::vector<SyncTask> ChangeHandlerTest::takeTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    std::vector<SyncTask> tasks(taskLists().queue.begin(), taskLists().queue.end());
    taskLists().queue.clear();
    return tasks;
}

std::vector<SyncTask> ChangeHandlerTest::failedTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    return {taskLists().failed.begin(), taskLists().failed.end()};
}

void ChangeHandlerTest::settle()
{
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
        if (line.text.rfind(prefix, 0) == 0)
            found.push_back(line.text);
    }
    return found;
}

} // namespace changetest
