// The program's message boxes.
#include <atomic>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/common/MessageBoxPresenter.h"
#include "platform/win32.h"
#include "tests/support/QtTestBed.h"

namespace {

class DialogWindowsTest : public qmtest::QtMachineTest {};

}

// Headless boxes are recorded as shell events and answered with their default; once a presenter is
// installed, boxes are shown on the GUI thread and are not recorded.
TEST_F(DialogWindowsTest, MessageBoxesShowOnTheGuiThreadOnceAPresenterIsInstalled)
{
    // Headless: recorded and answered with the default button.
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", MB_YESNO), IDYES);
    ASSERT_EQ(qmtest::shellEvents("MessageBox").size(), 1u);

    qm::installMessageBoxPresenter();
    const struct {
        UINT style;
        QMessageBox::StandardButton pressed;  // NoButton: the box is closed
        int answer;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
        {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Ok, IDOK},
        {MB_OKCANCEL, QMessageBox::NoButton, IDCANCEL},
        {MB_OK | MB_ICONERROR, QMessageBox::Ok, IDOK},
    };
    for (const auto& row : cases) {
        QString shown;
        int answer = 0;
        std::atomic<bool> done{false};
        std::thread caller([&] {  // a blocking queued call from another thread
            // Blocks this thread until the box on the main thread is answered; done is set only
            // after that.
            answer = MessageBoxW(nullptr, L"启动同步失败", L"设置错误", row.style);
            done = true;
        });
        // The box runs its own loop on the main thread: a timer inside that loop presses for the user.
        QTimer presser;
        // Fires every 20 ms inside the box's own loop; the check on shown makes it act on only the
        // first box it sees in each row, and closing the box yields IDCANCEL.
        QObject::connect(&presser, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !shown.isEmpty())
                return;
            shown = box->text() + "|" + box->windowTitle();
            if (row.pressed != QMessageBox::NoButton)
                box->button(row.pressed)->click();
            else
                box->close();
        });
        presser.start(20);
        QElapsedTimer timer;
        timer.start();
        // The main thread pumps events for up to 10 s so the queued call can reach it and show the
        // box.
        while (!done && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        caller.join();
        EXPECT_EQ(answer, row.answer) << row.style;
        EXPECT_EQ(shown, QStringLiteral("启动同步失败|设置错误"));
    }
    // Clears the presenter; the count stays at the single headless event because the four shown
    // boxes were never recorded.
    standin::setMessageBoxPresenter({});
    EXPECT_EQ(qmtest::shellEvents("MessageBox").size(), 1u) << "shown boxes are not recorded";
}
