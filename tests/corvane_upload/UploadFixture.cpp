/*
 * Extends the sync-disk fixture with a record of the sync states the engine shows. SetUp connects
 * a direct-connection lambda to signalsChangeSyncStateUI, and that lambda appends each state and
 * its text under statesMutex. states() and clearStates() copy or empty that list under the same
 * lock. TearDown disconnects, stops the custom state thread and waits for it, then drains the task
 * queue before the base teardown runs.
 */
#include "tests/corvane_upload/UploadFixture.h"

#include <chrono>
#include <thread>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace uploadtest {

void UploadTest::SetUp()
{
    SyncDiskTest::SetUp();
    qm::SignalStation* station = qm::SignalStation::getInstance();
    connection = QObject::connect(
        station, &qm::SignalStation::signalsChangeSyncStateUI, station,
        [this](enumSyncStateType state, const QString& text) {
            std::lock_guard<std::mutex> lock(statesMutex);
            shown.emplace_back(state, text.toStdString());
        },
        Qt::DirectConnection);
}

void UploadTest::TearDown()
{
    QObject::disconnect(connection);
    CustomStateThread::getInstance()->stop();
    CustomStateThread::getInstance()->waitUntilFinished();
    SyncTaskQueue::clear();
    // Clears the queue again after every true return of retryFailed; the base teardown runs only
    // once retryFailed returns false.
    while (SyncTaskQueue::retryFailed())
        SyncTaskQueue::clear();
    SyncDiskTest::TearDown();
}

SyncTask UploadTest::uploadTask(const std::string& path)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    return task;
}

std::vector<ShownState> UploadTest::states() const
{
    std::lock_guard<std::mutex> lock(statesMutex);
    return shown;
}

void UploadTest::clearStates()
{
    std::lock_guard<std::mutex> lock(statesMutex);
    shown.clear();
}

std::vector<standin::ItemProperty> UploadTest::shownMarks(const std::string& path, int waitMs)
{
    CustomStateThread::getInstance()->start(false);
    // Polls every 10 ms, so the default 3000 ms allows up to 300 looks; the first non-empty result
    // is returned at once.
    for (int waited = 0; waited < waitMs; waited += 10) {
        auto marks = standin::itemProperties(utf8ToWide(path));
        if (!marks.empty())
            return marks;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

std::string UploadTest::uploadPath()
{
    return qm::localcloud::kUploadPath;
}

std::string UploadTest::stopPath()
{
    return qm::localcloud::kStopUploadPath;
}

} // namespace uploadtest
