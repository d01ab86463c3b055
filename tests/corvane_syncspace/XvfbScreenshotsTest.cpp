// The sync space window on a real X server (Xvfb 1920 x 1080, run by CTest through xvfb-run):
// its natural size, and a picture of every view, state and menu. Offscreen runs skip these.
#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "Corvane/src/ui/settings/SettingWindow.h"
#include "tests/corvane_syncspace/SyncSpaceFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace syncspacetest {
namespace {

class XvfbSyncSpace : public SyncSpaceTest {
protected:
    // The base SetUp runs first, so the fixture is complete even for a test that is then skipped.
    // GTEST_SKIP in SetUp skips the test body.
    void SetUp() override
    {
        SyncSpaceTest::SetUp();
        if (!qmtest::onXServer())
            GTEST_SKIP() << "needs an X server";
    }
    // Shows the picture of the window (or another widget) under that name; it must be drawn.
    void shoot(QWidget* widget, const char* name)
    {
        // Lets pending repaints and replies land before the widget is grabbed, so the picture is
        // not of a half-drawn state.
        settle(150);
        EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(widget, QString("syncspace_") + name))) << name;
    }
    void seed()
    {
        addSyncFolder("文档 Docs");
        addSyncFolder("相册 2024", true);
        addSyncFolder("项目 & <b>设计");
        ASSERT_TRUE(cloud->tree().add(user(), "/文档 Docs/季度报告.pdf", 0, "x"));
        ASSERT_TRUE(cloud->tree().add(user(), "/文档 Docs/报告素材", 1));
        // The limit is 10 × 1024³ bytes and 1536000 bytes are used, so the traffic line has both
        // figures to draw.
        ASSERT_TRUE(cloud->figures().setTraffic(user(), 10737418240LL, 1536000));
        const char* operations[] = {"ADD", "DELETE", "RENAME", "MOVE", "COVER", "RECYCLE", "add"};
        // Files (odd rows) are .docx files, folders have no suffix; a record's path is the item's
        // own, from which its icon comes.
        for (int i = 0; i < 7; ++i) {
            const std::string name = "记录 " + std::to_string(i) + (i % 2 ? ".docx" : "");
            // Odd rows are files (type 0) and even rows are folders (type 1). Row 0 has a
            // timestamp of its own, and rows 1 to 6 take month i.
            addHistory(name, "/文档 Docs/" + name, operations[i], i % 2 ? 0 : 1,
                       i == 0 ? "2031-01-01 10:00:00" : "2024-0" + std::to_string(i) + "-02 10:00:00");
        }
    }
};

TEST_F(XvfbSyncSpace, NaturalSizeAndEveryView)
{
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei UI"));
    makeWindow();
    window()->show();
    settle(200);
    // With nothing else forcing a size, the shown window opens at the same 854 × 701 as its
    // minimum size.
    EXPECT_EQ(window()->size(), QSize(854, 701));
    EXPECT_FALSE(window()->isMaximizedByFrame());
    shoot(window(), "empty");

    // The cloud is seeded only after the empty picture. The second makeWindow loads the seeded
    // folders, traffic and history.
    seed();
    makeWindow();
    window()->show();
    EXPECT_TRUE(waitFor([this] { return !window()->flowText().isEmpty() && form().tw_history->rowCount() == 7; }));
    shoot(window(), "folders");

    typeInto(form().le_searchSyncFile, "报告");
    EXPECT_TRUE(waitFor([this] { return form().tw_syncFolderSearch->rowCount() == 2; }));
    shoot(window(), "search_results");
    form().le_searchSyncFile->setText("无此文件");
    EXPECT_TRUE(waitFor([this] { return !form().widget_syncFolderNothing->isHidden(); }));
    shoot(window(), "search_none");
    form().le_searchSyncFile->clear();

    form().pb_history->click();
    EXPECT_TRUE(waitFor([this] { return form().tw_history->rowCount() == 7 && !form().tw_history->isHidden(); }));
    shoot(window(), "history");
    typeInto(form().le_historySearch, "记录 1");
    EXPECT_TRUE(waitFor([this] { return form().tw_historySearch->rowCount() == 1; }));
    shoot(window(), "history_search");
}

TEST_F(XvfbSyncSpace, EveryStateAndTheRowMenu)
{
    // The returned id is passed to onMoreClicked below to open the custom root's menu.
    const std::int64_t custom = startCustomRoot("C:\\Work\\自选");
    seed();
    makeWindow();
    window()->show();
    const struct {
        enumSyncStateType state;
        const char* text;
        const char* name;
    } states[] = {
        {SyncStateSyncing, "C:\\Users\\u\\Sync\\文档 Docs\\季度报告.pdf", "state_syncing"},
        {SyncStateFinished, "", "state_finished"},
        {SyncStatePaused, "C:\\Users\\u\\Sync\\文档 Docs\\季度报告.pdf", "state_paused"},
        {SyncStateError, "C:\\Users\\u\\Sync\\文档 Docs\\季度报告.pdf", "state_error"},
        {SyncStateComparing, "", "state_comparing"},
        {SyncStateIdle, "", "state_idle"},
    };
    for (const auto& row : states) {
        // Resets to NoTask before each state, so every row is drawn from the same starting state
        // and not layered on the previous one.
        window()->slotSyncStateChange(SyncStateNoTask, QString());
        window()->slotSyncStateChange(row.state, QString::fromUtf8(row.text));
        shoot(form().widgetBottom, row.name);
    }

    FileListWidget* list = form().lw_syncFolder;
    ASSERT_EQ(list->count(), 4);
    for (const bool locked : {false, true}) {
        // The driver runs the callback on the modal menu once it opens. Unlocked and locked
        // folders both give a 150 × 96 menu.
        qmtest::ModalDriver driver("", [this, locked](QWidget* menu) {
            shoot(menu, locked ? "menu_locked" : "menu");
            EXPECT_EQ(menu->size(), QSize(150, 96));
        });
        list->onMoreClicked(1, "/文档 Docs", locked);
        EXPECT_TRUE(driver.driven());
    }
    qmtest::ModalDriver driver("", [this](QWidget* menu) {
        shoot(menu, "menu_custom");
        // The custom root's menu is taller, 150 × 130, than the menu of an ordinary folder.
        EXPECT_EQ(menu->size(), QSize(150, 130));
    });
    list->onMoreClicked(custom, "/自选", false);
    EXPECT_TRUE(driver.driven());

    form().pb_openSettingWindow->click();
    QWidget* settings = window()->openSettingWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    settle(150);
    // As the user sees them: the settings panel over the sync space window.
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshotOfWindows({window(), settings}, "syncspace_with_settings")));
}

} // namespace
} // namespace syncspacetest
