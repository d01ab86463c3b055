// The introduction window: its two forms, its OK, the badge's hover and its end after a start.
#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "Corvane/src/ui/frame/NonBackupTipsWidget.h"
#include "tests/corvane_firstuse/FirstUseFixture.h"
#include "tests/corvane_frame/MouseDrive.h"
#include "tests/support/QtTestBed.h"

namespace firstusetest {
namespace {

using IntroduceWindowTest = FirstUseTest;

// The introduction windows on screen.
int introductionWindows()
{
    // Only top-level widgets that cast to IntroduceWindow and are visible add one. A hidden
    // instance adds nothing, so a count of 1 after several shows means the one window was reused.
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        count += qobject_cast<IntroduceWindow*>(top) != nullptr && top->isVisible() ? 1 : 0;
    return count;
}

TEST_F(IntroduceWindowTest, TipHasNoButtonThePopupHasOneAndEachShowFadesInAfresh)
{
    IntroduceWindow* window = IntroduceWindow::getInstance();
    // showTips gives the tip form: the OK button is hidden and the size is fixed at 568 x 408,
    // with the minimum size equal to it.
    window->showTips();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->okButton()->isVisible());
    EXPECT_EQ(window->size(), QSize(568, 408));
    EXPECT_EQ(window->minimumSize(), QSize(568, 408));
    // Two popup shows in a row must each switch to the 568 x 464 form with OK and have a running
    // fade. So a second show restarts the fade rather than finding the first one finished.
    for (int show = 0; show < 2; ++show) {
        window->slotShowPopup();
        EXPECT_TRUE(window->okButton()->isVisible());
        EXPECT_EQ(window->size(), QSize(568, 464));
        EXPECT_EQ(window->minimumSize(), QSize(568, 464));
        ASSERT_NE(window->fadeAnimation(), nullptr);
        EXPECT_EQ(window->fadeAnimation()->state(), QAbstractAnimation::Running);
    }
    // After both forms and both shows, getInstance still returns the first pointer.
    EXPECT_EQ(IntroduceWindow::getInstance(), window);
    EXPECT_EQ(introductionWindows(), 1);
    EXPECT_EQ(window->findChild<QLabel*>("lb_diff")->text(), QStringLiteral("同步盘和备份盘的区别是什么？"));
    EXPECT_EQ(window->findChild<QLabel*>("lb_scene")->text(), QStringLiteral("同步盘和备份盘的使用场景是什么?"));
    EXPECT_EQ(window->findChild<QLabel*>("lb_scenebackup2")->text(), QStringLiteral("如：企业数据备份、个人重要文件存档等。"));
}

TEST_F(IntroduceWindowTest, TheDragZoneEndsAtTheHeightTheWindowHadWhenBuilt)
{
    IntroduceWindow* window = IntroduceWindow::getInstance();
    window->slotShowPopup();
    // The zone stays at 414, the height before the popup grew to 464. y 400 lies inside it, while
    // y 430 is among rows 415 to 464, which no longer drag.
    EXPECT_EQ(window->dragZoneHeight(), 414);
    EXPECT_TRUE(framedrive::dragMoves(window, 400));
    EXPECT_FALSE(framedrive::dragMoves(window, 430)) << "the popup's bottom 50 pixels do not drag";
}

TEST_F(IntroduceWindowTest, OkClosesThenOpensTheFirstUseDialogAndASystemCloseOpensNothing)
{
    IntroduceWindow* window = IntroduceWindow::getInstance();
    int next = 0;
    // next counts emissions of signalsShowFirstWindow.
    QObject::connect(window, &IntroduceWindow::signalsShowFirstWindow, [&next] { ++next; });
    window->slotShowPopup();
    // close() hides the window but emits nothing, so next stays 0.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(next, 0);

    window->slotShowPopup();
    bool introductionOpen = true;
    // The callback runs while the first-use dialog is modal. It checks that the dialog shown is
    // the fixture's and records whether the introduction was still visible at that moment.
    qmtest::ModalDriver leave("", [&](QWidget* shown) {
        EXPECT_EQ(shown, dialog());
        introductionOpen = window->isVisible();
    });
    // OK hides the introduction and then emits the signal that runs the fixture's dialog. driven()
    // is already true when click() returns, so that run happens within the click.
    window->okButton()->click();
    EXPECT_TRUE(leave.driven());
    EXPECT_FALSE(introductionOpen) << "closed before the first-use dialog runs";
    EXPECT_EQ(next, 1);
}

TEST_F(IntroduceWindowTest, HoveringTheBadgeShowsTheTipBelowItAndLeavingHidesIt)
{
    MainWindowBase host;
    host.move(300, 200);
    host.show();
    auto* badge = host.findChild<NonBackupTipsWidget*>("widgetBackupIcon");
    ASSERT_NE(badge, nullptr);
    badge->show();
    // Plain Enter and Leave events are sent straight to the badge, so no real pointer is needed.
    QEvent enter(QEvent::Enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(badge, &enter);
    IntroduceWindow* window = IntroduceWindow::getInstance();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->okButton()->isVisible());
    // The tip opens with its top-left at the badge's bottom-left corner, in global coordinates.
    EXPECT_EQ(window->pos(), badge->mapToGlobal(QPoint(0, badge->height())));
    QApplication::sendEvent(badge, &leave);
    EXPECT_FALSE(window->isVisible());

    // A second badge under another object name is ignored. Its Enter does not show the window, and
    // its Leave does not hide a window shown by hand.
    NonBackupTipsWidget other(&host);
    other.setObjectName("widgetOther");
    QApplication::sendEvent(&other, &enter);
    EXPECT_FALSE(window->isVisible());
    window->show();
    QApplication::sendEvent(&other, &leave);
    EXPECT_TRUE(window->isVisible());
}

// The first start destroys the window from inside its own OK: it lives until that returned.
TEST_F(IntroduceWindowTest, DestroyedFromItsOwnSlotItDiesAfterwardsAndTheNextHoverBuildsAnother)
{
    QPointer<IntroduceWindow> old = IntroduceWindow::getInstance();
    // Dropping the fixture dialog's connection keeps OK from running the first-use dialog, so only
    // the lambda below reacts.
    QObject::disconnect(old, &IntroduceWindow::signalsShowFirstWindow, dialog(), nullptr);
    bool aliveInSlot = false;
    // destroyInstance is called from inside the signal that OK emits. The QPointer is still set
    // inside the lambda, which shows that the deletion is deferred.
    QObject::connect(old, &IntroduceWindow::signalsShowFirstWindow, [&] {
        IntroduceWindow::destroyInstance();
        aliveInSlot = !old.isNull();
    });
    old->slotShowPopup();
    old->okButton()->click();
    EXPECT_TRUE(aliveInSlot);
    // Running the deferred deletions is what finally destroys the old window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    MainWindowBase host;
    host.show();
    auto* badge = host.findChild<NonBackupTipsWidget*>("widgetBackupIcon");
    badge->show();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(badge, &enter);
    // Hovering the new host's badge makes getInstance build a new window, and the count of 1 shows
    // the old one is no longer on screen.
    IntroduceWindow* fresh = IntroduceWindow::getInstance();
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_EQ(introductionWindows(), 1);
}

} // namespace
} // namespace firstusetest
