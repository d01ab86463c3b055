// The sync task thread on a connected root with the local cloud: the order of the tasks and of
// the states it shows, the pause, the wait after a held upload and a stop during an upload.
#include <chrono>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_upload/UploadFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using qmtest::LogCapture;
using uploadtest::ShownState;

bool waitFor(const std::function<bool()>& done, int limitMs = 10000)
{
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class SyncTaskThreadTest : public uploadtest::UploadTest {
protected:
    void TearDown() override
    {
        thread()->stop();
        thread()->waitUntilFinished();
        SyncTaskThread::setHeldDelays(std::chrono::seconds(2), std::chrono::seconds(30));
        UploadTest::TearDown();
    }

    static SyncTaskThread* thread() { return SyncTaskThread::getInstance(); }

    SyncTask addTask(const std::string& name)
    {
        const auto item = cloud->tree().add(user, "/Docs/" + name, 0, "cloud " + name);
        EXPECT_TRUE(item.has_value()) << name;
        SyncTask task;
        task.kind = SyncTaskKind::Add;
        task.path = kDocs + "\\" + name;
        task.info = syncdisktest::recordOf(*item);
        return task;
    }

    static SyncTask odd(std::int32_t kind, const std::string& path)
    {
        SyncTask task;
        task.kind = kind;
        task.path = path;
        return task;
    }

    bool statesReach(std::size_t count) const
    {
        return waitFor([&] { return states().size() >= count; });
    }
};

TEST_F(SyncTaskThreadTest, TasksRunInQueueOrderAndTheStatesEndWithTheFailuresLeft)
{
    const std::string up = kDocs + "\\up 上.txt";
    const std::string odd6 = kDocs + "\\six.txt";
    const std::string gone = kDocs + "\\gone.txt";
    LogCapture log;
    itemfiles::writePlain(up, "up");
    itemfiles::writePlain(odd6, "six");
    SyncTaskQueue::push(uploadTask(up));
    SyncTaskQueue::push(odd(6, odd6));
    SyncTaskQueue::push(uploadTask(gone));
    SyncTaskQueue::push(addTask("added.txt"));
    SyncTaskQueue::push(odd(99, odd6));
    thread()->start(false);

    // The missing file is no failure: nothing is there to send (a file removed again at once).
    const std::vector<ShownState> expected{
        {2, "up 上.txt"}, {2, "six.txt"}, {5, odd6}, {2, "added.txt"}, {2, "six.txt"}, {5, odd6},
        // The queue ran empty; the failed tasks are shown again, and no end while they are there.
        {5, odd6}, {5, odd6}};
    ASSERT_TRUE(statesReach(expected.size()));
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(uploadsSent(), 1u) << "nothing is sent for the missing file";
    EXPECT_TRUE(log.contains(spdlog::level::debug, "Not uploaded, the item is gone: " + gone));
    EXPECT_TRUE(cloudItem("/Docs/up 上.txt").has_value());
    EXPECT_FALSE(SyncTaskQueue::isFailedEmpty());

    // Once no failed task needs work, the end is shown.
    std::filesystem::remove(itemfiles::linuxOf(odd6));
    clearStates();
    SyncTaskQueue::push(addTask("second.txt"));
    const std::vector<ShownState> ended{{2, "second.txt"}, {3, ""}};
    ASSERT_TRUE(statesReach(ended.size()));
    EXPECT_EQ(states(), ended);
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
}

TEST_F(SyncTaskThreadTest, APauseWhileWaitingHoldsTheQueueUntilResumed)
{
    LogCapture log;
    thread()->start(false);
    thread()->setPaused(true);
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Sync thread pause."); }));
    SyncTaskQueue::push(addTask("one.txt"));
    SyncTaskQueue::push(addTask("two.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(states().empty());
    EXPECT_FALSE(SyncTaskQueue::isEmpty());
    const auto infos = log.texts(spdlog::level::info);
    EXPECT_EQ(std::count(infos.begin(), infos.end(), "Sync thread pause."), 1);

    thread()->setPaused(false);
    const std::vector<ShownState> expected{{2, "one.txt"}, {2, "two.txt"}, {3, ""}};
    ASSERT_TRUE(statesReach(expected.size()));
    EXPECT_EQ(states(), expected);
}

TEST_F(SyncTaskThreadTest, ThePlayButtonPausesTheThreadAndResumesIt)
{
    thread()->start(false);
    qm::Brevan* brevan = qm::Brevan::getInstance();
    brevan->setSyncPaused(false);  // the button shows "play": syncing is paused
    SyncTaskQueue::push(addTask("while paused.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(pathExists(kDocs + "\\while paused.txt")) << "a paused thread takes no task";
    EXPECT_FALSE(SyncTaskQueue::isEmpty());

    brevan->setSyncPaused(true);
    EXPECT_TRUE(waitFor([&] { return pathExists(kDocs + "\\while paused.txt") && SyncTaskQueue::isEmpty(); }));
}

TEST_F(SyncTaskThreadTest, AHeldUploadStaysFirstAndIsSentOncePerGrowingWait)
{
    SyncTaskThread::setHeldDelays(std::chrono::seconds(1), std::chrono::seconds(30));
    const std::string held = kDocs + "\\held.txt";
    itemfiles::writePlain(held, "x");
    answerUpload(R"({"code":4015,"message":"busy"})");
    SyncTaskQueue::push(uploadTask(held));
    SyncTaskQueue::push(addTask("behind.txt"));
    LogCapture log;
    thread()->start(false);

    // Sent at once, again after 1 s; the next would come 2 s later.
    ASSERT_TRUE(cloud->waitForRequests(uploadPath(), 2, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(uploadsSent(), 2u);
    EXPECT_FALSE(pathExists(kDocs + "\\behind.txt")) << "the task behind waits";

    // A push ends the wait at once.
    SyncTaskQueue::push(addTask("pushed.txt"));
    ASSERT_TRUE(cloud->waitForRequests(uploadPath(), 3, std::chrono::seconds(1)));

    // So does a pause, and the thread then takes nothing.
    thread()->setPaused(true);
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Sync thread pause."); }, 2000));
    EXPECT_EQ(uploadsSent(), 3u);
    for (const ShownState& state : states())
        EXPECT_NE(state.first, 5) << "a held upload is no failure";

    // Answered otherwise after the resume, it leaves the queue and the rest follows.
    cloud->clearFaults();
    thread()->setPaused(false);
    ASSERT_TRUE(waitFor([] { return SyncTaskQueue::isEmpty(); }));
    EXPECT_TRUE(pathExists(kDocs + "\\behind.txt"));
    EXPECT_TRUE(cloudItem("/Docs/held.txt").has_value());
}

// An upload that comes up for a file the service already holds as it is (in sync, with the size
// and write time its row says were sent) sends nothing; any difference is still sent.
TEST_F(SyncTaskThreadTest, AnUploadOfAFileTheServiceHoldsAsItIsSendsNothing)
{
    const std::string path = kDocs + "\\once.txt";
    itemfiles::writePlain(path, "first");
    LogCapture log;
    SyncTaskQueue::push(uploadTask(path));
    SyncTaskQueue::push(uploadTask(path));  // behind the head that runs: not merged into it
    thread()->start(false);
    ASSERT_TRUE(waitFor([] { return SyncTaskQueue::isEmpty(); }));
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::debug, "Not uploaded again, the service holds the item as it is: " + path); }));
    EXPECT_EQ(uploadsSent(), 1u);
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty()) << "no failure either";

    const auto uploadAgain = [&](const char* what) {
        const std::size_t before = uploadsSent();
        SyncTaskQueue::push(uploadTask(path));
        EXPECT_TRUE(cloud->waitForRequests(uploadPath(), before + 1, std::chrono::seconds(10))) << what;
        EXPECT_TRUE(waitFor([] { return SyncTaskQueue::isEmpty(); })) << what;
    };
    itemfiles::writePlain(path, "second");
    uploadAgain("new bytes");
    EXPECT_EQ(cloud->tree().content(user, cloudItem("/Docs/once.txt")->id), "second");

    // Touched only: the row holds another write time. Without the machine's recorder the
    // stand-in takes a new write time for a possible write and clears the mark too; either way
    // the file goes up again.
    const std::string onDisk = itemfiles::linuxOf(path);
    std::filesystem::last_write_time(onDisk, std::filesystem::last_write_time(onDisk) - std::chrono::hours(1));
    uploadAgain("another write time");
}

// An upload the service takes and never answers fails once no byte moved for the stall bound,
// as a refused one does, and the tasks behind it go on: a pushed add is applied and the next
// upload is sent.
// The stall bound is a passing failure: the upload waits out its pause, shown as not sent, and
// goes through on its own once the service answers.
TEST_F(SyncTaskThreadTest, AnUnansweredUploadFailsAtTheStallBoundAndTheTasksBehindItGoOn)
{
    qm::setStallBoundSeconds(1);
    const std::string unanswered = kDocs + "\\unanswered.txt";
    const std::string next = kDocs + "\\next.txt";
    itemfiles::writePlain(unanswered, "u");
    itemfiles::writePlain(next, "n");
    qm::localcloud::Fault hang;
    hang.kind = qm::localcloud::Fault::Kind::Hang;
    cloud->setFault("", uploadPath(), hang);
    SyncTaskQueue::push(uploadTask(unanswered));
    SyncTaskQueue::push(addTask("pushed.txt"));
    SyncTaskQueue::push(uploadTask(next));
    LogCapture log;
    thread()->start(false);
    ASSERT_TRUE(cloud->waitForRequests(uploadPath(), 1, std::chrono::seconds(10)));
    cloud->clearFaults();  // the request already taken stays unanswered

    ASSERT_TRUE(waitFor([] { return SyncTaskQueue::isEmpty(); }, 15000)) << "the queue waits for the unanswered upload";
    EXPECT_TRUE(pathExists(kDocs + "\\pushed.txt"));
    EXPECT_TRUE(cloudItem("/Docs/next.txt").has_value());
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty()) << "not refused";
    const auto shown = states();
    EXPECT_NE(std::find(shown.begin(), shown.end(), ShownState{5, unanswered}), shown.end());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ShownState{3, ""}), 0) << "no end while it waits";
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].rfind("Upload request failed.Operation too slow.", 0), 0u) << errors[0];
    EXPECT_TRUE(waitFor([&] { return cloudItem("/Docs/unanswered.txt").has_value(); }, 15000)) << "sent again";
    EXPECT_TRUE(statesReach(shown.size() + 2));
    EXPECT_EQ(states().back(), (ShownState{3, ""})) << "the end once it went through";
}

TEST_F(SyncTaskThreadTest, AStopDuringAHangingUploadEndsTheThread)
{
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "x");
    qm::localcloud::Fault hang;
    hang.kind = qm::localcloud::Fault::Kind::Hang;
    cloud->setFault("", uploadPath(), hang);
    SyncTaskQueue::push(uploadTask(path));
    thread()->start(false);
    ASSERT_TRUE(cloud->waitForRequests(uploadPath(), 1, std::chrono::seconds(10)));
    LogCapture log;
    thread()->stop();
    EXPECT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "[Thread] ------------Sync thread quit."); }));
}

} // namespace
