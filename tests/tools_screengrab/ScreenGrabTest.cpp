// screengrab on a real X server (Xvfb, run by CTest through xvfb-run; the offscreen run skips):
// a screen that shows nothing is never written, a drawn window is, cut to its size, and
// --wait waits for a window that draws late.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QWidget>

namespace {

class ScreenGrab : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb" || std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X server (the Xvfb run)";
        if (QApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_tools_screengrab";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
        file_ = std::filesystem::temp_directory_path() / ("screengrab-test-" + std::to_string(::getpid()) + ".png");
        std::filesystem::remove(file_);
    }
    void TearDown() override { std::filesystem::remove(file_); }

    // Runs screengrab with the words and the file name, keeping this program's windows drawn
    // meanwhile; its exit code, its standard error in error_.
    int grab(const QStringList& words)
    {
        QProcess process;
        process.start(QM_SCREENGRAB, words + QStringList{QString::fromStdString(file_.string())});
        QElapsedTimer waited;
        waited.start();
        while (process.state() != QProcess::NotRunning && waited.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            process.waitForFinished(50);
        }
        error_ = process.readAllStandardError().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // A plain window of one colour at a known place.
    static QWidget* window()
    {
        auto* widget = new QWidget(nullptr, Qt::FramelessWindowHint);
        widget->setAttribute(Qt::WA_DeleteOnClose);
        widget->setAutoFillBackground(true);
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, QColor(200, 40, 40));
        widget->setPalette(palette);
        widget->setGeometry(120, 90, 230, 140);
        return widget;
    }

    std::filesystem::path file_;
    std::string error_;
};

} // namespace

TEST_F(ScreenGrab, AScreenThatShowsNothingIsNeverWritten)
{
    for (const QStringList& words : {QStringList{}, QStringList{"--trim"}, QStringList{"--trim", "--wait", "1"}}) {
        SCOPED_TRACE(words.join(' ').toStdString());
        EXPECT_EQ(grab(words), 1);
        EXPECT_NE(error_.find("the screen shows nothing"), std::string::npos) << error_;
        EXPECT_FALSE(std::filesystem::exists(file_));
    }
}

TEST_F(ScreenGrab, ADrawnWindowIsWrittenCutToItsSize)
{
    QWidget* shown = window();
    shown->show();
    EXPECT_EQ(grab({"--trim", "--wait", "20"}), 0) << error_;
    const QImage picture(QString::fromStdString(file_.string()));
    EXPECT_EQ(picture.size(), QSize(230, 140));
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(200, 40, 40));

    EXPECT_EQ(grab({}), 0) << error_; // the whole screen
    EXPECT_EQ(QImage(QString::fromStdString(file_.string())).size(), QSize(800, 600));
    shown->close();
}

TEST_F(ScreenGrab, WaitsForAWindowThatDrawsLate)
{
    QTimer::singleShot(1500, [] { window()->show(); });
    EXPECT_EQ(grab({"--trim", "--wait", "30"}), 0) << error_;
    EXPECT_EQ(QImage(QString::fromStdString(file_.string())).size(), QSize(230, 140));
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
}

// The check scripts/docs-pictures.sh and the demo make of a picture before they keep it.
TEST_F(ScreenGrab, CheckRefusesAPictureThatShowsNothing)
{
    const auto check = [this](std::string& out) {
        QProcess process;
        process.start(QM_SCREENGRAB, {"--check", QString::fromStdString(file_.string())});
        EXPECT_TRUE(process.waitForFinished(30000));
        out = process.readAllStandardOutput().toStdString();
        return process.exitCode();
    };
    std::string out;
    QImage black(300, 200, QImage::Format_RGB32);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(QString::fromStdString(file_.string()), "PNG"));
    EXPECT_EQ(check(out), 1);
    QImage drawn = black;
    drawn.setPixelColor(150, 100, QColor(200, 40, 40));
    ASSERT_TRUE(drawn.save(QString::fromStdString(file_.string()), "PNG"));
    EXPECT_EQ(check(out), 0);
    EXPECT_EQ(out, "300 200\n");
    std::filesystem::remove(file_);
    EXPECT_EQ(check(out), 1); // no picture at all
}

TEST_F(ScreenGrab, WrongCommandLines)
{
    for (const QStringList& words : {QStringList{"--wait"}, QStringList{"--wait", "x"}, QStringList{"--bad"},
                                     QStringList{"--check", "--trim", "a.png"}}) {
        QProcess process;
        process.start(QM_SCREENGRAB, words);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 2) << words.join(' ').toStdString();
    }
}
