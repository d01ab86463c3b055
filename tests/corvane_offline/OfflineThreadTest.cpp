// The two reconciliation threads: the states they show, what they start after the scan, the
// journal refresh, and a stop in the middle of the scan.
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/journal/UsnJournalReader.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tests/corvane_offline/OfflineFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

using namespace offlinetest;
using namespace itemfiles;

namespace {

using spdlog::level::info;
using spdlog::level::warn;

// The states shown with an empty text, in order.
class StateRecorder {
public:
    StateRecorder()
    {
        connection = QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
                                      [this](enumSyncStateType state, QString text) {
                                          std::lock_guard<std::mutex> lock(mutex);
                                          if (text.isEmpty())
                                              shown.push_back(state);
                                      });
    }
    ~StateRecorder() { QObject::disconnect(connection); }
    std::vector<int> states()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return shown;
    }

private:
    QMetaObject::Connection connection;
    std::mutex mutex;
    std::vector<int> shown;
};

// Runs the call on its own thread; false when it has not returned within the bound.
bool returnsWithin(std::function<void()> call, int seconds = 20)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
}

template <typename Condition>
bool waitFor(Condition condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

class ThreadTest : public OfflineTest {
protected:
    const std::map<std::int64_t, std::string> roots{{100, kDocs}};
};

TEST_F(ThreadTest, OfflineThreadScansThenFetchesAndWaitsForItsStop)
{
    writePlain(kDocs + "\\new.txt");
    StateRecorder states;
    qmtest::LogCapture log;
    OfflineSyncThread* thread = OfflineSyncThread::getInstance();
    thread->setRootPath(kCache);
    thread->setRoots(roots);
    thread->start(false);
    ASSERT_TRUE(waitFor([&] { return states.states().size() >= 3; }));
    ASSERT_TRUE(returnsWithin([thread] { thread->stop(); }));
    EXPECT_EQ(states.states(), (std::vector<int>{6, 6, 1}));
    EXPECT_TRUE(log.contains(info, "离线同步完成"));
    EXPECT_FALSE(requestsTo(qm::localcloud::kFileListPath).empty()) << "the placeholders were fetched";
    const std::vector<std::string> uploads = outward().uploads;
    EXPECT_NE(std::find(uploads.begin(), uploads.end(), kDocs + "\\new.txt"), uploads.end());
    EXPECT_FALSE(log.contains(info, "------Offline sync thread quit."));
}

// New items go up after the start's listing; a stop while they go up ends the start there:
// no scan of the items not in sync, no deletion, no timer.
TEST_F(ThreadTest, StopDuringTheNewItemsUploadsEndsWithoutFurtherStepsOrTimer)
{
    makeFolder(kDocs + "\\many");
    for (int i = 0; i < 2000; ++i)
        writePlain(kDocs + "\\many\\f" + std::to_string(i) + ".txt");
    qmtest::LogCapture log;
    OfflineSyncThread* thread = OfflineSyncThread::getInstance();
    thread->setRootPath(kCache);
    thread->setRoots(roots);
    thread->start(false);
    // The first upload shows the new items are going up, after the listing.
    ASSERT_TRUE(waitFor([this] { return !requestsTo(qm::localcloud::kUploadPath).empty(); }));
    EXPECT_FALSE(requestsTo(qm::localcloud::kFileListPath).empty()) << "the listing came first";
    ASSERT_TRUE(returnsWithin([thread] { thread->stop(); }));
    EXPECT_TRUE(log.contains(info, "------Offline sync thread quit."));
    EXPECT_FALSE(log.contains(info, "开始检索所有未同步文件")) << "no scan after a stop";
    EXPECT_LT(requestsTo(qm::localcloud::kUploadPath).size(), 2000u);
}

TEST_F(ThreadTest, AStopAtAnyPointOfAStartEndsTheThread)
{
    // A refused upload leaves its path set, so every stop asks the service to stop it first.
    writePlain(kDocs + "\\a.txt");
    qm::localcloud::Fault refused;
    refused.status = 500;
    cloud->setFault("", qm::localcloud::kUploadPath, refused);
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = kDocs + "\\a.txt";
    int code = -1;
    qm::sendUpload(&code, task);
    ASSERT_EQ(qm::NetworkManager::getInstance()->getUploadPath(), task.path);

    OfflineSyncThread* thread = OfflineSyncThread::getInstance();
    thread->setRootPath(kCache);
    thread->setRoots(roots);
    const auto startThenStop = [thread](int delayMicroseconds) {
        offlineSyncQuit.store(false);
        thread->start(false);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
        return returnsWithin([thread] { thread->stop(); });
    };
    // Stops that land anywhere in a start, the thread's own run included.
    for (int delay = 0; delay < 5000; delay += 250)
        ASSERT_TRUE(startThenStop(delay)) << "a stop " << delay << " us after the start kept waiting";
    // A stop whose request to the service takes a second: the run can pass the whole scan between
    // the stop of the I/O context and the quit flag.
    qm::localcloud::Fault slow;
    slow.kind = qm::localcloud::Fault::Kind::Slow;
    slow.bytesPerSecond = 30;
    cloud->setFault("", qm::localcloud::kStopUploadPath, slow);
    for (int delay : {0, 0, 1000, 5000})
        ASSERT_TRUE(startThenStop(delay)) << "a slow stop " << delay << " us after the start kept waiting";
}

TEST_F(ThreadTest, UsnTimerStoresThePositionOfEverySyncFolder)
{
    journaltest::write(kDocs + "\\a.txt");
    UsnJournalReader::getInstance()->setRootPath(kCache);
    qmtest::LogCapture log;
    OfflineSyncThread::getInstance()->onUsnTimer();
    EXPECT_TRUE(log.contains(info, "Update all sync folder latest USN record."));
    EXPECT_GT(getLatestUsn(kDocs), 0);
}

} // namespace
