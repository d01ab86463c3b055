// "MENU_COMMAND:2": the checks of a folder that is to become a sync folder of its own, and the
// server's answers shown in the custom sync folder window.
#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/ui/customfolder/CustomSyncFolderWindow.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "platform/win32.h"
#include "tests/corvane_station/StationFixture.h"
#include "tests/support/QtTestBed.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace stationtest {
namespace {

using qm::CustomSyncFolderWindow;
using qm::localcloud::Fault;

class CustomSyncDirTest : public StationTest {
protected:
    static std::wstring command(const std::string& path) { return L"MENU_COMMAND:2:" + wide(path); }

    // The window after the command's signal arrived, or null when none came.
    CustomSyncFolderWindow* windowAfter(PipeClient& client, const std::string& path)
    {
        CustomSyncFolderWindow* window = CustomSyncFolderWindow::getInstance();
        window->hide();
        EXPECT_TRUE(client.ask(command(path)).empty());
        return waitFor([window] { return window->isVisible(); }, std::chrono::milliseconds(1500)) ? window : nullptr;
    }
};

TEST_F(CustomSyncDirTest, LocalRefusalsShowAWarningBox)
{
    const std::string name70(70, 'n');
    const std::string name71(71, 'n');
    makeFolder(kOutside + "\\" + name71);
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {kOutside + "\\" + name71, "启动同步失败，错误：同步文件夹名称超过最大限制70个字符。"},
        {"C:\\", "无法创建文件夹 \"C:\\\"\xEF\xBC\x8C请选择其他的路径。"},
        {"C:\\Windows", "\"C:\\Windows\" 为系统文件夹，无法同步。"},
        {"C:\\Program Files", "\"C:\\Program Files\" 为系统文件夹，无法同步。"},
    };
    PipeClient client;
    for (const auto& row : cases) {
        const size_t before = qmtest::shellEvents("MessageBox").size();
        EXPECT_EQ(windowAfter(client, row.path), nullptr) << row.path;
        const auto boxes = qmtest::shellEvents("MessageBox");
        ASSERT_EQ(boxes.size(), before + 1) << row.path;
        EXPECT_EQ(boxes.back().value("text", ""), row.text);
        EXPECT_EQ(boxes.back().value("caption", ""), "设置错误");
        EXPECT_EQ(boxes.back().value("style", 0u), MB_ICONWARNING);
    }
    // Several selected folders: only the first is taken.
    const size_t before = qmtest::shellEvents("MessageBox").size();
    EXPECT_TRUE(client.ask(L"MENU_COMMAND:2:" + wide(kOutside + "\\" + name71) + L"\x1E" + L"C:\\").empty());
    EXPECT_TRUE(waitFor([before] { return qmtest::shellEvents("MessageBox").size() > before; }));
    const auto boxes = qmtest::shellEvents("MessageBox");
    ASSERT_EQ(boxes.size(), before + 1);
    EXPECT_EQ(boxes.back().value("text", ""), cases[0].text);

    // Exactly 70 units pass the name check and reach the server.
    makeFolder(kOutside + "\\" + name70);
    CustomSyncFolderWindow* window = windowAfter(client, kOutside + "\\" + name70);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->currentType(), CustomFolderCanCreate);
}

TEST_F(CustomSyncDirTest, AFolderAroundASyncRootIsRefusedInTheSyncWindow)
{
    std::mutex mutex;
    QString title, message;
    auto spy = QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsShowMessageBox,
                                qm::SignalStation::getInstance(),
                                [&](const QString& t, const QString& m) {
                                    std::lock_guard<std::mutex> lock(mutex);
                                    title = t;
                                    message = m;
                                },
                                Qt::DirectConnection);
    qmtest::ModalDriver driver("pb_ok");
    PipeClient client;
    EXPECT_TRUE(client.ask(command("C:\\Users\\u")).empty());
    EXPECT_TRUE(waitFor([&] { return driver.driven(); }));
    QObject::disconnect(spy);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(title, QStringLiteral("同步目录出错"));
    EXPECT_EQ(message, QStringLiteral("您选择的路径：“C:\\Users\\u”与另—个同步根目录重叠，请选择其他路径。"));
}

