/*
 * Exercises SyncTaskQueue's static queue and failed list: first-in-first-out order, merging of
 * waiting uploads of one path, retrying failed tasks, and pruning the failed list. The fixture
 * empties both lists before each test and records, in shown, every state and text that
 * SignalStation's sync-state signal carries. Tasks come from makeTask. markFailed puts one on the
 * failed list and reports an error, and drainQueue pops the queue under queueMutex to read its
 * order. PruneFailedTest adds a registered sync root with files and a placeholder on the test
 * machine's drive, so pruning can check each path.
 */
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "tests/corvane_tasks/TaskFixture.h"
#include "tests/support/TestMachine.h"

namespace {

using Shown = std::pair<int, std::string>;

using qmtest::makeTask;

// Takes every queued task off the queue, head first.
std::vector<SyncTask> drainQueue()
{
    // Copies the head while queueMutex is held, then pops it after the guard's scope ends. The
    // loop stops once copyHeadWhileLocked reports an empty queue.
    std::vector<SyncTask> tasks;
    for (;;) {
        SyncTask head;
        {
            std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
            if (!SyncTaskQueue::copyHeadWhileLocked(head))
                break;
        }
        SyncTaskQueue::popFront();
        tasks.push_back(head);
    }
    return tasks;
}

std::vector<std::string> pathsOf(const std::vector<SyncTask>& tasks)
{
    std::vector<std::string> paths;
    for (const SyncTask& task : tasks)
        paths.push_back(task.path);
    return paths;
}

class SyncTaskQueueTest : public qmtest::MachineTest {
protected:
    static void SetUpTestSuite() { qmtest::makeTaskApplication(); }

    void SetUp() override
    {
        // Retrying moves any failed tasks into the queue, and clear then empties the queue, so the
        // queue and the failed list both start empty.
        SyncTaskQueue::retryFailed();
        SyncTaskQueue::clear();
        // The connection has no context object, so TearDown must disconnect it. Otherwise a later
        // signal would write into the vector of a destroyed fixture.
        connection = QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
                                      [this](enumSyncStateType state, const QString& text) {
                                          shown.emplace_back(state, text.toStdString());
                                      });
    }

    void TearDown() override { QObject::disconnect(connection); }

    std::vector<Shown> shown;
    QMetaObject::Connection connection;
};

