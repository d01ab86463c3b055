/*
 * Runs the main sync root's life cycle. initProvider prepares the folder through prepareProvider,
 * starts five worker threads, watches the folder, and hands the first pass to initSandboxDir.
 * stopProvider clears the shared providerRunning flag, empties the task queue, stops the workers,
 * then removes the shell registration, the callbacks and the cloud root. changeSyncCachePath
 * chains stop, time stamp and init, and asks for the folder list only once init succeeds.
 * isSynchronising combines providerRunning with the registry's root.
 */
#include "Corvane/src/app/Brevan.h"

#include <QString>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/registry/FirstUseTimeStamp.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"

namespace qm {

namespace {

// The main root is registered and unregistered under this name, so registerSyncRoot's literal must
// stay equal to it or stopProvider will not find the registration.
const wchar_t kMainProvider[] = L"OmbrixBrevan";

} // namespace

// Meta types are registered before any connection, so these signals can still be delivered when
// they are emitted from another thread and queued, as signalDeleteCustomSyncDir is with its
// std::wstring.
Brevan::Brevan()
{
    registerFileInfoMetaType();
    registerStdStringMetaTypes();
    SyncFileHandler::answerFolderPopulation();
    connect(this, &Brevan::signalsQuitApp, this, &Brevan::slotQuitApp);
    connect(this, &Brevan::signalsLogout, this, &Brevan::slotLogout);
    connect(this, &Brevan::signalDeleteCustomSyncDir, this, &Brevan::deleteCustomSyncDir);
}

void Brevan::startCurrentSyncRoot()
{
    const std::wstring root = WindowsShellExtensions().getCurrentUidSyncRoot();
    // With no registered root nothing is started and providerRunning keeps its value.
    if (root.empty())
        return;
    // A refused init leaves a partial setup behind, which stopProvider takes apart.
    if (!initProvider(root, true))
        stopProvider();
}

bool Brevan::initProvider(const std::wstring& path, bool offlineSync)
{
    spdlog::critical("**Initialize brevan provider.");
    // An empty path reuses the stored cache path, so a restart keeps the same folder.
    const std::string folder = path.empty() ? SyncDataStore::getInstance()->getCachePath() : wideToUtf8(path);
    bool diskFull = false;
    const bool prepared = prepareProvider(folder, diskFull);
    // Only a failure not caused by a full disk aborts, and it does so before any thread is
    // started.
    if (!prepared && !diskFull)
        return false;
    // A full disk passes: the start's pass does the steps again until they go through.
    if (!prepared) {
        spdlog::error("The sync folder could not be prepared, the disk is full; it is prepared once there is room. {}",
                      folder);
        // prepareProvider sets the cache path only after its first steps succeed, so it is stored
        // here to let the later tries and stopProvider use this folder.
        SyncDataStore::getInstance()->setCachePath(folder);
    }
    providerRunning.store(true);
    SyncTaskThread::getInstance()->start(false);
    CustomStateThread::getInstance()->start(false);
    SyncFileChangeHandlerThread::getInstance()->start(false);
    MonitorThread::getInstance()->start(false);
    WebSocketThread::getInstance()->start(false);
    // Watched before the start's pass looks, so that a change made meanwhile is seen by one of them.
    watchBeforePass(folder);
    // prepared tells the pass whether its tries must run prepareProvider again.
    initSandboxDir(folder, offlineSync, prepared);
    return true;
}

bool Brevan::stopProvider()
{
    // The flag is cleared first, so isSynchronising turns false and the context menu stops
    // offering items while the stop runs.
    providerRunning.store(false);
    SyncTaskQueue::clear();
    OfflineSyncThread::getInstance()->stop();
    InitSyncFileThread::getInstance()->stop();
    WebSocketThread::getInstance()->stop();
    MonitorThread::getInstance()->stop();
    SyncFileChangeHandlerThread::getInstance()->stop();
    CustomStateThread::getInstance()->stop();
    SyncTaskThread::getInstance()->stop();
    // The cache path is read only after the workers stop. It is still the folder the main root was
    // registered under, which changeSyncCachePath relies on by stopping before it initializes the
    // new path.
    const std::string cachePath = SyncDataStore::getInstance()->getCachePath();
    if (!WindowsShellExtensions().unregisterSyncRootManager(utf8ToWide(cachePath), kMainProvider))
        spdlog::error("Unregister sync root failed.");
    SRCallBacks::disconnectSyncRoot();
    CloudFiles::unregisterSyncRoot(cachePath);
    spdlog::critical("Stop brevan succeed.");
    return true;
}

bool Brevan::changeSyncCachePath(const std::wstring& path)
{
    spdlog::info("开始变更同步缓存路径：{}", wideToUtf8(path));
    stopProvider();
    writeTimeStamp();
    if (!initProvider(path, false)) {
        spdlog::info("更换同步路径失败.");
        return false;
    }
    // The folder list is requested only after a successful init; a refused change returns false
    // with nothing restarted.
    NetworkManager::getInstance()->requestSyncFolderList();
    spdlog::info("更换同步路径成功.");
    return true;
}

void Brevan::setSyncPaused(bool on)
{
    // on is the window's play state, so true unpauses; for example, a press that turns play off
    // passes on=false and pauses the task thread.
    SyncTaskThread::getInstance()->setPaused(!on);
}

bool Brevan::isSynchronising()
{
    // Both are needed: a registered root while stopped, or a running flag without a registry root,
    // counts as not synchronising.
    return !WindowsShellExtensions().getCurrentUidSyncRoot().empty() && providerRunning.load();
}

void Brevan::writeTimeStamp()
{
    writeFirstUseTimeStamp();
}

} // namespace qm
