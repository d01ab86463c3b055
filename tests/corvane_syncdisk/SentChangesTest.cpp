// The user's deletes, renames and moves that do not go through: refused with a reason (a 4xx, or
// a code other than 0 in an answered reply) they wait on the failed list, shown, for the window's
// retry, which sends them; failed for a passing cause (a 5xx status, the look at the service
// unanswered) they wait out a pause on their own and are not taken for refused.
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SentChanges.h"
#include "Corvane/src/tasks/SyncTaskExecutor.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::localcloud::kFileDeletePath;
using qm::localcloud::kFileListPath;
using qm::localcloud::kFileMovePath;
using qm::localcloud::kFileRenamePath;

class SentChangesTest : public syncdisktest::SyncDiskTest {
protected:
    void TearDown() override
    {
        SyncTaskQueue::retryFailed();
        SyncTaskQueue::clear();
        CustomStateThread::getInstance()->stop();
        CustomStateThread::getInstance()->waitUntilFinished();
        SyncDiskTest::TearDown();
    }

    static void moveOnDisk(const std::string& from, const std::string& to)
    {
        std::filesystem::rename(itemfiles::linuxOf(from), itemfiles::linuxOf(to));
    }

    // The queued tasks carried out in order, as the sync task thread does.
    static void runQueue()
    {
        SyncTask task;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
                if (!SyncTaskQueue::copyHeadWhileLocked(task))
                    return;
            }
            if (!SyncTaskExecutor::getInstance()->execute(task))
                task.markFailed();
            SyncTaskQueue::popFront();
        }
    }

    void fail(const std::string& route, const std::string& how)
    {
        if (how == "500") {
            qm::localcloud::Fault fault;
            fault.status = 500;
            cloud->setFault("", route, fault);
        } else {
            answerWith(route, how);
        }
    }
};

struct Case {
    const char* change;  // "delete", "rename" or "move"
    const char* route;
    const char* answer;  // "500", or the body of an answered reply
    bool refused;        // the failed list; else waiting for its pause
};

TEST_F(SentChangesTest, ARefusedChangeIsShownForTheRetryAndAPassingFailureWaitsForItsPause)
{
    const std::string refusal = R"({"code":401,"message":"token expired"})";
    const Case cases[] = {
        {"delete", kFileDeletePath, refusal.c_str(), true},
        {"rename", kFileRenamePath, refusal.c_str(), true},
        {"move", kFileMovePath, refusal.c_str(), true},
        {"delete", kFileDeletePath, "500", false},
        {"delete", kFileListPath, "500", false},
        {"rename", kFileRenamePath, "500", false},
        {"move", kFileMovePath, "500", false},
    };
    addSynced("sub", 1);
    int number = 0;
    for (const Case& c : cases) {
        const std::string label = std::string(c.change) + " " + c.route + " " + c.answer;
        const std::string name = "item" + std::to_string(++number) + ".txt";
        addSynced(name, 0);
        const std::string path = kDocs + "\\" + name;
        const std::string change = c.change;
        const std::string target = change == "rename" ? kDocs + "\\renamed " + name : kDocs + "\\sub\\" + name;
        fail(c.route, c.answer);
        if (change == "delete") {
            std::filesystem::remove(itemfiles::linuxOf(path));
            std::list<FileChangeEvent> events{removalEvent(path)};
            qm::sendDeletes(events);
        } else if (change == "rename") {
            moveOnDisk(path, target);
            qm::sendRename(target, path);
        } else {
            moveOnDisk(path, target);
            SyncTask move;
            move.kind = SyncTaskKind::ServerMove;
            move.path = target;
            move.secondPath = path;
            qm::sendMove(move);
        }
        EXPECT_TRUE(cloudItem("/Docs/" + name)) << label << ": not taken";
        EXPECT_EQ(SyncTaskQueue::isFailedEmpty(), !c.refused) << label;
        EXPECT_EQ(qm::RetryScheduler::firstWaiting().empty(), c.refused) << label;

        // The window's retry sends it (a refused change, or one still waiting out its pause).
        cloud->clearFaults();
        ASSERT_TRUE(SyncTaskQueue::retryFailed()) << label;
        runQueue();
        EXPECT_TRUE(SyncTaskQueue::isFailedEmpty()) << label;
        EXPECT_TRUE(qm::RetryScheduler::firstWaiting().empty()) << label;
        EXPECT_FALSE(cloudItem("/Docs/" + name)) << label << ": sent by the retry";
        if (change != "delete") {
            EXPECT_TRUE(cloudItem(change == "rename" ? "/Docs/renamed " + name : "/Docs/sub/" + name)) << label;
        }
    }
}

// A rename or move that waits out a passing failure and went through meanwhile (sent again by the
// start's next pass, or carried by its folder's): when its pause is over the service holds the
// item at its new path already, so nothing more is sent and nothing is refused or marked failed.
TEST_F(SentChangesTest, AWaitingChangeThatWentThroughMeanwhileSendsNothingMore)
{
    addSynced("sub", 1);
    const char* const changes[] = {"rename", "move"};
    for (const std::string change : changes) {
        const std::string name = change + " that went through.txt";
        addSynced(name, 0);
        const std::string path = kDocs + "\\" + name;
        const std::string target = change == "rename" ? kDocs + "\\renamed " + name : kDocs + "\\sub\\" + name;
        const std::string served = change == "rename" ? "/Docs/renamed " + name : "/Docs/sub/" + name;
        moveOnDisk(path, target);
        SyncTask task;
        task.kind = change == "rename" ? SyncTaskKind::ServerRename : SyncTaskKind::ServerMove;
        task.path = target;
        task.secondPath = path;
        fail(change == "rename" ? kFileRenamePath : kFileMovePath, "500");
        qm::sendQueuedChange(task);
        ASSERT_FALSE(qm::RetryScheduler::firstWaiting().empty()) << change;
        cloud->clearFaults();
        qm::sendQueuedChange(task);
        ASSERT_TRUE(cloudItem(served)) << change;

        ASSERT_TRUE(SyncTaskQueue::retryFailed()) << change << ": the waiting one goes into the queue";
        runQueue();
        EXPECT_TRUE(SyncTaskQueue::isFailedEmpty()) << change << ": refused";
        EXPECT_TRUE(qm::RetryScheduler::firstWaiting().empty()) << change;
        EXPECT_TRUE(cloudItem(served)) << change;
        EXPECT_FALSE(cloudItem("/Docs/" + name)) << change;
    }
}

} // namespace
