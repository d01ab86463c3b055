/*
 * Checks MainWindowBase, the frameless top-level frame with a shadowed content panel. It covers
 * how the form is built, the close-button styles, the title drag zone and dragging out of the
 * maximised state, maximise and restore drawn by the frame itself, fitting to a screen at a device
 * ratio, fade-in replacement, raising to the front and centring over an owner. Mouse input goes
 * through the framedrive helpers, and native window calls are read back from qmtest::shellEvents.
 * The frame keeps its own maximised flag apart from Qt's. It syncs pbMaximize on double-click, on
 * show and when a drag leaves the maximised state, but not on a DPI change.
 */
#include <QAbstractAnimation>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/FrameLook.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"
#include "MouseDrive.h"
#include "tests/support/QtTestBed.h"

namespace {

class WindowBase : public qmtest::QtMachineTest {};

template <typename T = QWidget>
T* child(QWidget* window, const char* name)
{
    // Looks up a named child of type T. When none matches, it records a non-fatal failure that
    // carries the name, and the lookup result is returned either way.
    T* found = window->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST_F(WindowBase, BuiltAsTheFormSays)
{
    MainWindowBase window;
    EXPECT_EQ(window.objectName(), "MainWindowBase");
    EXPECT_EQ(window.size(), QSize(616, 414));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(child<QFrame>(&window, "lineTop")->styleSheet(), "border: none;border-bottom: 1px solid #EDEFF3;");
    QWidget* content = child(&window, "widgetContent");
    EXPECT_EQ(content->styleSheet(), "#widgetContent{background-color:#FFFFFF; border-radius: 5px;}");
    // The drop shadow sits on widgetContent, not on the window itself.
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(content->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->color(), QColor(0, 0, 0, 100));
    EXPECT_EQ(shadow->offset(), QPointF(2, 2));
    EXPECT_EQ(shadow->blurRadius(), 20);
    // Here verticalWidget is the title row. It starts with a maximum height of 31, and
    // setTitleHeight later sets that maximum (see DragZone).
    EXPECT_EQ(child(&window, "verticalWidget")->maximumHeight(), 31);
    EXPECT_EQ(child<QLabel>(&window, "lb_backup")->text(), "非备份盘");

    struct Button {
        const char* name;
        const char* tip;
        bool hidden;
    };
    // Minimise and maximise start hidden and close is shown. All three use the pointing-hand
    // cursor.
    for (const Button& b : {Button{"pbMinimize", "最小化", true}, Button{"pbMaximize", "最大化", true},
                            Button{"pbClose", "关闭", false}}) {
        auto* button = child<QPushButton>(&window, b.name);
        EXPECT_EQ(button->toolTip(), b.tip);
        EXPECT_EQ(button->isHidden(), b.hidden) << b.name;
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
    EXPECT_TRUE(child<QPushButton>(&window, "pbMaximize")->isCheckable());
    EXPECT_TRUE(child(&window, "lbLogo")->isHidden());
    EXPECT_TRUE(child(&window, "widgetBackupIcon")->isHidden());
    EXPECT_EQ(child(&window, "pbClose")->size(), QSize(20, 20));
    EXPECT_TRUE(child(&window, "pbClose")->styleSheet().contains(":/png/close.png"));
    // shadowSize adds 20 on each side, so 814 x 661 gives 854 x 701, the size
    // ShowMaximisesWhatDoesNotFit opens.
    EXPECT_EQ(MainWindowBase::shadowSize(814, 661), QSize(854, 701));
}

TEST_F(WindowBase, CloseButtonStyles)
{
    MainWindowBase window;
    // false switches all three buttons to the white icon set and makes close 24 x 24. true brings
    // close back to 20 x 20.
    window.setCloseButtonStyle(false);
    EXPECT_EQ(child(&window, "pbClose")->size(), QSize(24, 24));
    EXPECT_TRUE(child(&window, "pbClose")->styleSheet().contains(":/png/white_close_hover.png"));
    EXPECT_TRUE(child(&window, "pbMaximize")->styleSheet().contains(":/png/white_restore.png"));
    EXPECT_TRUE(child(&window, "pbMinimize")->styleSheet().contains(":/png/white_min.png"));
    window.setCloseButtonStyle(true);
    EXPECT_EQ(child(&window, "pbClose")->size(), QSize(20, 20));
}

TEST_F(WindowBase, DragZone)
{
    struct Case {
        const char* setup;
        int titleHeight;   // -1: not set
        int wholeWindow;   // -1: not set; else the height the window has at the call
        int resizedTo;     // 0: not resized afterwards
        int y;
        bool drags;
    };
    // The cases show the rule: a row drags when y is at most the zone height. The default zone is
    // 30, and setTitleHeight(40) gives 60, the title plus 20. setWholeWindowDraggable(true) fixes
    // the zone at the window's height at that call (414), so after growing to 464, row 415 is left
    // out. setWholeWindowDraggable(false) gives a zone of 0, where only row 0 drags.
    const Case cases[] = {
        {"default zone, at its height", -1, -1, 0, 30, true},
        {"default zone, one below", -1, -1, 0, 31, false},
        {"title 40 gives 60", 40, -1, 0, 60, true},
        {"title 40, one below", 40, -1, 0, 61, false},
        {"whole window at 414, resized to 464", -1, 414, 464, 414, true},
        {"whole window at 414, resized to 464, below", -1, 414, 464, 415, false},
        {"zone 0: top row", -1, 0, 0, 0, true},
        {"zone 0: second row", -1, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        // Each case builds a fresh window, so no setting carries over from the case before.
        MainWindowBase window;
        if (c.titleHeight >= 0) {
            window.setTitleHeight(c.titleHeight);
            EXPECT_EQ(child(&window, "verticalWidget")->maximumHeight(), c.titleHeight);
        }
        if (c.wholeWindow > 0) {
            window.resize(616, c.wholeWindow);
            window.setWholeWindowDraggable(true);
        } else if (c.wholeWindow == 0) {
            window.setWholeWindowDraggable(false);
        }
        if (c.resizedTo > 0)
            window.resize(616, c.resizedTo);
        EXPECT_EQ(framedrive::dragMoves(&window, c.y), c.drags) << c.setup;
    }
}

TEST_F(WindowBase, MovesAndReleasesWithoutPressDoNothing)
{
    MainWindowBase window;
    window.move(100, 100);
    // A move without a left press, a release without a press, then another move: the position must
    // stay at 100, 100, since only a left press inside the zone starts a drag.
    framedrive::send(&window, QEvent::MouseMove, {10, 10}, {140, 150}, Qt::NoButton, Qt::LeftButton);
    framedrive::send(&window, QEvent::MouseButtonRelease, {10, 10}, {140, 150}, Qt::LeftButton, Qt::NoButton);
    framedrive::send(&window, QEvent::MouseMove, {10, 10}, {160, 170}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
    // A right-button press in the zone starts nothing either.
    framedrive::send(&window, QEvent::MouseButtonPress, {10, 10}, {110, 110}, Qt::RightButton, Qt::RightButton);
    framedrive::send(&window, QEvent::MouseMove, {10, 10}, {160, 170}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

TEST_F(WindowBase, MaximiseToAvailableAndRestoreExactly)
{
    MainWindowBase window;
    window.setGeometry(30, 40, 616, 414);
    const QRect normal = window.geometry();
    // The frame maximises by geometry alone: it takes the available area grown by 20 per side, the
    // same margin shadowSize adds. It keeps the earlier geometry, so restore returns to it
    // exactly.
    window.onMaxAndRestore(true);
    EXPECT_TRUE(window.isMaximizedByFrame());
    EXPECT_EQ(window.geometry(), window.screen()->availableGeometry().adjusted(-20, -20, 20, 20));
    EXPECT_FALSE(window.isMaximized()); // never the platform's maximised state
    window.onMaxAndRestore(false);
    EXPECT_FALSE(window.isMaximizedByFrame());
    EXPECT_EQ(window.geometry(), normal);
}

TEST_F(WindowBase, DoubleClickTogglesAndSyncsTheButton)
{
    MainWindowBase window;
    window.setGeometry(30, 40, 616, 414);
    auto* maximize = child<QPushButton>(&window, "pbMaximize");
    // y 31 is one row below the default zone of 30, so nothing happens. Each double-click inside
    // the zone toggles the state and sets the button's checked state to match, and restoring
    // brings back 30, 40, 616 x 414.
    framedrive::doubleClick(&window, 31); // below the zone: nothing
    EXPECT_FALSE(window.isMaximizedByFrame());
    framedrive::doubleClick(&window, 30);
    EXPECT_TRUE(window.isMaximizedByFrame());
    EXPECT_TRUE(maximize->isChecked());
    framedrive::doubleClick(&window, 10);
    EXPECT_FALSE(window.isMaximizedByFrame());
    EXPECT_FALSE(maximize->isChecked());
    EXPECT_EQ(window.geometry(), QRect(30, 40, 616, 414));
}

// The first move of a drag leaves the maximised state: normal size, not moved, and the grab
// point keeps its proportional place (offset x scaled by normal width / current width).
TEST_F(WindowBase, DragOutOfMaximised)
{
    MainWindowBase window;
    window.setGeometry(50, 60, 500, 414);
    window.onMaxAndRestore(true);
    const QRect maximised = window.geometry();
    // The button is checked by hand so the test can see the drag uncheck it.
    child<QPushButton>(&window, "pbMaximize")->setChecked(true);
    const QPoint local(maximised.width() / 2, 10);
    const QPoint global = maximised.topLeft() + local;
    framedrive::send(&window, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
    // The press records the grab point as an offset from the window's top-left.
    ASSERT_EQ(window.dragOffset().x(), local.x());
    framedrive::send(&window, QEvent::MouseMove, local, global + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(window.isMaximizedByFrame());
    EXPECT_FALSE(child<QPushButton>(&window, "pbMaximize")->isChecked());
    EXPECT_EQ(window.size(), QSize(500, 414));
    EXPECT_EQ(window.pos(), maximised.topLeft());
    // For example, if the maximised width were 840, a grab at x 420 would become 420 * 500 / 840 =
    // 250, so the pointer stays at the middle of the restored window.
    EXPECT_EQ(window.dragOffset().x(), local.x() * 500 / maximised.width());
    // The second move is an ordinary drag: the new position is the global pointer minus the
    // rescaled offset.
    framedrive::send(&window, QEvent::MouseMove, local, global + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(window.pos(), global + QPoint(5, 5) - window.dragOffset());
}

TEST(FitTest, ScaledSizeAgainstScreen)
{
    struct Case {
        QSize window;
        qreal ratio;
        QSize screen;
        bool fits;
    };
    // The cases show the rule: the window size times the ratio may equal the screen's width but
    // must be lower than its height. 616 x 414 at 1.5 is 924 x 621, and 503 x 232 at 1.25 is about
    // 629 x 290.
    const Case cases[] = {
        {{616, 414}, 1.5, {924, 622}, true},   // compared as 924 x 621
        {{616, 414}, 1.5, {924, 621}, false},  // as high as the screen
        {{616, 414}, 1.5, {923, 700}, false},  // wider
        {{1040, 740}, 1.0, {1280, 720}, false},
        {{1280, 700}, 1.0, {1280, 720}, true}, // exactly screen-wide and lower
        {{1281, 700}, 1.0, {1280, 720}, false},
        {{503, 232}, 1.25, {1536, 864}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::frame::fitsScreen(c.window, c.ratio, c.screen), c.fits)
            << c.window.width() << "x" << c.window.height() << " @" << c.ratio;
}

// Offscreen has one 800 x 600 screen.
TEST_F(WindowBase, ShowMaximisesWhatDoesNotFit)
{
    // 854 x 701 exceeds the 800 x 600 screen, so show() maximises it and checks the button. 800 x
    // 560 matches the width and stays under the height, so it shows normally.
    MainWindowBase big;
    big.resize(854, 701);
    big.show();
    EXPECT_TRUE(big.isMaximizedByFrame());
    EXPECT_TRUE(child<QPushButton>(&big, "pbMaximize")->isChecked());
    MainWindowBase small;
    small.resize(800, 560);
    small.show();
    EXPECT_FALSE(small.isMaximizedByFrame());
}

TEST_F(WindowBase, DpiChangeRefitsWithoutTouchingTheButton)
{
    MainWindowBase window;
    window.resize(616, 414);
    // The slot is called by name, as a DPI change would call it. At 616 x 414 the window stays
    // normal and at 900 x 500 it is maximised, yet unlike show() the button stays unchecked.
    QMetaObject::invokeMethod(&window, "slotLogicalDotsPerInchChanged", Q_ARG(double, 144.0));
    EXPECT_FALSE(window.isMaximizedByFrame());
    window.resize(900, 500);
    QMetaObject::invokeMethod(&window, "slotLogicalDotsPerInchChanged", Q_ARG(double, 144.0));
    EXPECT_TRUE(window.isMaximizedByFrame());
    EXPECT_FALSE(child<QPushButton>(&window, "pbMaximize")->isChecked());
}

TEST_F(WindowBase, CloseHidesAndReShowKeepsState)
{
    MainWindowBase window;
    window.setGeometry(40, 50, 616, 414);
    window.show();
    window.onMaxAndRestore(true);
    const QRect maximised = window.geometry();
    // The close button hides the window rather than destroying it. showToFront brings it back
    // still maximised at the same geometry, and restore still returns to the geometry saved before
    // maximising.
    child<QPushButton>(&window, "pbClose")->click();
    EXPECT_FALSE(window.isVisible());
    window.showToFront();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMaximizedByFrame());
    EXPECT_EQ(window.geometry(), maximised);
    window.onMaxAndRestore(false);
    EXPECT_EQ(window.geometry(), QRect(40, 50, 616, 414));
}

TEST_F(WindowBase, FadeInReplacesThePreviousFade)
{
    MainWindowBase window;
    window.showWithFadeIn();
    // The fade has no parent and animates the window's opacity from 0 to 1 over 300 ms. A second
    // showWithFadeIn destroys the first fade at once (the QPointer is null with no event
    // processing) and starts a new one.
    QPointer<QPropertyAnimation> first = window.fadeAnimation();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->propertyName(), "windowOpacity");
    EXPECT_EQ(first->targetObject(), &window);
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(first->duration(), 300);
    EXPECT_EQ(first->startValue().toDouble(), 0.0);
    EXPECT_EQ(first->endValue().toDouble(), 1.0);
    EXPECT_EQ(first->easingCurve().type(), QEasingCurve::InOutQuad);
    EXPECT_EQ(first->state(), QAbstractAnimation::Running);
    window.showWithFadeIn();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.fadeAnimation()->state(), QAbstractAnimation::Running);
}

TEST_F(WindowBase, ShowToFrontFromMinimised)
{
    MainWindowBase window;
    window.showMinimized();
    window.showToFront();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    const auto moves = qmtest::shellEvents("SetWindowPos");
    // Raising from minimised shows the window and makes exactly two native position calls on its
    // handle.
    ASSERT_EQ(moves.size(), 2u);
    const auto handle = static_cast<long long>(window.winId());
    const unsigned flags = 0x0001u | 0x0002u | 0x0040u; // no move, no size, show
    EXPECT_EQ(moves[0]["window"], handle);
    EXPECT_EQ(moves[0]["insertAfter"], -1); // top-most
    EXPECT_EQ(moves[0]["flags"], flags);
    EXPECT_EQ(moves[1]["window"], handle);
    EXPECT_EQ(moves[1]["insertAfter"], -2); // then no longer top-most
    EXPECT_EQ(moves[1]["flags"], flags);
}

TEST_F(WindowBase, MoveToCenter)
{
    QWidget owner;
    owner.setGeometry(100, 100, 1001, 800);
    MainWindowBase window;
    window.move(7, 8);
    // A null owner leaves the position untouched at 7, 8.
    window.moveToCenter(nullptr);
    EXPECT_EQ(window.pos(), QPoint(7, 8));
    window.moveToCenter(&owner);
    // Worked example: (1001 - 616) / 2 = 192 and (800 - 414) / 2 = 193, so the window lands at
    // 292, 293.
    EXPECT_EQ(window.pos(), QPoint(100 + (1001 - 616) / 2, 100 + (800 - 414) / 2));
    owner.setGeometry(0, 0, 300, 200); // smaller than the window: halves truncate towards zero
    window.moveToCenter(&owner);
    // (300 - 616) / 2 = -158 and (200 - 414) / 2 = -107, so the window may start left of and above
    // the owner's origin.
    EXPECT_EQ(window.pos(), QPoint((300 - 616) / 2, (200 - 414) / 2));
}

} // namespace
