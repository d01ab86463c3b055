// The windows of the first start on a real X server (Xvfb, through xvfb-run): their sizes there
// and their screenshots (firstuse_*.png). Offscreen runs skip these.
#include <QApplication>
#include <gtest/gtest.h>

#include "Corvane/src/ui/firstuse/ClashTipWindow.h"
#include "Corvane/src/ui/firstuse/ExitWindow.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "Corvane/src/ui/frame/NonBackupTipsWidget.h"
#include "tests/corvane_firstuse/FirstUseFixture.h"
#include "tests/support/QtTestBed.h"

namespace firstusetest {
namespace {

class FirstUseScreenshots : public FirstUseTest {
protected:
    void SetUp() override
    {
        // The base set-up runs before the skip check, so the fixture's state is built the same way
        // whether the test runs or is skipped.
        FirstUseTest::SetUp();
        if (!qmtest::onXServer())
            GTEST_SKIP() << "needs an X server";
    }
    static void settle()
    {
        // Twenty passes of the event loop give queued layout and paint events a chance to run
        // before a picture is taken. The count is fixed; the loop does not wait on any condition.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    }
    // A modal dialog's picture, taken once its fade-in has ended.
    static void shootModal(DialogBase* dialog, const char* closeWith, const QString& name, QSize size)
    {
        // The callback runs while the dialog is modal. It jumps the fade to its last frame so the
        // window is fully opaque, then checks the size and saves the picture; the driver then ends
        // the run using closeWith.
        qmtest::ModalDriver shoot(closeWith, [&](QWidget* shown) {
            if (dialog->fadeAnimation() != nullptr)
                dialog->fadeAnimation()->setCurrentTime(dialog->fadeAnimation()->duration());
            settle();
            EXPECT_EQ(shown->size(), size);
            EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(shown, name)));
        });
        // execWithFadeIn blocks until the driver has ended the run, and driven() confirms the
        // callback fired.
        dialog->execWithFadeIn();
        EXPECT_TRUE(shoot.driven());
    }
};

TEST_F(FirstUseScreenshots, PopupTipConflictExitAndFirstUse)
{
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei"));
    IntroduceWindow* introduction = IntroduceWindow::getInstance();
    introduction->slotShowPopup();
    // The popup's fade is jumped to its end before the shot, so the 568 x 464 form is captured at
    // full opacity.
    introduction->fadeAnimation()->setCurrentTime(introduction->fadeAnimation()->duration());
    settle();
    EXPECT_EQ(introduction->size(), QSize(568, 464));
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(introduction, "firstuse_popup")));
    introduction->hide();

    MainWindowBase host;
    host.setTitle(QStringLiteral("同步空间"));
    host.move(200, 100);
    host.show();
    auto* badge = host.findChild<NonBackupTipsWidget*>("widgetBackupIcon");
    badge->show();
    settle();
    QEvent enter(QEvent::Enter);
    // Hovering the host's badge reopens the same window in its 568 x 408 tip form, placed below
    // the badge.
    QApplication::sendEvent(badge, &enter);
    introduction->fadeAnimation()->setCurrentTime(introduction->fadeAnimation()->duration());
    settle();
    EXPECT_EQ(introduction->size(), QSize(568, 408));
    EXPECT_EQ(introduction->pos(), badge->mapToGlobal(QPoint(0, badge->height())));
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(introduction, "firstuse_tip")));
    introduction->hide();
    host.hide();

    // The clash window is created with dialog() as its parent and the exit window lives on the
    // stack. The fixture's own dialog is shot last, at 684 x 491.
    auto* clash = new ClashTipWindow(dialog());
    clash->setCachePath(QStringLiteral("C:\\Users\\me\\OmbrixBrevan\\100001"));
    shootModal(clash, "pb_back", "firstuse_conflict", QSize(510, 302));
    ExitWindow exitWindow(dialog());
    shootModal(&exitWindow, "pbClose", "firstuse_exit", QSize(408, 416));
    shootModal(dialog(), "", "firstuse_dialog", QSize(684, 491));
}

} // namespace
} // namespace firstusetest
