// The custom sync folder window and the program's message boxes.
#include <atomic>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include "Corvane/src/ui/CustomSyncFolderWindow.h"
#include "Corvane/src/ui/common/MessageBoxPresenter.h"
#include "platform/win32.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/support/QtTestBed.h"

namespace {

using qm::CustomSyncFolderWindow;

class DialogWindowsTest : public qmtest::QtMachineTest {};

TEST_F(DialogWindowsTest, CustomFolderWindowLaysOutEachType)
{
    const std::string folder = "C:\\Work\\Projekt";
    itemfiles::makeFolder(folder);
    const QString path = QString::fromStdString(folder);
    const struct {
        customFolderWindowType type;
        QString message;
        QString status;
        QString heading;
        QSize content;
    } cases[] = {
        {CustomFolderCanCreate, {}, QStringLiteral("同步准备就绪"), QStringLiteral("创建同步文件夹"), {460, 290}},
        {CustomFolderExistsOnServer, {}, QStringLiteral("您已有一个名为“Projekt”的同步文件夹"),
         QStringLiteral("创建同步文件夹"), {460, 290}},
        {CustomFolderRefused, QStringLiteral("最多20个"), QStringLiteral("最多20个"), QStringLiteral("创建同步文件夹"),
         {460, 290}},
        {CustomFolderUnderBackup, QStringLiteral("server text"),
         QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试"),
         QStringLiteral("创建同步文件夹"), {460, 290}},
        {CustomFolderSyncStarted, {}, QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试"),
         QStringLiteral("文件夹已开始同步"), {460, 200}},  // the status row is hidden, its text left
    };
    CustomSyncFolderWindow* window = CustomSyncFolderWindow::getInstance();
    for (const auto& row : cases) {
        window->onShowCustomFolderWindow(path, row.type, row.message);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->currentType(), row.type);
        EXPECT_EQ(window->currentPath(), folder);
        EXPECT_EQ(window->pathText(), path);
        EXPECT_TRUE(window->pathIsReadOnly());
        EXPECT_EQ(window->statusText(), row.status) << row.type;
        EXPECT_EQ(window->headingText(), row.heading);
        EXPECT_EQ(window->size(), MainWindowBase::shadowSize(row.content.width(), row.content.height()));
    }
    // A folder of 250 MiB or more asks whether to go on.
    const std::string big = folder + "\\big.bin";
    itemfiles::writePlain(big);
    std::filesystem::resize_file(itemfiles::linuxOf(big), 262144000);
    window->onShowCustomFolderWindow(path, CustomFolderCanCreate);
    EXPECT_EQ(window->statusText(), QStringLiteral("该文件有超过250MB的内容，同步它将花费较长时间，确定同步？"));
    window->onBtnOk();
    EXPECT_FALSE(window->isVisible());
}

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
            answer = MessageBoxW(nullptr, L"启动同步失败", L"设置错误", row.style);
            done = true;
        });
        // The box runs its own loop on the main thread: a timer inside that loop presses for the user.
        QTimer presser;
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
        while (!done && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        caller.join();
        EXPECT_EQ(answer, row.answer) << row.style;
        EXPECT_EQ(shown, QStringLiteral("启动同步失败|设置错误"));
    }
    standin::setMessageBoxPresenter({});
    EXPECT_EQ(qmtest::shellEvents("MessageBox").size(), 1u) << "shown boxes are not recorded";
}

} // namespace
