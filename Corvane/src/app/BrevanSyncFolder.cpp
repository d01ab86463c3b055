// Preparing a folder to be the main sync root: checks, registrations, and the first level of
// the folder brought in line with the user's sync folders on the server.
#include "Corvane/src/app/Brevan.h"

#include <map>
#include <vector>

#include <QString>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SettingErrorBox.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/MissingSyncFolders.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"

namespace qm {

namespace {

// The folder list asks for one page of this many entries.
constexpr size_t kFolderPageSize = 50;

template <typename SyncThread>
void startSyncPass(const std::string& folder, const std::map<std::int64_t, std::string>& roots)
{
    SyncThread* thread = SyncThread::getInstance();
    thread->setRootPath(folder);
    thread->setRoots(roots);
    thread->start(false);
}

} // namespace

bool Brevan::prepareSyncFolder(const std::string& folder)
{
    if (!isDirectory(folder)) {
        spdlog::error("Path is not dir.");
        return false;
    }
    if (isDriveRoot(folder)) {
        showSettingError("无法创建文件夹 \"" + folder + "\"，请选择其他的路径。");
        return false;
    }
    if (SyncFileHandler::isSystemFolder(folder)) {
        showSettingError("\"" + folder + "\" 为系统文件夹，无法同步。");
        return false;
    }
    return true;
}

bool Brevan::registerSyncRoot(const std::string& folder)
{
    WindowsShellExtensions shell;
    return shell.registerNavigationClsid() && shell.registerSyncRootManager(L"OmbrixBrevan", utf8ToWide(folder))
        && SUCCEEDED(CloudFiles::registerSyncRoot(folder, false))
        && SRCallBacks::connectSyncRoot(QString::fromStdString(SyncDataStore::getInstance()->getCachePath()));
}

bool Brevan::initSandboxDir(const std::string& folder, bool offlineSync)
{
    std::vector<fileInfo_t> entries;
    size_t listedCount = 0;
    const bool listed = NetworkManager::getInstance()->requestSyncFolderList(
        [&](const bool& isLock, const fileInfo_t& info) {
            ++listedCount;
            // A sync folder is one folder of the main sync folder: any other name is skipped.
            if (!acceptName(info.filename))
                return;
            if (isLock)
                updateDesktopShortcut(folder + "\\" + info.filename);
            entries.push_back(info);
        });
    spdlog::info("Sandbox count：{}", entries.size());
    std::map<std::int64_t, std::string> roots;
    // The roots whose tables stay: those synced now, and custom roots whose folder is missing.
    std::map<std::int64_t, std::string> kept;
    for (const fileInfo_t& info : entries) {
        const std::wstring customRoot = WindowsShellExtensions().getSyncRootBySuffix(utf8ToWide(info.filename));
        if (customRoot.empty()) {
            SyncFileHandler::createSandboxPlaceholder(info);
            roots[info.fileId] = SyncDataStore::getInstance()->getCachePath() + "\\" + info.filename;
        } else if (MissingSyncFolders::check(wideToUtf8(customRoot))) {
            kept[info.fileId] = wideToUtf8(customRoot);
        } else {
            startCustomSyncDir(wideToUtf8(customRoot), info.fileId, false);
            roots[info.fileId] = wideToUtf8(customRoot);
        }
    }
    kept.insert(roots.begin(), roots.end());
    // Only a list known to be whole may decide which roots are gone: a failed request or a full
    // page may leave folders out, whose file records must stay.
    if (listed && listedCount < kFolderPageSize)
        dropSandboxTablesExcept(kept);
    else
        spdlog::info("Sync folder list may be incomplete; the tables of every root are kept.");
    SyncFileHandler::markUnsupportedItems();
    SyncFileHandler::clearDirtyShortcuts();
    if (offlineSync)
        startSyncPass<OfflineSyncThread>(folder, roots);
    else
        startSyncPass<InitSyncFileThread>(folder, roots);
    return true;
}

bool Brevan::updateDesktopShortcut(const std::string& path)
{
    spdlog::info("Update the desktop shortcut:{}", path);
    const std::string link = wideToUtf8(getFolderPath(CSIDL_DESKTOPDIRECTORY)) + "\\" + kDesktopShortcutName;
    if (!pathExists(link))
        return false;
    // Without a registered main root the shortcut is left as it is, and nothing is removed.
    if (WindowsShellExtensions().getCurrentUidSyncRoot().empty())
        return false;
    return setShortcutTarget(link, path);
}

} // namespace qm
