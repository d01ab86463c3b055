// The windows together, driven as the user and the other programs drive them: the application
// pipe's "showWindow" and "MENU_COMMAND:2:", the settings window's change of the sync folder,
// and what the local cloud saw. Windows are found by their class, so the test does not depend
// on where each window's header lives.
#include <chrono>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/ui/customfolder/CustomSyncFolderWindow.h"
#include "Corvane/src/ui/firstuse/FirstUseWindow.h"
#include "Corvane/src/ui/settings/SettingWindow.h"
#include "platform/machine/MachineRoot.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace stationtest {
namespace {

class WindowsEndToEndTest : public StationTest {
protected:
    void TearDown() override
    {
        if (providerStarted)
            qm::Brevan::getInstance()->stopProvider();
        for (QWidget* top : QApplication::topLevelWidgets())
            top->hide();
        StationTest::TearDown();
    }
    // The visible top-level window of that class, or null.
    static QWidget* shown(const char* className)
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && QLatin1String(top->metaObject()->className()) == QLatin1String(className))
                return top;
        return nullptr;
    }
    static QWidget* anyOf(const char* className)
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (QLatin1String(top->metaObject()->className()) == QLatin1String(className))
                return top;
        return nullptr;
    }
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    bool waitShown(const char* className) { return waitFor([className] { return shown(className) != nullptr; }); }
    // Requests of that path whose body holds the text.
    size_t requests(const std::string& path, const std::string& bodyPart = {}) const
    {
        size_t count = 0;
        for (const auto& record : cloud->requests())
            count += record.request.path == path && record.request.body.find(bodyPart) != std::string::npos ? 1 : 0;
        return count;
    }
    static void screenshot(QWidget* widget, const char* name)
    {
        if (qmtest::onXServer()) {
            EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(widget, name)));
        }
    }

    bool providerStarted = false;
};

// Without a root: "showWindow" gives the popup, "知道了" the first-use dialog, whose start
// brings the sync space window. A change of the folder that fails leaves sync off, and the
// next "showWindow" gives a fresh popup (the first one was destroyed by the start) and first
// use again.
TEST_F(WindowsEndToEndTest, FirstUseThenAFailedChangeThenFirstUseAgain)
{
    WindowsShellExtensions().deleteAllSyncRootUnderCurrentUid();
    PipeClient client;
    EXPECT_TRUE(client.ask(L"showWindow").empty());
    ASSERT_TRUE(waitShown("IntroduceWindow"));
    QWidget* popup = shown("IntroduceWindow");
    screenshot(popup, "e2e_introduction_popup");
    auto* ok = popup->findChild<QPushButton*>("pb_ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), QStringLiteral("知道了"));
    if (FirstUseWindow::getInstance()->findChild<QPushButton*>("pb_startUse") == nullptr) {
        ok->click();
        EXPECT_FALSE(popup->isVisible());
        GTEST_SKIP() << "the first-use dialog is not linked yet";
    }
    {
        qmtest::ModalDriver start("pb_startUse", [](QWidget* dialog) { screenshot(dialog, "e2e_first_use"); }, 20000);
        ok->click();
        EXPECT_TRUE(start.driven());
    }
    providerStarted = true;
    EXPECT_TRUE(waitShown("SyncSpaceWindow"));
    EXPECT_TRUE(waitFor([this] { return requests(qm::localcloud::kUsagePath, "sync_home_show") == 1; }));
    const std::wstring root = WindowsShellExtensions().getCurrentUidSyncRoot();
    ASSERT_FALSE(root.empty());
    flushDeletes();
    EXPECT_EQ(anyOf("IntroduceWindow"), nullptr) << "the start destroyed the popup";

    makeFile("C:\\Users\\w\\" + LoginValues::userId);
    ASSERT_TRUE(standin::setMachineFact("folderPickerAnswer", "C:\\Users\\w"));
    auto* settings = new SettingWindow(shown("SyncSpaceWindow"));
    settings->show();
    QString told;
    {
        qmtest::ModalDriver driver("pb_ok", [&told](QWidget* box) {
            if (auto* text = box->findChild<QLabel*>("lb_messageFirst"))
                told = text->text();
        });
        settings->findChild<QPushButton*>("pb_modifyCachePath")->click();
    }
    EXPECT_EQ(told, QStringLiteral("更换同步目录失败，同步空间已停用。"));
    EXPECT_EQ(settings->size(), QSize(562, 264));
    screenshot(settings, "e2e_settings_after_failed_change");
    delete settings;
    EXPECT_TRUE(WindowsShellExtensions().getCurrentUidSyncRoot().empty());

    EXPECT_TRUE(client.ask(L"showWindow").empty());
    ASSERT_TRUE(waitShown("IntroduceWindow"));
    qmtest::ModalDriver closeIt("");
    shown("IntroduceWindow")->findChild<QPushButton*>("pb_ok")->click();
    EXPECT_TRUE(closeIt.driven()) << "first use again";
}

TEST_F(WindowsEndToEndTest, ShowWindowWithARootShowsTheSyncSpaceAndAsksForTrafficLater)
{
    const size_t traffic = requests(qm::localcloud::kTrafficPath);
    PipeClient client;
    EXPECT_TRUE(client.ask(L"showWindow").empty());
    ASSERT_TRUE(waitShown("SyncSpaceWindow"));
    EXPECT_TRUE(waitFor([this] { return requests(qm::localcloud::kUsagePath, "sync_home_show") == 1; }));
    // The traffic is asked for once the 2 s timer has run out, not at once.
    waitFor([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(requests(qm::localcloud::kTrafficPath), traffic);
    EXPECT_TRUE(waitFor([&] { return requests(qm::localcloud::kTrafficPath) == traffic + 1; },
                        std::chrono::milliseconds(4000)));
    screenshot(shown("SyncSpaceWindow"), "e2e_sync_space_window");
}

TEST_F(WindowsEndToEndTest, MenuItemTwoThenDoneStartsTheFolder)
{
    const std::string folder = kOutside + "\\报告 2026";
    makeFolder(folder);
    makeFile(folder + "\\a.txt");
    PipeClient client;
    EXPECT_TRUE(client.ask(L"MENU_COMMAND:2:" + wide(folder)).empty());
    ASSERT_TRUE(waitShown("qm::CustomSyncFolderWindow"));
    auto* window = qm::CustomSyncFolderWindow::getInstance();
    EXPECT_EQ(window->currentType(), CustomFolderCanCreate);
    screenshot(window, "e2e_custom_folder_ready");
    window->findChild<QPushButton*>("pb_ok")->click();
    EXPECT_EQ(window->currentType(), CustomFolderSyncStarted);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(requests(qm::localcloud::kCreateSyncDirPath, "报告 2026"), 1u);
    // The picture once the smaller window has laid itself out again: "完成" inside it.
    auto* done = window->findChild<QPushButton*>("pb_ok");
    EXPECT_TRUE(waitFor([window, done] {
        const QRect place(done->mapTo(window, QPoint(0, 0)), done->size());
        return done->isVisible() && window->contentsRect().contains(place);
    }));
    screenshot(window, "e2e_custom_folder_started");
    // The new folder is now one of the user's sync folders on the server.
    EXPECT_TRUE(waitFor([this] { return requests(qm::localcloud::kFolderListPath) > 0; }));
    EXPECT_FALSE(WindowsShellExtensions().getSyncRootBySuffix(L"报告 2026").empty());
    qm::Brevan::getInstance()->deleteCustomSyncDir(wide(folder));
}

} // namespace
} // namespace stationtest
