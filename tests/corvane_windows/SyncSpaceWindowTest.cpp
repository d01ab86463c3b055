// The sync space window's state bar, traffic label, first requests and message window.
#include <gtest/gtest.h>

#include "Corvane/src/ui/SizeText.h"
#include "Corvane/src/ui/SyncSpaceWindow.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

class SyncSpaceWindowTest : public wstest::WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        // Resets the state bar after the base SetUp so each test starts from the no-task state.
        window()->slotSyncStateChange(SyncStateNoTask, QString());
    }
    static SyncSpaceWindow* window() { return SyncSpaceWindow::getInstance(); }
};

TEST_F(SyncSpaceWindowTest, StateBarFollowsItsFilter)
{
    const QString file = QStringLiteral("C:\\Users\\u\\Sync\\Docs\\a.txt");
    const struct {
        std::vector<std::pair<enumSyncStateType, QString>> sent;
        int state;
        QString text;    // empty: the bar shows only "nothing to do"
        QString detail;
    } cases[] = {
        {{{SyncStateSyncing, file}}, SyncStateSyncing, QStringLiteral("正在同步"), file},
        {{{SyncStateFinished, {}}}, SyncStateFinished, QStringLiteral("同步已完成"), {}},
        {{{SyncStateComparing, {}}}, SyncStateComparing, QStringLiteral("同步信息比对中，请耐心等待。"), {}},
        {{{SyncStateIdle, {}}}, SyncStateIdle, {}, {}},
        // Paused stays until a 0, whatever comes, even a second pause.
        {{{SyncStatePaused, file}, {SyncStateSyncing, {}}, {SyncStateError, {}}, {SyncStatePaused, QStringLiteral("x")}},
         SyncStatePaused, QStringLiteral("同步已暂停"), file},
        {{{SyncStatePaused, file}, {SyncStateNoTask, {}}}, SyncStateNoTask, {}, {}},
        // An error shows the file name and is not covered by "finished".
        {{{SyncStateError, file}, {SyncStateFinished, {}}}, SyncStateError, QStringLiteral("同步异常"),
         QStringLiteral("a.txt")},
        {{{SyncStateError, file}, {SyncStateSyncing, file}}, SyncStateSyncing, QStringLiteral("正在同步"), file},
        {{{SyncStateError, {}}}, SyncStateError, QStringLiteral("同步异常"), {}},
    };
    for (const auto& row : cases) {
        // Each row starts again from no task, so a pause left by one row cannot carry into the
        // next.
        window()->slotSyncStateChange(SyncStateNoTask, QString());
        for (const auto& sent : row.sent)
            window()->slotSyncStateChange(sent.first, sent.second);
        EXPECT_EQ(window()->syncStateValue(), row.state);
        // text and detail are checked only when the row expects text; for example, an error for
        // the file followed by "finished" stays an error and shows only "a.txt", while a later
        // syncing replaces it and shows the full path.
        EXPECT_EQ(window()->showsNothingToDo(), row.text.isEmpty());
        if (!row.text.isEmpty()) {
            EXPECT_EQ(window()->stateText(), row.text);
            EXPECT_EQ(window()->stateDetail(), row.detail);
        }
    }
}

TEST_F(SyncSpaceWindowTest, TrafficTexts)
{
    const struct {
        qint64 bytes;
        const char* text;
    } sizes[] = {{0, "0B"},           {-5, "-5B"},           {1023, "1023B"},          {1024, "1.00KB"},
                 {1536, "1.50KB"},    {1048575, "1024.00KB"}, {1048576, "1.00MB"},      {1000000000, "953.67MB"},
                 {5368709120, "5.00GB"}};
    // The unit steps at 1024 and 1048576; 1048575 / 1024 = 1023.999, which rounds to "1024.00KB"
    // at two decimals, and 1000000000 / 1048576 = 953.67 gives "953.67MB".
    for (const auto& row : sizes)
        EXPECT_EQ(qm::sizeText(row.bytes), QString(row.text)) << row.bytes;

    const struct {
        nlohmann::json message;
        QString label;
    } flows[] = {
        {{{"data", {{"total", -1}, {"useTraffic", 1536}}}}, QStringLiteral("同步流量   1.50KB/无限制")},
        {{{"data", {{"total", 0}, {"useTraffic", 12}}}}, QStringLiteral("同步流量   12B/")},
        {{{"data", {{"total", -5}, {"useTraffic", 12}}}}, QStringLiteral("同步流量   12B/")},
        {{{"data", {{"total", 1073741824}, {"useTraffic", 1048575}}}}, QStringLiteral("同步流量   1024.00KB/1.00GB")},
        {{{"data", {{"total", "many"}}}}, QStringLiteral("同步流量   0B/")},  // numbers missing count as 0
        {{{"operationType", "FLOW"}}, QStringLiteral("同步流量   0B/")},
    };
    // A total of -1 shows the unlimited text, a total of 0 or below shows nothing after the slash,
    // and 1073741824 shows "1.00GB"; a non-numeric or missing value counts as 0.
    for (const auto& row : flows) {
        window()->slotBroadcastFlow(row.message);
        EXPECT_EQ(window()->flowText(), row.label) << row.message.dump();
    }
}

TEST_F(SyncSpaceWindowTest, ConstructionAsksForItsFirstData)
{
    // Destroying the window first means getInstance builds a new one whose constructor sends the
    // three requests.
    SyncSpaceWindow::destroyInstance();
    SyncSpaceWindow* fresh = SyncSpaceWindow::getInstance();
    // The window's requests travel on the main thread's loop.
    for (const char* path : {qm::localcloud::kFolderListPath, qm::localcloud::kTrafficPath, qm::localcloud::kHistoryPath})
        EXPECT_TRUE(waitFor([&] { return cloud->waitForRequests(path, 1, std::chrono::milliseconds(0)); })) << path;
    // The traffic reply reaches the label.
    EXPECT_TRUE(waitFor([fresh] { return fresh->flowText().startsWith(QStringLiteral("同步流量   ")); }));
    // The new window starts idle even though SetUp reset the old instance to no task.
    EXPECT_EQ(fresh->syncStateValue(), SyncStateIdle);
    EXPECT_TRUE(fresh->showsNothingToDo());
}

TEST_F(SyncSpaceWindowTest, MessageBoxIsModalAndOwnedByTheWindow)
{
    QString shownText;
    // The driver is given the name "pb_ok" and a callback that gathers the text of every label in
    // the box.
    qmtest::ModalDriver driver("pb_ok", [&](QWidget* box) {
        for (QLabel* label : box->findChildren<QLabel*>())
            shownText += label->text();
    });
    // The call blocks until the box is closed, so the driver has to act from inside the box's
    // loop.
    window()->onShowMessageBox(QStringLiteral("同步目录出错"), QStringLiteral("重叠"));
    EXPECT_TRUE(driver.driven()) << "returns only once the box was closed";
    EXPECT_TRUE(shownText.contains(QStringLiteral("重叠")));
    EXPECT_TRUE(shownText.contains(QStringLiteral("同步目录出错")));
}

} // namespace
