#include "Corvane/src/main/Startup.h"

#include <cstring>
#include <memory>

#include <QApplication>
#include <QFont>
#include <spdlog/spdlog.h>

#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/ui/common/MessageBoxPresenter.h"
#include "Corvane/src/workers/NamedPipeThread.h"

namespace {

void handleArgument(int argc, char** argv)
{
    spdlog::info("argc={}", argc);
    if (argc != 2)
        return;
    spdlog::info("strArgument: {}", argv[1]);
    if (std::strcmp(argv[1], "showWindow") == 0)
        qm::SignalStation::getInstance()->showWindowForCurrentUser();
}

} // namespace

int runCorvane(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    auto application = std::make_unique<QApplication>(argc, argv);
    // With a screen, message boxes of any thread show on the GUI thread; headless runs
    // (offscreen) keep them recorded and answered by the machine.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        qm::installMessageBoxPresenter();
    killOtherInstances();
    // Before the first read of the databases, once every other copy of the program has ended.
    qm::Brevan::checkDatabases();
    initCrashpad();
    spdlog::critical("------同步盘进程启动------ ");
    if (!qm::Brevan::checkSystemVersion())
        return 0;
    handleArgument(argc, argv);
    SyncDataStore::getInstance()->loadLoginInfo();
    auto font = std::make_unique<QFont>();
    font->setPixelSize(14);
    font->setFamily("Microsoft YaHei");
    font->setWeight(QFont::Normal);
    QApplication::setFont(*font);
    qm::SignalStation::getInstance();
    ThreadManager::getInstance();
    NamedPipeThread::getInstance()->start(false);
    qm::Brevan::getInstance()->startCurrentSyncRoot();
    QApplication::exec();
    spdlog::critical("------同步盘进程退出------\r\n");
    return 0;
}
