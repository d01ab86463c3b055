// The first start end to end, with the program's own start-up in this process: "showWindow"
// (the argument, then qmclient on the pipe) shows the introduction, "知道了" the first-use
// dialog, "开始使用" makes the root with the server's folders as placeholders and fades the sync
// window in; a later Corvane.exe resumes the root. It needs a process without a Qt application
// of its own yet, so it runs alone (its own CTest entry sets QM_FIRST_START_ALONE) and skips
// itself elsewhere.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/main/Startup.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"
#include "Corvane/src/ui/firstuse/FirstUseWindow.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "platform/paths/PathMapping.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tests/platform_process/helper/HelperProcess.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ToolPath.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/qmclient/seed/FirstUse.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace {

// The steps the user takes, one per poll of the main thread's loop.
class FirstStartScript {
public:
    FirstStartScript()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] { step(); });
        poll_.start(50);
        QTimer::singleShot(60000, QCoreApplication::instance(), [] { emit qm::Brevan::getInstance()->signalsQuitApp(); });
    }

    int popupsSeen = 0;
    bool syncWindowShown = false;

private:
    void step()
    {
        IntroduceWindow* popup = nullptr;
        IntroduceWindow::withExistingInstance([&popup](IntroduceWindow& window) { popup = &window; });
        if (stage_ == 0 && popup != nullptr && popup->isVisible()) {
            // From the argument; the second request comes through the pipe.
            ++popupsSeen;
            popup->hide();
            stage_ = 1;
            pipeRequest_ = std::thread([] {
                std::string output;
                qmtest::runCommand(qmtest::toolPath("qmclient") + " show-window", output);
            });
        } else if (stage_ == 1 && popup != nullptr && popup->isVisible()) {
            ++popupsSeen;
            stage_ = 2;
            QMetaObject::invokeMethod(popup->okButton(), "click", Qt::QueuedConnection);
        } else if (stage_ == 2 && FirstUseWindow::getInstance()->isVisible()) {
            stage_ = 3;
            QMetaObject::invokeMethod(FirstUseWindow::getInstance()->findChild<QPushButton*>("pb_startUse"), "click",
                                      Qt::QueuedConnection);
        } else if (stage_ == 3 && !FirstUseWindow::getInstance()->isVisible()) {
            SyncSpaceWindow::withExistingInstance([this](SyncSpaceWindow& window) { syncWindowShown = window.isVisible(); });
            stage_ = 4;
            poll_.stop();
            emit qm::Brevan::getInstance()->signalsQuitApp();
        }
    }

public:
    ~FirstStartScript()
    {
        if (pipeRequest_.joinable())
            pipeRequest_.join();
    }

private:
    QTimer poll_;
    int stage_ = 0;
    std::thread pipeRequest_;
};

class FirstUseEndToEnd : public qmtest::NetworkClientTest {
protected:
    void SetUp() override
    {
        if (std::getenv("QM_FIRST_START_ALONE") == nullptr || QCoreApplication::instance() != nullptr)
            GTEST_SKIP() << "runs alone (QM_FIRST_START_ALONE): the start-up makes its own Qt application";
        cloud = std::make_unique<qm::localcloud::LocalCloud>();
        ASSERT_TRUE(cloud->running());
        user = cloud->account().userId;
        prepareMachine();
        std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud->info());
        ASSERT_TRUE(seed.has_value());
        seed->version = "1.0";
        ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
    }
    void TearDown() override {}

    std::int64_t addSyncFolder(const std::string& name)
    {
        const auto folder = cloud->tree().add(user, "/" + name, 1);
        EXPECT_TRUE(folder.has_value());
        EXPECT_TRUE(cloud->tree().setSyncFolder(user, folder->id, true, false));
        return folder->id;
    }

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    std::string user;
};

const char kSyncRoots[] = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";

std::string registryDump(const std::string& key)
{
    std::string output;
    EXPECT_EQ(qmtest::runCommand(qmtest::toolPath("regtool") + " dump '" + key + "'", output), 0);
    return output;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(FirstUseEndToEnd, ShowWindowThenOkThenStartMakesTheRootAndALaterStartResumesIt)
{
    const std::int64_t docs = addSyncFolder("Docs");
    const std::int64_t photos = addSyncFolder("Fotos 2024");
    ASSERT_EQ(WindowsShellExtensions().getCurrentUidSyncRoot(), L"");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::unique_ptr<FirstStartScript> script;
    std::thread starter([&script] {
        for (int i = 0; i < 3000 && QCoreApplication::instance() == nullptr; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&script] { script = std::make_unique<FirstStartScript>(); },
            Qt::QueuedConnection);
    });
    std::string program = "Corvane.exe";
    std::string argument = "showWindow";
    char* argv[] = {program.data(), argument.data(), nullptr};
    EXPECT_EQ(runCorvane(2, argv), 0);
    starter.join();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->popupsSeen, 2);
    EXPECT_TRUE(script->syncWindowShown);
    script.reset();

    const std::string root = wideToUtf8(WindowsShellExtensions().getCurrentUidSyncRoot());
    const std::string expected = wideToUtf8(getFolderPath(CSIDL_PROFILE)) + "\\OmbrixBrevan\\" + user;
    EXPECT_EQ(root, expected);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(expected + "\\Docs"), docs);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(expected + "\\Fotos 2024"), photos);
    // The program's quit keeps the registration; the provider of this process is stopped so
    // that one process serves the root, and the registration it removes is put back by the seed.
    // The root's registration is the one the outer client's seed writes for a root.
    const std::string registration = registryDump(kSyncRoots);
    std::string dumped;  // the dump doubles each backslash
    for (char c : expected)
        dumped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_NE(registration.find("\"" + dumped + "\""), std::string::npos) << registration;
    qm::Brevan::getInstance()->stopProvider();
    ASSERT_TRUE(qm::client::registerFirstUse(expected));
    EXPECT_EQ(registryDump(kSyncRoots), registration);

    // A later start of the program finds the root and starts its provider on it.
    const std::string log = standin::toLinuxPathUtf8(getCppDataDir() + "\\Logs\\Brevan.Provider.log");
    const pid_t pid = qmtest::spawnOnMachine(QM_CORVANE, {}, machine.root(), machine.root() + "/corvane.txt");
    ASSERT_GT(pid, 0);
    bool resumed = false;
    for (int i = 0; i < 600 && !resumed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        resumed = readAll(log).find("**Initialize brevan provider.") != std::string::npos;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(resumed) << readAll(log);
}

} // namespace
