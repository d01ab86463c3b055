// What the pipe and the workers make the windows show, through the signal station.
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "tests/corvane_station/StationFixture.h"

namespace stationtest {
namespace {

class StationWindowsTest : public StationTest {
protected:
    // The window singletons outlive each test, so every test starts from the no-task state with
    // both windows hidden.
    void SetUp() override
    {
        StationTest::SetUp();
        window()->slotSyncStateChange(SyncStateNoTask, QString());
        window()->hide();
        IntroduceWindow::getInstance()->hide();
    }
    static SyncSpaceWindow* window() { return SyncSpaceWindow::getInstance(); }
};

TEST_F(StationWindowsTest, ShowWindowShowsTheSyncWindowWithARootElseThePopup)
{
    PipeClient client;
    // showWindow produces no reply lines. Because SetUp registered a root, the sync window opens
    // and the popup does not.
    ASSERT_TRUE(client.ask(L"showWindow").empty());
    EXPECT_TRUE(waitFor([] { return window()->isVisible(); }));
    EXPECT_FALSE(IntroduceWindow::getInstance()->isVisible());
    window()->hide();

    // Removing the whole sync root manager key also removes the root SetUp registered, so the next
    // request takes the popup branch.
    ASSERT_TRUE(deleteRegTree(HKEY_LOCAL_MACHINE, kSyncRootManagerKey));
    ASSERT_TRUE(client.ask(L"showWindow").empty());
    EXPECT_TRUE(waitFor([] { return IntroduceWindow::getInstance()->isVisible(); }));
    EXPECT_TRUE(IntroduceWindow::getInstance()->okButton()->isVisible());
    // The expected minimum is whatever shadowSize makes of 528 by 424, not the bare size.
    EXPECT_EQ(IntroduceWindow::getInstance()->minimumSize(), MainWindowBase::shadowSize(528, 424));
    EXPECT_FALSE(window()->isVisible());

    // The first-use dialog destroys the popup; the next request makes a new one.
    IntroduceWindow::destroyInstance();
    ASSERT_TRUE(client.ask(L"showWindow").empty());
    EXPECT_TRUE(waitFor([] {
        bool shown = false;
        // shown stays false unless the callback runs with a popup, so the wait ends only once a
        // new popup exists and is visible.
        IntroduceWindow::withExistingInstance([&](IntroduceWindow& popup) { shown = popup.isVisible(); });
        return shown;
    }));
}

TEST_F(StationWindowsTest, StatesFromOtherThreadsArriveQueued)
{
    const QString file = QStringLiteral("C:\\Users\\u\\Sync\\Docs\\报告.txt");
    // The signal is emitted on a thread other than the window's. Joining first ensures the
    // emission is over before the check that nothing has been drawn yet.
    std::thread worker([&] { emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateSyncing, file); });
    worker.join();
    EXPECT_TRUE(window()->showsNothingToDo()) << "nothing drawn before the main thread's loop runs";
    EXPECT_TRUE(waitFor([] { return window()->syncStateValue() == SyncStateSyncing; }));
    EXPECT_EQ(window()->stateText(), QStringLiteral("正在同步"));
    EXPECT_EQ(window()->stateDetail(), file);

    PipeClient client;
    // startSyncCompare moves the window to the comparing state. stopSyncCompare returns it to
    // idle, which shows the nothing-to-do view again.
    ASSERT_TRUE(client.ask(L"startSyncCompare").empty());
    EXPECT_TRUE(waitFor([] { return window()->syncStateValue() == SyncStateComparing; }));
    EXPECT_EQ(window()->stateText(), QStringLiteral("同步信息比对中，请耐心等待。"));
    ASSERT_TRUE(client.ask(L"stopSyncCompare").empty());
    EXPECT_TRUE(waitFor([] { return window()->syncStateValue() == SyncStateIdle; }));
    EXPECT_TRUE(window()->showsNothingToDo());
}

TEST_F(StationWindowsTest, FlowMessagesFromTheChannelThreadShowTheTraffic)
{
    std::thread channel([] {
        // The signal is emitted off the main thread. useTraffic 1536 is shown as 1536 / 1024 =
        // 1.50 KB, and total -1 is shown as the unlimited text.
        emit window()->signalBroadcastFlow(
            nlohmann::json{{"operationType", "FLOW"}, {"data", {{"total", -1}, {"useTraffic", 1536}}}});
    });
    channel.join();
    EXPECT_TRUE(waitFor([] { return window()->flowText() == QStringLiteral("同步流量   1.50KB/无限制"); }))
        << window()->flowText().toStdString();
}

} // namespace
} // namespace stationtest
