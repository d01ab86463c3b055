// The state bar's filter and drawing, pause and retry against the real task queue and the
// failed list, the size texts and the traffic label.
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/syncfile/UploadsToSend.h"

#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/SizeText.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "platform/machine/MachineRoot.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/corvane_syncspace/SyncSpaceFixture.h"
#include "tests/support/QtTestBed.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/support/ToolPath.h"
#include "tests/tools_localcloud/LocalCloudFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace syncspacetest {
namespace {

namespace lc = qm::localcloud;

// Opens the sync window before each test, so the state bar and its form exist.
class StateBarTest : public SyncSpaceTest {
protected:
    void SetUp() override
    {
        SyncSpaceTest::SetUp();
        makeWindow();
    }
    // Starts from SyncStateNoTask, the only state that ends a pause, so each row is judged without
    // the states earlier rows left behind.
    void sendStates(const std::vector<std::pair<enumSyncStateType, QString>>& states)
    {
        window()->slotSyncStateChange(SyncStateNoTask, QString());
        for (const auto& sent : states)
            window()->slotSyncStateChange(sent.first, sent.second);
    }
};

TEST_F(StateBarTest, FilterKeepsPausedAndErrorStates)
{
    const QString file = QStringLiteral("C:\\Users\\u\\Sync\\Docs\\a.txt");
    // Each row sends its states in order, then names the state value, the text and the detail the
    // bar must end on. Unknown value 9 is stored, but the syncing text and detail stay.
    const struct {
        std::vector<std::pair<enumSyncStateType, QString>> sent;
        int state;
        QString text;  // empty: the bar shows only "nothing to do"
        QString detail;
    } cases[] = {
        {{{SyncStateSyncing, file}}, SyncStateSyncing, QStringLiteral("正在同步"), file},
        {{{SyncStateFinished, {}}}, SyncStateFinished, QStringLiteral("同步已完成"), {}},
        {{{SyncStateComparing, {}}}, SyncStateComparing, QStringLiteral("同步信息比对中，请耐心等待。"), {}},
        {{{SyncStateIdle, {}}}, SyncStateIdle, {}, {}},
        // Paused stays until a 0, whatever comes, even a second pause.
        {{{SyncStatePaused, file}, {SyncStateIdle, {}}, {SyncStateSyncing, {}}, {SyncStateFinished, {}},
          {SyncStateError, {}}, {SyncStateComparing, {}}, {SyncStatePaused, QStringLiteral("x")}},
         SyncStatePaused, QStringLiteral("同步已暂停"), file},
        {{{SyncStatePaused, file}, {SyncStateNoTask, {}}}, SyncStateNoTask, {}, {}},
        // An error shows the file name and is not covered by "finished"; either separator.
        {{{SyncStateError, file}, {SyncStateFinished, {}}}, SyncStateError, QStringLiteral("同步异常"),
         QStringLiteral("a.txt")},
        {{{SyncStateError, QStringLiteral("C:/x/b <b>.txt")}}, SyncStateError, QStringLiteral("同步异常"),
         QStringLiteral("b <b>.txt")},
        {{{SyncStateError, file}, {SyncStateSyncing, file}}, SyncStateSyncing, QStringLiteral("正在同步"), file},
        {{{SyncStateError, {}}}, SyncStateError, QStringLiteral("同步异常"), {}},
        {{{SyncStateSyncing, file}, {static_cast<enumSyncStateType>(9), {}}}, 9, QStringLiteral("正在同步"), file},
    };
    // showsNothingToDo must hold exactly when the row's text is empty, here for Idle and NoTask.
    // The text and detail are compared only otherwise.
    for (const auto& row : cases) {
        sendStates(row.sent);
        EXPECT_EQ(window()->syncStateValue(), row.state);
        EXPECT_EQ(window()->showsNothingToDo(), row.text.isEmpty());
        if (!row.text.isEmpty()) {
            EXPECT_EQ(window()->stateText(), row.text);
            EXPECT_EQ(window()->stateDetail(), row.detail);
        }
    }
    // lbState2 shows plain text, so a name like "b <b>.txt" is displayed as it is rather than read
    // as markup.
    EXPECT_EQ(form().lbState2->textFormat(), Qt::PlainText);
}

TEST_F(StateBarTest, EachStateDrawsItsIconWidthAndButtons)
{
    const QString file = QStringLiteral("C:\\Users\\u\\Sync\\Docs\\报告.txt");
    // Per state, the icon stylesheet, the fixed label width (minimum and maximum equal), whether
    // the pause button pb_syncControl and the retry button pb_syncControl2 show, and the tooltip.
    // Only the error state sets the tooltip, to the full path.
    const struct {
        enumSyncStateType state;
        const char* icon;
        int width;
        bool pause;
        bool retry;
        QString tooltip;
    } cases[] = {
        {SyncStateSyncing, "icon_PC_inprogress", 56, true, false, {}},
        {SyncStateFinished, "icon_PC_finish", 70, true, false, {}},
        {SyncStatePaused, "icon_PC_outsync", 70, true, false, {}},
        {SyncStateError, "icon_PC_abnormal", 56, false, true, file},
        {SyncStateComparing, "icon_PC_inprogress", 196, false, false, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.state));
        window()->setSyncStateUI(row.state, file);
        EXPECT_EQ(form().lbStateIcon->styleSheet(), QString("image:url(:/png/%1.png);").arg(row.icon));
        EXPECT_EQ(form().lbState->minimumWidth(), row.width);
        EXPECT_EQ(form().lbState->maximumWidth(), row.width);
        EXPECT_EQ(!form().pb_syncControl->isHidden(), row.pause);
        EXPECT_EQ(!form().pb_syncControl2->isHidden(), row.retry);
        EXPECT_EQ(form().lbState2->toolTip(), row.tooltip);
        // Every drawn state hides the nothing-to-do label.
        EXPECT_TRUE(form().lbNothing->isHidden());
    }
    // pb_syncControl's check state picks its image: checked shows pause, unchecked shows play.
    // Finished leaves it alone, so only the paused call after it can uncheck it.
    window()->setSyncStateUI(SyncStateSyncing, file);
    EXPECT_TRUE(form().pb_syncControl->isChecked()) << "pause image while syncing";
    window()->setSyncStateUI(SyncStateFinished, file);
    EXPECT_TRUE(form().pb_syncControl->isChecked()) << "finished leaves the check state";
    window()->setSyncStateUI(SyncStatePaused, file);
    EXPECT_FALSE(form().pb_syncControl->isChecked()) << "play image while paused";
    // Idle hides both the state and control widgets and shows the nothing-to-do text instead.
    window()->setSyncStateUI(SyncStateIdle, file);
    EXPECT_TRUE(form().stateWidget->isHidden());
    EXPECT_TRUE(form().controlWidget->isHidden());
    EXPECT_EQ(form().lbNothing->text(), QStringLiteral("暂无同步任务"));
}

