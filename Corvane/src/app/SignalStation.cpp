#include "Corvane/src/app/SignalStation.h"

#include <QApplication>

#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/ui/customfolder/CustomSyncFolderWindow.h"
#include "Corvane/src/ui/firstuse/IntroduceWindow.h"
#include "Corvane/src/ui/syncspace/SyncSpaceWindow.h"

namespace qm {

namespace {

// Widgets need the GUI application; a process without one (a worker-only test) has no windows.
bool windowsAvailable()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

} // namespace

// Made on the main thread at start-up: getting the windows creates them there, hidden.
SignalStation::SignalStation()
{
    registerStdStringMetaTypes();
    registerSyncStateMetaType();
    registerCustomFolderWindowMetaType();
    if (!windowsAvailable())
        return;
    if (SyncSpaceWindow* window = SyncSpaceWindow::getInstance()) {
        connect(this, &SignalStation::signalsShowSyncWindow, window, &SyncSpaceWindow::slotShowWindow);
        connect(this, &SignalStation::signalsChangeSyncStateUI, window, &SyncSpaceWindow::signalSyncStateChange);
        connect(this, &SignalStation::signalsLoginRefused, window, &SyncSpaceWindow::slotLoginRefused);
        connect(this, &SignalStation::signalsSettingMissing, window, &SyncSpaceWindow::slotSettingMissing);
        connect(this, &SignalStation::signalsShowMessageBox, window, &SyncSpaceWindow::onShowMessageBox);
    }
    // The popup may be destroyed and made again later: each showing asks for the current one on
    // the main thread, where the station lives.
    IntroduceWindow::getInstance();
    connect(this, &SignalStation::signalsShowIntroduceWindow, this,
            [] { IntroduceWindow::getInstance()->slotShowPopup(); });
    connect(this, &SignalStation::signalsShowCustomFolderWindow, CustomSyncFolderWindow::getInstance(),
            &CustomSyncFolderWindow::onShowCustomFolderWindow);
}

void SignalStation::showWindowForCurrentUser()
{
    if (WindowsShellExtensions().getCurrentUidSyncRoot().empty()) {
        emit signalsShowIntroduceWindow();
        return;
    }
    emit signalsShowSyncWindow();
    emit NetworkManager::getInstance()->signalUpdateFlowDateOnce();
}

void SignalStation::keepOfflineAvailable(QStringList paths)
{
    ThreadManager::getInstance()->startKeepOffline(paths);
}

void SignalStation::freeUpSpace(QStringList paths)
{
    ThreadManager::getInstance()->startFreeUpSpace(paths);
}

} // namespace qm
