/*
 * Checks the hover badge on its own. The fixture swaps the badge's introduction hook for three
 * recorders, so enter, leave and the show timer's slot turn into recorded calls and no real
 * introduction window is needed. Each test sends its events straight to a badge and then reads the
 * recorded points and counts.
 */
#include <QApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/MainWindowBase.h"
#include "Corvane/src/ui/frame/NonBackupTipsWidget.h"
#include "tests/support/QtTestBed.h"

namespace {

// Records what the badge asks of the introduction window.
class Badge : public qmtest::QtMachineTest {
protected:
    void SetUp() override
    {
        QtMachineTest::SetUp();
        // The three callbacks record the point each show asks for, each hide and each
        // bring-to-front. They capture this, so TearDown must clear the hook before the fixture
        // goes away.
        NonBackupTipsWidget::setIntroductionHook({[this](const QPoint& at) { shownAt.push_back(at); },
                                                  [this] { ++hidden; }, [this] { ++fronted; }});
    }
    void TearDown() override
    {
        NonBackupTipsWidget::setIntroductionHook({});
        QtMachineTest::TearDown();
    }

    static void enter(QWidget* widget)
    {
        // An enter event with the position (1, 1) in all three coordinate forms is enough to
        // trigger the badge.
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    std::vector<QPoint> shownAt;
    int hidden = 0;
    int fronted = 0;
};

TEST_F(Badge, HoverShowsTheTipAtTheBadgesBottomLeft)
{
    MainWindowBase window;
    window.move(200, 150);
    auto* badge = window.findChild<NonBackupTipsWidget*>("widgetBackupIcon");
    ASSERT_NE(badge, nullptr);
    badge->show();
    window.show();
    enter(badge);
    ASSERT_EQ(shownAt.size(), 1u);
    EXPECT_EQ(shownAt[0], badge->mapToGlobal(QPoint(0, badge->height())));
    leave(badge);
    EXPECT_EQ(hidden, 1);
    // Entering and leaving never start the 200 ms timer; its slot brings the window to front.
    EXPECT_FALSE(badge->showTimer().isActive());
    EXPECT_TRUE(badge->showTimer().isSingleShot());
    EXPECT_EQ(badge->showTimer().interval(), 200);
    // The slot is invoked by name through the meta-object, as the timer's timeout would call it,
    // and it only asks for bring-to-front.
    QMetaObject::invokeMethod(badge, "slotShowTimer");
    EXPECT_EQ(fronted, 1);
}

TEST_F(Badge, AnotherObjectNameIgnoresHover)
{
    NonBackupTipsWidget other;
    // Only a badge named widgetBackupIcon reacts to hover, so this one records neither a show nor
    // a hide.
    other.setObjectName("somethingElse");
    enter(&other);
    leave(&other);
    EXPECT_TRUE(shownAt.empty());
    EXPECT_EQ(hidden, 0);
}

TEST_F(Badge, WithoutHookNothingHappens)
{
    // With an empty hook, enter, leave and a direct slot call must all do nothing. The recorders
    // were removed, so they stay empty.
    NonBackupTipsWidget::setIntroductionHook({});
    NonBackupTipsWidget badge;
    badge.setObjectName("widgetBackupIcon");
    enter(&badge);
    leave(&badge);
    badge.slotShowTimer();
    EXPECT_TRUE(shownAt.empty());
}

} // namespace