TEST_F(StateBarTest, ResumeLeavesThePausedBarAndRetryRequeuesTheFailedTasksInOrder)
{
    // Paused leaves pb_syncControl unchecked, so the click checks it, which resumes; the bar then
    // leaves the paused state for Idle.
    sendStates({{SyncStatePaused, QStringLiteral("C:\\Users\\u\\Sync\\Docs\\a.txt")}});
    form().pb_syncControl->click(); // unchecked -> checked: resume
    // The change arrives through events, so the test polls until the bar reaches Idle.
    EXPECT_TRUE(WebSocketTest::waitFor([this] { return window()->syncStateValue() == SyncStateIdle; }));
    EXPECT_TRUE(window()->showsNothingToDo());

    // Pausing without an upload in progress sends nothing and keeps the bar.
    form().pb_syncControl->click();
    // This click unchecks the button, which pauses. With no upload running, no stop-upload request
    // is sent and the state stays Idle.
    EXPECT_FALSE(form().pb_syncControl->isChecked());
    EXPECT_TRUE(requestsTo(qm::localcloud::kStopUploadPath).empty());
    EXPECT_EQ(window()->syncStateValue(), SyncStateIdle);
    // Checks the button again so the retry part below runs unpaused.
    form().pb_syncControl->click();

    const std::vector<SyncTask> failed = {
        syncfiletest::task(SyncTaskKind::Upload, kDocs + "\\a.txt", 1),
        syncfiletest::task(SyncTaskKind::Upload, kDocs + "\\b.txt", 2),
        syncfiletest::task(SyncTaskKind::Upload, kDocs + "\\c.txt", 3),
    };
    // Each markFailed puts the task on the failed list; the bar turns to the error state and shows
    // the last failed file, c.txt.
    for (const SyncTask& task : failed)
        task.markFailed();
    EXPECT_TRUE(WebSocketTest::waitFor([this] { return window()->syncStateValue() == SyncStateError; }));
    EXPECT_EQ(window()->stateDetail(), QStringLiteral("c.txt"));
    // Retry moves the failed tasks back onto the queue in the order they failed and empties the
    // failed list. The error text stays until another state arrives.
    form().pb_syncControl2->click();
    const std::vector<SyncTask> queued = takeQueued();
    ASSERT_EQ(queued.size(), 3u);
    for (size_t i = 0; i < queued.size(); ++i)
        EXPECT_EQ(queued[i].path, failed[i].path);
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
    EXPECT_EQ(window()->stateText(), QStringLiteral("同步异常")) << "kept until the next state";

    // A retry with nothing failed shows "nothing to do".
    form().pb_syncControl2->click();
    // A retry with an empty failed list leads the bar to Idle.
    EXPECT_TRUE(WebSocketTest::waitFor([this] { return window()->syncStateValue() == SyncStateIdle; }));
}