TEST_F(SyncTaskQueueTest, EmptyQueueOperationsDoNothing)
{
    SyncTaskQueue::popFront();
    SyncTaskQueue::clear();
    EXPECT_TRUE(SyncTaskQueue::isEmpty());
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
    // retryFailed returns false when there was nothing to move.
    EXPECT_FALSE(SyncTaskQueue::retryFailed()) << "nothing was moved";
    EXPECT_TRUE(SyncTaskQueue::isEmpty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(SyncTaskQueueTest, QueueIsFirstInFirstOutAndClearLeavesTheFailedList)
{
    for (const char* path : {"C:\\a", "C:\\b", "C:\\c"})
        SyncTaskQueue::push(makeTask(SyncTaskKind::Upload, path));
    makeTask(SyncTaskKind::Upload, "C:\\failed").markFailed();
    {
        // isQueued is called with queueMutex held. It matches on both kind and path.
        std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
        EXPECT_TRUE(makeTask(SyncTaskKind::Upload, "C:\\b").isQueued());
        EXPECT_FALSE(makeTask(SyncTaskKind::Add, "C:\\b").isQueued()) << "another kind is another task";
    }
    // Removes C:\a, the head, leaving the later two in push order.
    SyncTaskQueue::popFront();
    EXPECT_EQ(pathsOf(drainQueue()), (std::vector<std::string>{"C:\\b", "C:\\c"}));

    SyncTaskQueue::push(makeTask(SyncTaskKind::Upload, "C:\\d"));
    // clear empties only the queue. The failed task stays.
    SyncTaskQueue::clear();
    EXPECT_TRUE(SyncTaskQueue::isEmpty());
    EXPECT_FALSE(SyncTaskQueue::isFailedEmpty());
}

// Uploads of one path waiting in the queue merge into the first: it sends what the file holds
// when it comes up. The head may be running, and a task of another kind keeps its place before
// what follows it, so neither is merged into.
TEST_F(SyncTaskQueueTest, UploadsOfOnePathWaitingMergeIntoTheFirst)
{
    const auto upload = [](const char* path) { return makeTask(SyncTaskKind::Upload, path); };
    const auto hydrate = [](const char* path) { return makeTask(SyncTaskKind::Hydrate, path); };
    const SyncTask other = makeTask(SyncTaskKind::ServerMove, "C:\\m", "C:\\a");
    const struct {
        const char* name;
        std::vector<SyncTask> pushed;
        int poppedAfter;  // head tasks taken off after that many pushes (-1: none)
        std::vector<std::string> queued;
    } cases[] = {
        {"behind the head", {upload("C:\\h"), upload("C:\\a"), upload("C:\\b"), upload("C:\\a")},
         -1, {"C:\\h", "C:\\a", "C:\\b"}},
        {"the head is not merged into", {upload("C:\\a"), upload("C:\\a")}, -1, {"C:\\a", "C:\\a"}},
        {"a task that became the head", {upload("C:\\h"), upload("C:\\a"), upload("C:\\a")}, 2,
         {"C:\\a", "C:\\a"}},
        {"another kind after it", {upload("C:\\h"), upload("C:\\a"), other, upload("C:\\a")}, -1,
         {"C:\\h", "C:\\a", "C:\\m", "C:\\a"}},
        {"uploads after another kind", {upload("C:\\h"), other, upload("C:\\a"), upload("C:\\a")}, -1,
         {"C:\\h", "C:\\m", "C:\\a"}},
        {"other kinds are not merged", {upload("C:\\h"), hydrate("C:\\a"), hydrate("C:\\a")}, -1,
         {"C:\\h", "C:\\a", "C:\\a"}},
        {"the path byte-wise", {upload("C:\\h"), upload("C:\\a"), upload("C:\\A")}, -1,
         {"C:\\h", "C:\\a", "C:\\A"}},
    };
    for (const auto& c : cases) {
        SyncTaskQueue::clear();
        std::vector<std::string> expected = c.queued;
        for (size_t i = 0; i < c.pushed.size(); ++i) {
            // With poppedAfter 2, the head C:\h is popped before the third push. The first C:\a
            // upload is then the head, so the second is queued behind it and not merged.
            if (static_cast<int>(i) == c.poppedAfter)
                SyncTaskQueue::popFront();
            SyncTaskQueue::push(c.pushed[i]);
        }
        EXPECT_EQ(pathsOf(drainQueue()), expected) << c.name;
    }

    // Emptied behind the queue's back (as a test's fixture does): nothing is merged into a task gone.
    SyncTaskQueue::push(upload("C:\\h"));
    SyncTaskQueue::push(upload("C:\\a"));
    {
        std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
        // Clears the underlying list directly under the lock. A later upload of C:\a must not
        // merge into the C:\a task that no longer exists.
        taskLists().queue.clear();
    }
    SyncTaskQueue::push(upload("C:\\x"));
    SyncTaskQueue::push(upload("C:\\a"));
    EXPECT_EQ(pathsOf(drainQueue()), (std::vector<std::string>{"C:\\x", "C:\\a"}));
}

TEST_F(SyncTaskQueueTest, SameKindAndPathFailedTwiceIsOneEntryShownTwice)
{
    // Both uploads of the same path make one failed entry, the first one with fileId 1, yet each
    // markFailed reports an error. The Hydrate task of that path is a separate entry.
    makeTask(SyncTaskKind::Upload, "C:\\S\\a.txt", "", 1).markFailed();
    SyncTask again = makeTask(SyncTaskKind::Upload, "C:\\S\\a.txt", "C:\\S\\other", 2);
    again.info.filename = "different";
    again.markFailed();
    makeTask(SyncTaskKind::Hydrate, "C:\\S\\a.txt").markFailed();

    EXPECT_EQ(shown, (std::vector<Shown>{{SyncStateError, "C:\\S\\a.txt"},
                                         {SyncStateError, "C:\\S\\a.txt"},
                                         {SyncStateError, "C:\\S\\a.txt"}}));
    ASSERT_TRUE(SyncTaskQueue::retryFailed());
    const auto retried = drainQueue();
    ASSERT_EQ(retried.size(), 2u);
    EXPECT_EQ(retried[0].info.fileId, 1) << "the first entry stays";
    EXPECT_EQ(retried[1].kind, SyncTaskKind::Hydrate);
}

TEST_F(SyncTaskQueueTest, RenamesAndMovesShowTheirOldPath)
{
    const std::pair<int, bool> kinds[] = {
        {SyncTaskKind::Upload, false}, {SyncTaskKind::ServerDelete, false}, {SyncTaskKind::ServerRename, true},
        {SyncTaskKind::ServerMove, true}, {SyncTaskKind::Hydrate, false},   {SyncTaskKind::Add, false},
        {SyncTaskKind::Cover, false},     {SyncTaskKind::Delete, false},     {SyncTaskKind::Rename, true},
        {SyncTaskKind::Move, true},       {6, false},  // no such kind: its path
    };
    for (const auto& [kind, old] : kinds) {
        shown.clear();
        makeTask(kind, "C:\\S\\new", "C:\\S\\old").markFailed();
        ASSERT_EQ(shown.size(), 1u) << kind;
        EXPECT_EQ(shown[0].second, old ? "C:\\S\\old" : "C:\\S\\new") << kind;
    }
}

TEST_F(SyncTaskQueueTest, RetryMovesEveryFailedTaskBackInOrder)
{
    for (const char* path : {"C:\\1", "C:\\2", "C:\\3"})
        makeTask(SyncTaskKind::Upload, path).markFailed();
    SyncTaskQueue::push(makeTask(SyncTaskKind::Add, "C:\\queued"));

    EXPECT_TRUE(SyncTaskQueue::retryFailed());
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
    // Retried tasks go after what was already queued, in the order they failed.
    EXPECT_EQ(pathsOf(drainQueue()), (std::vector<std::string>{"C:\\queued", "C:\\1", "C:\\2", "C:\\3"}));
}

TEST_F(SyncTaskQueueTest, FailedStateReachesTheMainThreadAsAQueuedSignal)
{
    std::vector<std::pair<Shown, bool>> received;
    QObject receiver;
    // The receiver lives on the main thread, so the connection to a signal emitted on the worker
    // is queued. Nothing runs until the event loop here processes it.
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI, &receiver,
                     [&](enumSyncStateType state, const QString& text) {
                         received.push_back({{state, text.toStdString()}, QThread::currentThread() == receiver.thread()});
                     });
    std::thread worker([] { makeTask(SyncTaskKind::Upload, "C:\\S\\from-worker").markFailed(); });
    worker.join();
    EXPECT_TRUE(received.empty()) << "nothing runs on the worker";

    QElapsedTimer timer;
    timer.start();
    // Pumps events for up to 3 seconds, until the queued call has run.
    while (received.empty() && timer.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, (Shown{SyncStateError, "C:\\S\\from-worker"}));
    EXPECT_TRUE(received[0].second);
}

// Failed uploads that need no more work leave without a word; the others are shown again.
class PruneFailedTest : public SyncTaskQueueTest {
protected:
    const std::string root = "C:\\Users\\u\\Sync";

    // Maps a file name under the sync root to its path on the test machine's drive C.
    std::string linuxOf(const std::string& name) const { return machine.driveC() + "/Users/u/Sync/" + name; }

    void SetUp() override
    {
        SyncTaskQueueTest::SetUp();
        qmtest::TestMachine::writeFile(linuxOf("keep1.txt"), "1");
        qmtest::TestMachine::writeFile(linuxOf("keep2.txt"), "2");
        qmtest::TestMachine::writeFile(linuxOf("gone.txt"), "g");
        qmtest::TestMachine::writeFile(machine.driveC() + "/Outside/out.txt", "o");
        // Registers root as a sync root and creates sandbox tables for id 7 under it.
        ASSERT_EQ(CloudFiles::registerSyncRoot(root, false), S_OK);
        ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(7, root));
        fileInfo_t placeholder;
        placeholder.filename = "synced.txt";
        placeholder.fileId = 70;
        // synced.txt exists as a placeholder with fileId 70, so its failed upload needs no more
        // work.
        ASSERT_EQ(CloudFiles::createPlaceholder(root, placeholder, false), S_OK);
    }
};

TEST_F(PruneFailedTest, DeletedMovedOutAndInSyncItemsAreDroppedSilently)
{
    // Five failed uploads: two kept files, one deleted below, one outside the root, and the
    // placeholder.
    for (const std::string& path : {root + "\\keep1.txt", root + "\\gone.txt", std::string("C:\\Outside\\out.txt"),
                                   root + "\\synced.txt", root + "\\keep2.txt"})
        makeTask(SyncTaskKind::Upload, path).markFailed();
    // The file is removed after its task failed, so only pruning can drop that task.
    std::remove(linuxOf("gone.txt").c_str());
    // Clears the errors from the markFailed calls, so only what pruneFailed reports is checked.
    shown.clear();

    SyncTaskQueue::pruneFailed();

    EXPECT_EQ(shown, (std::vector<Shown>{{SyncStateError, root + "\\keep1.txt"}, {SyncStateError, root + "\\keep2.txt"}}));
    ASSERT_TRUE(SyncTaskQueue::retryFailed());
    EXPECT_EQ(pathsOf(drainQueue()), (std::vector<std::string>{root + "\\keep1.txt", root + "\\keep2.txt"}));
}

} // namespace
