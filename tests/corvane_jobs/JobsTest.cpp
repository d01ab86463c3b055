// The background jobs on a connected sync folder: which files keep offline queues, which free
// up space dehydrates, and the states the traversal shows.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace syncfiletest;
using namespace itemfiles;

namespace {

class JobsTest : public SyncFileTest {
protected:
    void SetUp() override
    {
        SyncFileTest::SetUp();
        queuedtasks::drainQueue();
        // sub holds deep.txt (11) and a ~$-prefixed document (12); Docs holds single.txt (13) and
        // single.tmp (14); the cache root holds top.txt (15); the final arguments 0 and 1
        // distinguish files from folders.
        makeFolder(kDocs + "\\sub");
        makePlaceholder(kDocs + "\\sub", "deep.txt", 11, 0);
        makePlaceholder(kDocs + "\\sub", "~$draft.docx", 12, 0);
        makePlaceholder(kDocs, "single.txt", 13, 0);
        makePlaceholder(kDocs, "single.tmp", 14, 0);
        makePlaceholder(kCache, "top.txt", 15, 0);
        // plain.txt is a plain file, not a placeholder.
        writePlain(kDocs + "\\plain.txt");
    }
    void TearDown() override
    {
        // Draining on both sides keeps each test's tasks to itself.
        queuedtasks::drainQueue();
        SyncFileTest::TearDown();
    }
};

QStringList qpaths(std::initializer_list<std::string> paths)
{
    QStringList list;
    for (const std::string& path : paths)
        list.append(QString::fromStdString(path));
    return list;
}

TEST_F(JobsTest, KeepOfflineQueuesAHydratePerQualifyingFile)
{
    qmtest::LogCapture log;
    ThreadManager::keepOffline(qpaths({kDocs + "\\sub", kDocs + "\\single.txt", kDocs + "\\single.tmp",
                                       kCache + "\\top.txt", kDocs + "\\plain.txt"}));
    // Of five paths only two qualify: deep.txt through its folder, and single.txt; the ~$ file,
    // the .tmp, the cache root's top.txt and plain.txt queue nothing.
    const std::vector<SyncTask> tasks = queuedtasks::drainQueue();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].kind, SyncTaskKind::Hydrate);
    EXPECT_EQ(tasks[0].path, kDocs + "\\sub\\deep.txt");
    EXPECT_EQ(tasks[1].kind, SyncTaskKind::Hydrate);
    EXPECT_EQ(tasks[1].path, kDocs + "\\single.txt");
    // Exactly one info line per queued file, in the same order as the tasks.
    EXPECT_EQ(log.texts(spdlog::level::info),
              (std::vector<std::string>{"保持离线可用:" + kDocs + "\\sub\\deep.txt", "保持离线可用:" + kDocs + "\\single.txt"}));
}

TEST_F(JobsTest, KeepOfflineOnAFileNotInSyncDoesNothing)
{
    qmtest::LogCapture log;
    ThreadManager::keepOffline(qpaths({kDocs + "\\plain.txt"}));
    EXPECT_TRUE(queuedtasks::drainQueue().empty());
    // Not even a log line for a file that is not in sync.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JobsTest, FreeUpSpaceLaunchedOnItsOwnThread)
{
    // A hydrated in-sync file to free, and an empty folder that still becomes filled on demand.
    writePlain(kDocs + "\\full.txt", "content");
    // Converting with id 21 puts the hydrated file in sync, so it can be freed.
    ASSERT_TRUE(CloudFiles::convertToPlaceholder(kDocs + "\\full.txt", record("full.txt", 21), false));
    makePlaceholder(kDocs, "empty", 22, 1);
    ASSERT_TRUE(CloudFiles::updatePopulation(kDocs + "\\empty", 22, false));
    // Checked first, so that the later false shows the job changed it.
    ASSERT_TRUE(state(kDocs + "\\empty").value("populated", false));
    qmtest::LogCapture log;
    ThreadManager::getInstance()->startFreeUpSpace(
        qpaths({kDocs + "\\full.txt", kDocs + "\\plain.txt", kDocs + "\\empty", kCache + "\\top.txt",
                kDocs + "\\single.tmp"}));
    // Each wait lasts up to 500 × 10 ms = 5 s: first for the log line, then for the dehydration
    // itself, which may come after the line.
    for (int i = 0; i < 500 && !log.contains(spdlog::level::info, "不占用电脑空间:" + kDocs + "\\full.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 500 && !CloudFiles::isDehydrated(kDocs + "\\full.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(CloudFiles::isDehydrated(kDocs + "\\full.txt"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "未同步文件：" + kDocs + "\\plain.txt"));
    EXPECT_FALSE(CloudFiles::isDehydrated(kDocs + "\\plain.txt"));
    // The populated folder is turned back to one that is filled on demand.
    EXPECT_FALSE(state(kDocs + "\\empty").value("populated", true)) << "filled on demand again";
    EXPECT_FALSE(log.contains(spdlog::level::info, "不占用电脑空间:" + kCache + "\\top.txt"));
    EXPECT_FALSE(log.contains(spdlog::level::info, "不占用电脑空间:" + kDocs + "\\single.tmp")) << "a temporary file";
}

TEST_F(JobsTest, TraversalShowsComparingThenIdleEvenWithNothingToDo)
{
    // Once with Docs as a folder and once with no folders at all; both must show the same two
    // states.
    for (const auto& folders : {std::map<std::int64_t, std::string>{{100, kDocs}}, std::map<std::int64_t, std::string>{}}) {
        std::vector<int> states;
        std::mutex mutex;
        const QMetaObject::Connection connection = QObject::connect(
            qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
            [&](enumSyncStateType state, QString text) {
                std::lock_guard<std::mutex> lock(mutex);
                states.push_back(text.isEmpty() ? state : -1);
            });
        qmtest::LogCapture log;
        ThreadManager::getInstance()->startTraversal(folders);
        // The finish line ends with the folder's path, or with nothing when there are no folders.
        const std::string finish = "------traversal dir thread finish." + (folders.empty() ? std::string() : kDocs);
        for (int i = 0; i < 500 && !log.contains(spdlog::level::info, finish); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(log.contains(spdlog::level::info, finish));
        QObject::disconnect(connection);
        // The lock is taken again in case a signal that already started is still writing.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(states, (std::vector<int>{6, 1}));
    }
}

} // namespace