TEST_F(StateBarTest, StatesOfWorkerThreadsArriveThroughTheStation)
{
    const QString file = QStringLiteral("C:\\Users\\u\\Sync\\Docs\\报告.txt");
    // Emitted on another thread; right after join the bar is still unchanged, and the state only
    // arrives once waitFor runs the main thread's event loop.
    std::thread worker([&] { emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateSyncing, file); });
    worker.join();
    EXPECT_TRUE(window()->showsNothingToDo()) << "drawn only on the main thread's loop";
    EXPECT_TRUE(waitFor([this] { return window()->syncStateValue() == SyncStateSyncing; }));
    EXPECT_EQ(window()->stateDetail(), file);
}

// A login the service refuses (here a token it does not know) shows on the error bar with the
// service's answer until the next state; like any other state, a failure of an item that
// follows is drawn: an upload's refusal ends on its file, and a later failure shows its own.
TEST_F(StateBarTest, ARefusedLoginShowsOnTheErrorBarUntilTheNextState)
{
    const std::string file = kDocs + "\\a.txt";
    itemfiles::writePlain(file, "a");
    // A token the service does not know, so each request below is refused.
    ASSERT_TRUE(setConfigValue(kTokenKey.c_str(), "stale"));
    const QString notice = QStringLiteral("登录已失效，同步失败");
    struct Request {
        const char* name;
        std::function<void()> send;
        QString detail; // what the bar ends on
        QString tip;
    };
    // For the upload, the bar ends on the file's name with its full path as the tooltip. For the
    // traffic request, the bar ends on the login notice with the service's answer as the tooltip.
    const Request requests[] = {
        {"an upload of the task thread",
         [&] {
             SyncTaskQueue::push(syncfiletest::task(SyncTaskKind::Upload, file, 0));
             SyncTaskThread::getInstance()->start(false);
         },
         QStringLiteral("a.txt"), QString::fromStdString(file)},
        {"the window's traffic request", [] { qm::NetworkManager::getInstance()->requestSyncFlow(); }, notice,
         QStringLiteral("HTTP 401: token refused")},
    };
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        // Each request starts from a syncing state, so the wait only passes on a change caused by
        // this request.
        sendStates({{SyncStateSyncing, QStringLiteral("before")}});
        request.send();
        EXPECT_TRUE(waitFor([&] {
            return window()->stateDetail() == request.detail && form().lbState2->toolTip() == request.tip;
        })) << window()->stateDetail().toStdString();
        EXPECT_EQ(window()->stateText(), QStringLiteral("同步异常"));
        EXPECT_FALSE(form().pb_syncControl2->isHidden()) << "the retry button";
        // Stops the task thread and waits for it, so it is not still running during the next
        // request or after the test.
        SyncTaskThread::getInstance()->stop();
        SyncTaskThread::getInstance()->waitUntilFinished();
    }
    // The refused upload stays on the failed list, where retry can pick it up.
    EXPECT_FALSE(SyncTaskQueue::isFailedEmpty()) << "the upload failed";

    // The notice is on the bar; the failure of another item is shown over it.
    const std::string other = kDocs + "\\b.txt";
    // A later error of another item replaces the login notice with that item's name and path; a
    // syncing state then replaces the error.
    window()->slotSyncStateChange(SyncStateError, QString::fromStdString(other));
    EXPECT_EQ(window()->stateDetail(), QStringLiteral("b.txt"));
    EXPECT_EQ(form().lbState2->toolTip(), QString::fromStdString(other));
    window()->slotSyncStateChange(SyncStateSyncing, QString::fromStdString(file));
    EXPECT_EQ(window()->stateText(), QStringLiteral("正在同步"));
}