// The warning boxes wait for the user on the main thread, not on the pipe thread: while one is
// open the pipe serves the other clients, and the same refusal asked for again is not stacked
// on it.
TEST_F(CustomSyncDirTest, AnOpenWarningBoxHoldsNeitherThePipeNorASecondBox)
{
    std::atomic<int> shown{0};
    std::atomic<bool> answered{false};
    standin::setMessageBoxPresenter([&](HWND, const std::wstring&, const std::wstring&, UINT) {
        ++shown;
        waitFor([&] { return answered.load(); }, std::chrono::seconds(3)); // the user reads it
        return IDOK;
    });
    auto clients = std::async(std::launch::async, [&] {
        for (int i = 0; i < 2; ++i)
            PipeClient().ask(command("C:\\")); // a connection each, as the extensions make
        const std::vector<std::wstring> title = PipeClient().ask(L"GET_STRINGS:CONTEXT_MENU_TITLE");
        answered = true;
        return title.size() == 1;
    });
    EXPECT_TRUE(waitFor([&] { return answered.load() && shown.load() > 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(clients.get()) << "the other client was answered";
    standin::setMessageBoxPresenter(nullptr);
    EXPECT_EQ(shown.load(), 1);
}

// Each refusal in the sync window waits in a loop of its own, where the next request arrives:
// a client repeating the command must not stack one window (and one loop) per line. While one
// is open, the others bring it forward; once it is closed, the next request shows one again.
TEST_F(CustomSyncDirTest, RepeatedRefusalsInTheSyncWindowShowOneWindowAtATime)
{
    constexpr int kLines = 20;
    std::size_t mostOpen = 0;
    int ticks = 0;
    const auto openBoxes = [] {
        std::vector<MessageWindow*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<MessageWindow*>(widget); box != nullptr && box->isVisible())
                boxes.push_back(box);
        return boxes;
    };
    // Runs inside whichever loop waits: counts the open boxes, and closes them after a while.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        const std::vector<MessageWindow*> boxes = openBoxes();
        mostOpen = std::max(mostOpen, boxes.size());
        if (++ticks > 25)
            for (MessageWindow* box : boxes)
                box->onCancel();
    });
    watcher.start(20);
    PipeClient client;
    for (int i = 1; i < kLines; ++i)
        ASSERT_TRUE(client.send(command("C:\\Users\\u")));
    EXPECT_TRUE(client.ask(command("C:\\Users\\u")).empty()); // every line was handled
    EXPECT_TRUE(waitFor([&] { return ticks > 25 && openBoxes().empty(); }));
    EXPECT_EQ(mostOpen, 1u);

    ticks = 0;
    mostOpen = 0;
    EXPECT_TRUE(client.ask(command("C:\\Users\\u")).empty());
    EXPECT_TRUE(waitFor([&] { return ticks > 25 && openBoxes().empty(); }));
    EXPECT_EQ(mostOpen, 1u);
    for (QWidget* widget : QApplication::allWidgets())
        EXPECT_EQ(qobject_cast<MessageWindow*>(widget), nullptr) << "a closed box is freed";
}

TEST_F(CustomSyncDirTest, ServerAnswersChooseTheWindowsType)
{
    const std::string folder = kOutside + "\\Proj1";
    makeFolder(folder);
    const struct {
        long long code;  // -1: no fault
        std::string message;
        bool underBackup;
        int type;  // 0: no window
        QString status;
    } cases[] = {
        {-1, "", false, CustomFolderCanCreate, QStringLiteral("同步准备就绪")},
        {5074, "exists", false, CustomFolderExistsOnServer, QStringLiteral("您已有一个名为“Proj1”的同步文件夹")},
        {5075, "最多20个", false, CustomFolderRefused, QStringLiteral("最多20个")},
        {5075, "", false, CustomFolderRefused, QStringLiteral("同步文件夹已超出最大数量限制")},
        {-1, "", true, CustomFolderUnderBackup,
         QStringLiteral("本文件夹已开启自动备份，无法同时开启同步空间，请关闭备份后再试")},
        {5000, "other", false, 0, QString()},
    };
    PipeClient client;
    for (const auto& row : cases) {
        cloud->clearFaults();
        if (row.code >= 0) {
            Fault fault;
            fault.kind = Fault::Kind::JsonCode;
            fault.code = row.code;
            fault.message = row.message;
            cloud->setFault("GET", qm::localcloud::kCheckSyncDirPath, fault);
        }
        qm::localcloud::SyncDiskSettings settings = cloud->switches().settings();
        settings.backupDirs = row.underBackup ? std::vector<std::string>{kOutside} : std::vector<std::string>{};
        cloud->switches().set(settings);
        CustomSyncFolderWindow* window = windowAfter(client, folder);
        if (row.type == 0) {
            EXPECT_EQ(window, nullptr) << row.code;
            continue;
        }
        ASSERT_NE(window, nullptr) << row.code;
        EXPECT_EQ(window->currentType(), row.type);
        EXPECT_EQ(window->currentPath(), folder);
        EXPECT_EQ(window->pathText(), QString::fromStdString(folder));
        EXPECT_TRUE(window->pathIsReadOnly());
        EXPECT_EQ(window->statusText(), row.status);
        EXPECT_EQ(window->size(), MainWindowBase::shadowSize(460, 290));
    }
}

} // namespace
} // namespace stationtest
