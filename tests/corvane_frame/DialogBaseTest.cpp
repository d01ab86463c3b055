/*
 * Checks DialogBase, the frameless modal base: how its form is built, its title drag zone, that
 * double-click does nothing, the result codes of its modal runs and how its fade animation is
 * released. A modal run is ended either by a qmtest::ModalDriver given a button name or by a
 * zero-delay timer posted before the run starts. Native window calls are read back through
 * qmtest::shellEvents.
 */
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/DialogBase.h"
#include "MouseDrive.h"
#include "tests/support/QtTestBed.h"

namespace {

class Dialog : public qmtest::QtMachineTest {};

TEST_F(Dialog, BuiltAsTheFormSays)
{
    DialogBase dialog;
    EXPECT_EQ(dialog.objectName(), "DialogBase");
    EXPECT_EQ(dialog.size(), QSize(616, 414));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    auto* title = dialog.findChild<QWidget*>("widgetTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->minimumHeight(), 30);
    EXPECT_EQ(title->maximumHeight(), 30);
    EXPECT_EQ(title->layout()->contentsMargins(), QMargins(24, 3, 24, 3));
    // Unlike MainWindowBase, the dialog has no badge and no verticalWidget. Its title row is
    // widgetTitle.
    EXPECT_EQ(dialog.findChild<QWidget*>("widgetBackupIcon"), nullptr);
    EXPECT_EQ(dialog.findChild<QWidget*>("verticalWidget"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>("lbFlow")->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    EXPECT_TRUE(dialog.findChild<QWidget*>("pbMaximize")->isHidden());
    EXPECT_EQ(dialog.findChild<QWidget*>("pbClose")->size(), QSize(20, 20));
    EXPECT_EQ(dialog.findChild<QWidget*>("lineTop")->styleSheet(), "border: none;border-bottom: 1px solid #EDEFF3;");
    // shadowSize adds 40 to each dimension, so 641 x 317 becomes 681 x 357.
    EXPECT_EQ(DialogBase::shadowSize(641, 317), QSize(681, 357));
}

TEST_F(Dialog, DragZone)
{
    DialogBase dialog;
    // The zone includes its last row: row 30 drags and row 31 does not. After setTitleHeight(44)
    // the zone reaches 64, the title height plus 20, and widgetTitle is capped at 44.
    EXPECT_EQ(dialog.dragZoneHeight(), 30);
    EXPECT_TRUE(framedrive::dragMoves(&dialog, 30));
    EXPECT_FALSE(framedrive::dragMoves(&dialog, 31));
    dialog.setTitleHeight(44);
    EXPECT_EQ(dialog.findChild<QWidget*>("widgetTitle")->maximumHeight(), 44);
    EXPECT_TRUE(framedrive::dragMoves(&dialog, 64));
    EXPECT_FALSE(framedrive::dragMoves(&dialog, 65));
}

TEST_F(Dialog, DoubleClickDoesNothing)
{
    DialogBase dialog;
    dialog.setGeometry(30, 40, 616, 414);
    dialog.show();
    // Even inside the drag zone, at y 10, a double-click neither maximises the dialog nor changes
    // its geometry.
    framedrive::doubleClick(&dialog, 10);
    EXPECT_FALSE(dialog.isMaximized());
    EXPECT_EQ(dialog.geometry(), QRect(30, 40, 616, 414));
}

TEST_F(Dialog, RunResults)
{
    {
        DialogBase dialog;
        // The zero-delay accept fires only once execWithFadeIn's event loop is running, so the run
        // returns 1.
        QTimer::singleShot(0, &dialog, &QDialog::accept);
        qmtest::ModalDriver watchdog("noSuchButton", 3000); // fails the test only if the run hangs
        EXPECT_EQ(dialog.execWithFadeIn(), 1);
    }
    {
        DialogBase dialog;
        qmtest::ModalDriver driver("pbClose");
        EXPECT_EQ(dialog.execWithFadeIn(), 0);
        EXPECT_TRUE(driver.driven());
        EXPECT_FALSE(dialog.isVisible());
    }
    {
        DialogBase dialog;
        qmtest::ModalDriver driver("pbClose");
        // showToFront also returns the run's result, 0 after pbClose, but it creates no fade.
        EXPECT_EQ(dialog.showToFront(), 0);
        EXPECT_EQ(dialog.fadeAnimation(), nullptr); // no fade without the fade-in run
    }
}

TEST_F(Dialog, MinimisedDialogRunsNormal)
{
    DialogBase dialog;
    // A dialog shown minimised runs in normal state. The run makes two SetWindowPos calls, the
    // same count MainWindowBase::showToFront makes when raising.
    dialog.showMinimized();
    bool minimisedDuringRun = true;
    qmtest::ModalDriver driver("pbClose", [&](QWidget* shown) { minimisedDuringRun = shown->isMinimized(); });
    EXPECT_EQ(dialog.execWithFadeIn(), 0);
    EXPECT_TRUE(driver.driven());
    EXPECT_FALSE(minimisedDuringRun);
    EXPECT_EQ(qmtest::shellEvents("SetWindowPos").size(), 2u);
}

TEST_F(Dialog, FadeIsReleasedThroughTheEventLoop)
{
    QPointer<QPropertyAnimation> fade;
    {
        DialogBase dialog;
        QTimer::singleShot(0, &dialog, &QDialog::reject);
        EXPECT_EQ(dialog.execWithFadeIn(), 0);
        // The fade pointer is read after the run has ended and is checked as 300 ms with an in-out
        // quadratic curve. It then outlives the dialog's destructor until deferred deletions run.
        fade = dialog.fadeAnimation();
        ASSERT_FALSE(fade.isNull());
        EXPECT_EQ(fade->duration(), 300);
        EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::InOutQuad);
    }
    EXPECT_FALSE(fade.isNull()); // handed to deferred deletion
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fade.isNull());
}

} // namespace