// A request the program could not sign (the salt missing, or its settings file broken) is
// refused by the service with 401 as well; no new login mends that, so the bar names the setting
// and the settings file's fault instead of an expired login. Once the salt is back, requests pass.
TEST_F(StateBarTest, ARequestSignedWithoutTheSaltNamesTheSettingNotAnExpiredLogin)
{
    // The settings file on the test machine; each case overwrites it.
    const std::string settings = standin::machineFile("settings.json");
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> shown; // each is in the bar's text
    } cases[] = {
        {"a trailing comma", std::string("{\n  \"signatureSalt\": \"") + qmtest::kTestSalt + "\",\n}\n",
         {"Setting signatureSalt cannot be read", "settings.json", "does not parse", "line 3, column 1"}},
        {"no salt stored", "{}", {"Setting signatureSalt is missing", "QM_SIGNATURE_SALT"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmtest::TestMachine::writeFile(settings, c.content);
        sendStates({{SyncStateSyncing, QStringLiteral("before")}});
        // Counts the earlier traffic requests, so the wait below needs a new request as well as
        // the expected notice.
        const size_t sent = requestsTo(lc::kTrafficPath).size();
        qm::NetworkManager::getInstance()->requestSyncFlow();
        // A reply still on its way from before may show its own notice first.
        EXPECT_TRUE(waitFor([&] {
            return requestsTo(lc::kTrafficPath).size() > sent
                && window()->stateDetail().contains(QString::fromStdString(c.shown[0]));
        })) << window()->stateDetail().toStdString();
        ASSERT_GT(requestsTo(lc::kTrafficPath).size(), sent);
        // The service refuses the unsigned request with 401, the same status as a stale login,
        // which is why the text must differ.
        EXPECT_EQ(requestsTo(lc::kTrafficPath).back().status, 401);
        EXPECT_EQ(window()->stateText(), QStringLiteral("同步异常"));
        const std::string shown = window()->stateDetail().toStdString();
        // The tooltip carries the same full text as the detail, so a long notice can be read in
        // full.
        EXPECT_EQ(form().lbState2->toolTip().toStdString(), shown);
        for (const std::string& part : c.shown)
            EXPECT_NE(shown.find(part), std::string::npos) << shown;
        // The expired-login notice must not appear for a signing fault.
        EXPECT_EQ(shown.find("登录已失效"), std::string::npos) << shown;
    }

    // Restores the salt; the next traffic request must then get 200.
    qmtest::useTestSalt();
    qm::NetworkManager::getInstance()->requestSyncFlow();
    EXPECT_TRUE(waitFor([this] { return requestsTo(lc::kTrafficPath).back().status == 200; }));
}

TEST_F(StateBarTest, TheOuterClientsCompareCommandShowsTheComparingState)
{
    // The pipe thread serves the outer client. The command is retried until it exits 0, in case
    // the pipe is not yet listening.
    NamedPipeThread::getInstance()->start(false);
    std::string output;
    EXPECT_TRUE(waitFor([&output] {
        return qmtest::runCommand(qmtest::toolPath("qmclient") + " start-compare", output) == 0;
    })) << output;
    EXPECT_TRUE(waitFor([this] { return window()->syncStateValue() == SyncStateComparing; }));
    EXPECT_EQ(window()->stateText(), QStringLiteral("同步信息比对中，请耐心等待。"));
    // The comparing state uses the widest label, 196 pixels.
    EXPECT_EQ(form().lbState->maximumWidth(), 196);
    NamedPipeThread::getInstance()->stop();
    // The stop is seen once the connection the thread waits for has come and gone.
    EXPECT_TRUE(waitFor([&output] {
        // Retried until a client command exits non-zero.
        return qmtest::runCommand(qmtest::toolPath("qmclient") + " send-line x", output) != 0;
    }));
}

TEST_F(StateBarTest, PausingDuringASlowUploadShowsThePausedFile)
{
    const std::string path = kDocs + "\\大文件.bin";
    // 4096 bytes at the 40 bytes per second set below takes about 102 seconds, long enough to
    // pause while the upload is under way.
    itemfiles::writePlain(path, std::string(4096, 'x'));
    lc::Fault slow;
    slow.kind = lc::Fault::Kind::Slow;
    slow.bytesPerSecond = 40;
    cloud->setFault("", lc::kUploadPath, slow);
    // The service's folder holds nothing of that name: the new file may go up.
    lc::Fault empty;
    empty.kind = lc::Fault::Kind::Status;
    empty.body = R"({"code":0,"message":"success","data":{"infoList":[],"total":0}})";
    // An empty listing with total 0, so the upload meets no existing item of that name.
    cloud->setFault("", lc::kFileListPath, empty);
    SyncTask upload;
    upload.kind = SyncTaskKind::Upload;
    upload.path = path;
    int code = 0;
    // sendUpload runs on its own thread, so this thread can keep the event loop going for the bar;
    // code receives its result.
    auto uploading = std::async(std::launch::async, [&] { qm::sendUpload(&code, upload); });
    ASSERT_TRUE(waitFor([this] { return window()->syncStateValue() == SyncStateSyncing; }));
    EXPECT_EQ(window()->stateDetail(), QStringLiteral("大文件.bin"));
    ASSERT_TRUE(waitFor([this] { return !requestsTo(lc::kUploadPath).empty(); }));
    // Checked means the pause image is shown during syncing, so the click below pauses.
    ASSERT_TRUE(form().pb_syncControl->isChecked());
    form().pb_syncControl->click(); // pause
    EXPECT_TRUE(waitFor([this] { return window()->syncStateValue() == SyncStatePaused; }));
    EXPECT_EQ(window()->stateText(), QStringLiteral("同步已暂停"));
    EXPECT_EQ(window()->stateDetail(), QStringLiteral("大文件.bin"));
    EXPECT_FALSE(form().pb_syncControl->isChecked()) << "the play image";
    // Pausing during the upload sends exactly one stop-upload request.
    EXPECT_EQ(requestsTo(lc::kStopUploadPath).size(), 1u);
    // Waits up to 30 seconds for sendUpload to return once the upload was stopped.
    EXPECT_TRUE(waitFor([&uploading] { return uploading.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                        std::chrono::seconds(30)));
    qm::Brevan::getInstance()->setSyncPaused(true);
}

TEST_F(StateBarTest, SizeAndTrafficTexts)
{
    // Under 1024 bytes a size is shown in B without decimals, negatives included. Larger sizes
    // divide by 1024 per unit and show two decimals: 1536 gives 1.50KB, 1048575 is under 1048576
    // and stays 1024.00KB, 1000000000 gives 953.67MB, and 5368709120 gives 5.00GB.
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0B"},           {-5, "-5B"},            {1023, "1023B"},     {1024, "1.00KB"},
                 {1536, "1.50KB"},    {1048575, "1024.00KB"}, {1048576, "1.00MB"}, {1000000000, "953.67MB"},
                 {5368709120, "5.00GB"}};
    for (const auto& row : sizes)
        EXPECT_EQ(qm::sizeText(row.bytes), QString(row.text)) << row.bytes;

    // The flow text shows total -1 as unlimited and leaves nothing after the slash for 0 or -5;
    // 1073741823, one below 2^30, gives 1024.00MB. The space text shows the total in whole GB, cut
    // down: 1073741823 gives 0GB and 5368709120 gives 5GB.
    const struct {
        qlonglong total;
        qlonglong used;
        QString flow;
        QString space;
    } figures[] = {
        {-1, 1536, QStringLiteral("同步流量   1.50KB/无限制"), QStringLiteral("同步流量 1.50KB / 0GB")},
        {0, 12, QStringLiteral("同步流量   12B/"), QStringLiteral("同步流量 12B / 0GB")},
        {-5, 12, QStringLiteral("同步流量   12B/"), QStringLiteral("同步流量 12B / 0GB")},
        {1073741823, 1048575, QStringLiteral("同步流量   1024.00KB/1024.00MB"),
         QStringLiteral("同步流量 1024.00KB / 0GB")},
        {5368709120, 1536, QStringLiteral("同步流量   1.50KB/5.00GB"), QStringLiteral("同步流量 1.50KB / 5GB")},
    };
    for (const auto& row : figures) {
        // Flow and space write the same label, so each text is checked right after its own call.
        window()->slotSyncFlow(row.total, row.used);
        EXPECT_EQ(window()->flowText(), row.flow);
        window()->slotSyncSpace(row.total, row.used);
        EXPECT_EQ(window()->flowText(), row.space);
    }
}

TEST_F(StateBarTest, TrafficRepliesAndPushesReachTheLabel)
{
    // Seeded before the window is made, so the traffic request the window sends on its own gets
    // total -1 and shows unlimited.
    ASSERT_TRUE(cloud->figures().setTraffic(user(), -1, 1536));
    ASSERT_TRUE(cloud->figures().setSpace(user(), 5368709120LL, 1024));
    makeWindow();
    EXPECT_TRUE(waitFor([this] { return window()->flowText() == QStringLiteral("同步流量   1.50KB/无限制"); }))
        << window()->flowText().toStdString();
    // The space reply reaches the label once a test connects it.
    QObject::connect(qm::NetworkManager::getInstance(), &qm::NetworkManager::signalSyncSpace, window(),
                     &SyncSpaceWindow::slotSyncSpace);
    qm::NetworkManager::getInstance()->requestSyncSpace();
    // Seeded space 5368709120 and used 1024 show as 1.00KB of 5GB.
    EXPECT_TRUE(waitFor([this] { return window()->flowText() == QStringLiteral("同步流量 1.00KB / 5GB"); }))
        << window()->flowText().toStdString();

    // Pushes: integers reach the label; anything else is dropped with the label kept.
    const struct {
        nlohmann::json message;
        QString label;
    } pushes[] = {
        {{{"operationType", "FLOW"}, {"data", {{"total", 1073741824}, {"useTraffic", 12}}}},
         QStringLiteral("同步流量   12B/1.00GB")},
        {{{"operationType", "FLOW"}, {"data", {{"total", "many"}, {"useTraffic", 1}}}}, {}},
        {{{"operationType", "FLOW"}, {"data", {{"total", nullptr}, {"useTraffic", 1}}}}, {}},
        {{{"operationType", "FLOW"}, {"data", {{"total", 1.5}, {"useTraffic", 1}}}}, {}},
        {{{"operationType", "FLOW"}, {"data", "x"}}, {}},
        {{{"operationType", "FLOW"}}, {}},
    };
    // Only a FLOW push whose total and useTraffic are integers changes the label. A string, null
    // or fractional total, data that is no object, or missing data leaves the previous text.
    for (const auto& row : pushes) {
        const QString before = window()->flowText();
        deliver(row.message);
        // Gives a dropped push time to show any effect before the label is compared.
        settle(50);
        EXPECT_EQ(window()->flowText(), row.label.isEmpty() ? before : row.label) << row.message.dump();
    }
}

TEST_F(StateBarTest, MessageBoxIsModalAndOwnedByTheWindow)
{
    QString shownText;
    // Collects every label's text from the box while it is shown, then lets the driver close it.
    qmtest::ModalDriver driver("pb_ok", [&](QWidget* box) {
        for (QLabel* label : box->findChildren<QLabel*>())
            shownText += label->text();
    });
    window()->onShowMessageBox(QStringLiteral("同步目录出错"), QStringLiteral("重叠"));
    EXPECT_TRUE(driver.driven()) << "returns only once the box was closed";
    EXPECT_TRUE(shownText.contains(QStringLiteral("重叠")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("同步目录出错")));
}

} // namespace
} // namespace syncspacetest
