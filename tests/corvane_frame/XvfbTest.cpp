// The windows on a real X server (Xvfb, run by CTest through xvfb-run): real sizes, the fit
// test against a real screen, and screenshots. Offscreen runs skip these.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "Corvane/src/ui/frame/DialogBase.h"
#include "Corvane/src/ui/frame/FrameLook.h"
#include "Corvane/src/ui/frame/MainWindowBase.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "MouseDrive.h"
#include "tests/support/QtTestBed.h"

namespace {

class Xvfb : public qmtest::QtMachineTest {
protected:
    // The base set-up runs first so the fixture is ready even when the test is then skipped
    // without an X server.
    void SetUp() override
    {
        QtMachineTest::SetUp();
        if (!qmtest::onXServer())
            GTEST_SKIP() << "needs an X server";
    }
    // Compares the whole geometry string set for the run, for example 1920x1080x24.
    static bool screenIs(const char* geometry) { return qEnvironmentVariable("QM_XVFB_SCREEN") == geometry; }
    // Without QT_SCALE_FACTOR the scale is taken as 1.0, which the screen and fit tests compare
    // against.
    static qreal scale() { return qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0; }
    // Several rounds of event processing let queued show, resize and paint events run before sizes
    // are read or screenshots taken.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

TEST_F(Xvfb, ScreenshotsOfTheBasesAndMessageTypes)
{
    // Screenshots are only taken at one screen size and scale, so the saved pictures stay
    // comparable.
    if (!screenIs("1920x1080x24") || scale() != 1.0)
        GTEST_SKIP() << "screenshots are taken on the large screen";
    // Both font families must include CJK characters, or the Chinese titles and texts in the
    // screenshots would not draw.
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei"));
    EXPECT_TRUE(qmtest::fontHasCjk("Microsoft YaHei UI"));

    MainWindowBase window;
    window.setTitle("同步空间");
    window.show();
    settle();
    // 616 x 414 is the base window's size when nothing resizes it.
    EXPECT_EQ(window.size(), QSize(616, 414));
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(&window, "window_base")));

    DialogBase dialog;
    dialog.setTitle("提示");
    dialog.show();
    settle();
    EXPECT_TRUE(qmtest::looksDrawn(qmtest::saveScreenshot(&dialog, "dialog_base")));

    // The same per-type sizes as the table in MessageWindowTest, now measured on a real X server.
    const QSize sizes[] = {{503, 232}, {518, 244}, {350, 208}, {350, 208}};
    // Each type with a text the program shows in it (the stop-sync question is type 1).
    const char* const texts[] = {"开启同步空间失败。", "确定停用同步空间功能吗？", "停用同步空间成功。", "停止同步失败，请重试"};
    for (int type = 0; type < 4; ++type) {
        MessageWindow message;
        QImage shot;
        QSize shown;
        qmtest::ModalDriver driver("pb_ok", [&](QWidget* w) {
            // Events are processed inside the run before measuring, so the window has been laid
            // out and painted when captured.
            settle();
            shown = w->size();
            shot = qmtest::saveScreenshot(w, QString("message_type%1").arg(type));
        });
        message.showMessage(type, QString::fromUtf8(texts[type]), "提示");
        EXPECT_TRUE(driver.driven());
        EXPECT_EQ(shown, sizes[type]) << type;
        EXPECT_TRUE(qmtest::looksDrawn(shot)) << type;
    }
}

// On the 1920 x 1080 screen the maximised window is 1960 wide.
TEST_F(Xvfb, DragOutOfMaximisedAtFullWidth)
{
    if (!screenIs("1920x1080x24") || scale() != 1.0)
        GTEST_SKIP() << "needs the large screen";
    MainWindowBase window;
    window.setGeometry(100, 100, 856, 600);
    window.show();
    settle();
    window.onMaxAndRestore(true);
    settle();
    ASSERT_EQ(window.width(), 1960);
    const QPoint topLeft = window.pos();
    const QPoint local(960, 10);
    const QPoint global = topLeft + local;
    framedrive::send(&window, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
    // A small move with the left button held, starting from maximised, restores the window to 856
    // x 600.
    framedrive::send(&window, QEvent::MouseMove, local, global + QPoint(3, 3), Qt::NoButton, Qt::LeftButton);
    // 419 matches 960 x 856 / 1960, about 419.3: the press keeps the same share of the restored
    // width.
    EXPECT_EQ(window.dragOffset().x(), 419);
    EXPECT_EQ(window.size(), QSize(856, 600));
    // Restoring on this move changes the size but leaves the top-left corner where it was.
    EXPECT_EQ(window.pos(), topLeft);
}

// The fit test against the real screen, at ratio 1 and under QT_SCALE_FACTOR 1.5.
TEST_F(Xvfb, ShowMaximisesWhatDoesNotFitTheScreen)
{
    if (!screenIs("1280x720x24"))
        GTEST_SKIP() << "needs the 1280 x 720 screen";
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Under a scale factor, the screen's device pixel ratio must equal it for the fit cases to
    // mean what they test.
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), scale());
    struct Case {
        QSize window;
        bool maximised;
    };
    const std::vector<Case> cases = scale() == 1.0
        ? std::vector<Case>{{{1040, 740}, true}, {{1280, 700}, false}, {{1280, 720}, true}}
        : std::vector<Case>{{{616, 414}, true}, {{560, 300}, false}};
    for (const Case& c : cases) {
        MainWindowBase window;
        window.resize(c.window);
        window.show();
        settle();
        EXPECT_EQ(window.isMaximizedByFrame(), c.maximised) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(window.findChild<QPushButton*>("pbMaximize")->isChecked(), c.maximised);
        if (c.maximised) {
            // A maximised window extends 20 beyond each edge of the screen's available area.
            EXPECT_EQ(window.geometry(), screen->availableGeometry().adjusted(-20, -20, 20, 20));
        }
    }
}

} // namespace
