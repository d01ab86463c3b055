/*
 * Exercises MessageWindow::showMessage for its four numbered types, plus an out-of-range one, and
 * checks how each type is laid out, what result() reports and where the window appears.
 * showMessage runs modally and blocks. Each test therefore arms a qmtest::ModalDriver first,
 * naming the button to press and, optionally, a callback that reads the window while it is still
 * up. After the call returns, the tests check result() and that the window is hidden. look() and
 * part() read child widgets by object name, so these names must match the window's form.
 */
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/MessageWindow.h"
#include "tests/support/QtTestBed.h"

namespace {

class Message : public qmtest::QtMachineTest {};

template <typename T = QWidget>
T* part(QWidget* window, const char* name)
{
    // findChild searches all descendants and returns nullptr when no child has the name. A renamed
    // widget on the form therefore yields a null pointer, which callers dereference at once.
    return window->findChild<T*>(name);
}

// What a type looks like while it waits.
struct Seen {
    QSize size;
    QSize minimum;
    bool iconFirst = false;
    QSize iconFirstSize;
    QString iconFirstStyle;
    bool secondRow = false;
    bool cancel = false;
    QString ok;
    QSize okSize;
    QString message;
    QString title;
};

// Must be called while the modal run is up. After the driver presses a button the window is
// hidden, so visibility and sizes read afterwards would not show the waiting state.
Seen look(QWidget* w)
{
    Seen s;
    s.size = w->size();
    s.minimum = w->minimumSize();
    s.iconFirst = part(w, "lb_iconFirst")->isVisible();
    s.iconFirstSize = part(w, "lb_iconFirst")->size();
    s.iconFirstStyle = part(w, "lb_iconFirst")->styleSheet();
    s.secondRow = part(w, "widgetMessageSecond")->isVisible();
    s.cancel = part(w, "pb_cancel")->isVisible();
    s.ok = part<QPushButton>(w, "pb_ok")->text();
    s.okSize = part(w, "pb_ok")->size();
    s.message = part<QLabel>(w, "lb_messageFirst")->text();
    s.title = w->windowTitle();
    return s;
}

TEST_F(Message, TypesLayOutAsTheirTable)
{
    struct Case {
        int type;
        QSize size;
        bool iconFirst;
        QSize iconSize;
        const char* iconStyle;
        bool asks;
        const char* ok;
    };
    // Type 1 is the only row that asks: it alone shows the second row and the cancel button. Types
    // 2 and 3 share the 350 x 208 size and differ only in icon size and picture.
    const Case cases[] = {
        {0, {503, 232}, false, {}, "", false, "确定"},
        {1, {518, 244}, false, {}, "", true, "确定停用"},
        {2, {350, 208}, true, {18, 18}, "border-image: url(:/png/stop_sync_succeed.png);", false, "确定"},
        {3, {350, 208}, true, {20, 20}, "border-image: url(:/png/statusIcon.png);", false, "确定"},
    };
    for (const Case& c : cases) {
        MessageWindow window;
        Seen seen;
        // seen is captured by reference and is filled in during showMessage, so it is only
        // meaningful after that call returns.
        qmtest::ModalDriver driver("pb_ok", [&](QWidget* w) { seen = look(w); });
        window.showMessage(c.type, "消息", "标题");
        // A fatal assert here leaves the test before the remaining checks compare a
        // default-constructed Seen.
        ASSERT_TRUE(driver.driven()) << c.type;
        EXPECT_EQ(driver.target(), &window);
        EXPECT_EQ(seen.size, c.size) << c.type;
        // Minimum size equal to size means each type is shown at a fixed size rather than a
        // preferred one.
        EXPECT_EQ(seen.minimum, c.size) << c.type;
        EXPECT_EQ(seen.iconFirst, c.iconFirst) << c.type;
        // Icon size and style are only compared for types that show the icon; a hidden label's
        // geometry is not part of the table.
        if (c.iconFirst) {
            EXPECT_EQ(seen.iconFirstSize, c.iconSize) << c.type;
            EXPECT_EQ(seen.iconFirstStyle, c.iconStyle) << c.type;
        }
        EXPECT_EQ(seen.secondRow, c.asks) << c.type;
        EXPECT_EQ(seen.cancel, c.asks) << c.type;
        EXPECT_EQ(seen.ok, c.ok) << c.type;
        EXPECT_EQ(seen.message, "消息");
        EXPECT_EQ(seen.title, "标题");
        // Pressing pb_ok is the one exit that makes result() true.
        EXPECT_TRUE(window.result());
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(Message, ConfirmationRow)
{
    MessageWindow window;
    QSize okSize;
    QString warning;
    QSize warningIcon;
    qmtest::ModalDriver driver("pb_cancel", [&](QWidget* w) {
        okSize = part(w, "pb_ok")->size();
        warning = part<QLabel>(w, "lb_messageSecond")->text();
        warningIcon = part(w, "lb_iconSecond")->size();
    });
    window.showMessage(1, "停止同步？", "提示");
    EXPECT_EQ(okSize, QSize(104, 32));
    EXPECT_EQ(warning, "停用同步后，本台电脑文件的操作将不再进行同步");
    EXPECT_EQ(warningIcon, QSize(24, 24));
    EXPECT_EQ(part(&window, "pb_cancel")->size(), QSize(76, 32));
    EXPECT_FALSE(window.result());
}

TEST_F(Message, EveryWayOutButOkIsACancel)
{
    EXPECT_FALSE(MessageWindow().result()); // before any run
    struct Case {
        const char* how;
        QString button; // empty: the window is closed by the system
    };
    for (const Case& c : {Case{"title-bar close", "pbClose"}, Case{"cancel button", "pb_cancel"},
                          Case{"system close", ""}}) {
        MessageWindow window;
        qmtest::ModalDriver driver(c.button);
        window.showMessage(1, "m", "t");
        EXPECT_TRUE(driver.driven()) << c.how;
        EXPECT_FALSE(window.result()) << c.how;
        EXPECT_FALSE(window.isVisible()) << c.how;
    }
}

TEST_F(Message, ToolWindowWithTallTitle)
{
    MessageWindow window;
    // Qt::Tool includes the Qt::Window bit, so a bare & test would also pass for an ordinary
    // window. Comparing the masked value with Qt::Tool requires every bit of Tool.
    EXPECT_TRUE((window.windowFlags() & Qt::Tool) == Qt::Tool);
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(part(&window, "verticalWidget")->maximumHeight(), 40);
    // The drag zone, 60, is taller than the 40-pixel title widget, so presses just below the title
    // still drag the window.
    EXPECT_EQ(window.dragZoneHeight(), 60);
    EXPECT_EQ(window.parent(), nullptr);
}

TEST_F(Message, CentredOnTheOwnerOrLeftInPlace)
{
    QWidget owner;
    owner.setGeometry(10, 20, 780, 560);
    MessageWindow centred(&owner);
    EXPECT_EQ(centred.parent(), nullptr); // the owner is not the Qt parent
    QPoint at;
    {
        qmtest::ModalDriver driver("pb_ok", [&](QWidget* w) { at = w->pos(); });
        centred.showMessage(0, "m", "t");
    }
    // Integer division: (780 - 503) / 2 = 138 and (560 - 232) / 2 = 164, so the window is expected
    // at (148, 184).
    EXPECT_EQ(at, QPoint(10 + (780 - 503) / 2, 20 + (560 - 232) / 2));

    MessageWindow loose;
    loose.move(33, 44);
    qmtest::ModalDriver driver("pb_ok", [&](QWidget* w) { at = w->pos(); });
    loose.showMessage(0, "m", "t");
    // With no owner, the position set by move before the run is kept.
    EXPECT_EQ(at, QPoint(33, 44));
}

// Server texts reach the box: shown as plain text, never as markup, whatever their length.
TEST_F(Message, HostileTexts)
{
    // 10000 copies of a single character, far longer than the label's width.
    const QString longText(10000, QChar(0x540C));
    struct Case {
        int type;
        QString message;
    };
    // Type 9 is outside the table, yet it is still expected to show, keep plain text and return
    // true on OK.
    for (const Case& c : {Case{0, "<img src=x>"}, Case{0, "<b>bold</b> &amp; <a href='x'>link</a>"},
                          Case{3, longText}, Case{9, "unknown type"}}) {
        MessageWindow window;
        QString shown;
        // Starts at AutoText so that the PlainText check can only pass if the label's format was
        // set.
        Qt::TextFormat format = Qt::AutoText;
        qmtest::ModalDriver driver("pb_ok", [&](QWidget* w) {
            shown = part<QLabel>(w, "lb_messageFirst")->text();
            format = part<QLabel>(w, "lb_messageFirst")->textFormat();
        });
        // The same text is used for the title as well, so both parameters receive the same texts.
        window.showMessage(c.type, c.message, c.message);
        EXPECT_TRUE(driver.driven());
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_TRUE(window.result());
    }
}

} // namespace
