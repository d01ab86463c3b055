// Quit and logout: every worker stops, the roots are disconnected and the event loop ends;
// logout also starts the uninstall cleaner.
#include "Corvane/src/app/Brevan.h"

#include <cstdint>

#include <QCoreApplication>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"
#include "platform/win32.h"

namespace qm {

namespace {

constexpr int kCleanerShowCommand = 512;

void endEventLoop()
{
    Brevan::getInstance()->stopAllThreads();
    SRCallBacks::disconnectSyncRoot();
    QCoreApplication::exit(0);
}

} // namespace

void Brevan::stopAllThreads()
{
    OfflineSyncThread::getInstance()->stop();
    InitSyncFileThread::getInstance()->stop();
    NamedPipeThread::getInstance()->stop();
    WebSocketThread::getInstance()->stop();
    MonitorThread::getInstance()->stop();
    SyncFileChangeHandlerThread::getInstance()->stop();
    CustomStateThread::getInstance()->stop();
    SyncTaskThread::getInstance()->stop();
}

void Brevan::slotQuitApp()
{
    endEventLoop();
}

void Brevan::slotLogout()
{
    endEventLoop();
    // The program may run elevated: a cleaner that another user could replace is not started.
    const std::wstring cleaner = getFolderPath(CSIDL_COMMON_APPDATA) + L"\\OmbrixBrevan\\shellext\\Vornish.exe";
    if (!pathExists(wideToUtf8(cleaner)) || !isProtectedFromOtherUsers(cleaner))
        return;
    const auto result = reinterpret_cast<std::intptr_t>(
        ShellExecuteW(nullptr, L"open", cleaner.c_str(), nullptr, nullptr, kCleanerShowCommand));
    if (result > 32)
        spdlog::info("Vornish process running");
}

} // namespace qm
