// Preparing a folder to be the main sync root: checks, registrations, and the first level of
// the folder brought in line with the user's sync folders on the server.
#include "Corvane/src/app/Brevan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QString>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SettingErrorBox.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/MissingSyncFolders.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/RootsPreparation.h"
#include "platform/win32.h"

namespace qm {

namespace {

// The folder list asks for one page of this many entries.
constexpr size_t kFolderPageSize = 50;
// A drive with fewer free bytes than this is full: a write of a database or a folder may fail
// there, as the file system keeps some of what it reports free for itself.
constexpr ULONGLONG kFullBelow = 8 * 1024 * 1024;

template <typename SyncThread>
void startSyncPass(const std::string& folder, RootsPreparation prepare)
{
    SyncThread* thread = SyncThread::getInstance();
    thread->setRootPath(folder);
    thread->setPreparation(std::move(prepare));
    thread->start(false);
}

bool driveFull(const std::string& path)
{
    std::wstring wide = utf8ToWide(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide.erase(0, 4);
    ULARGE_INTEGER available{};
    return GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr) && available.QuadPart < kFullBelow;
}

// The drives a start writes to: the sync folder's and the program's data's (its databases).
bool diskFullFor(const std::string& folder)
{
    return driveFull(folder) || driveFull(getCppDataDir());
}

// A step that failed on a full disk is a passing failure of the pass: noted, true.
bool metFullDisk(const std::string& folder)
{
    if (!diskFullFor(folder))
        return false;
    notePassingFailure();
    return true;
}

// A sync folder of the main folder is in place once its placeholder and its tables are.
bool sandboxInPlace(const std::string& path)
{
    const std::vector<std::string> tables = SyncDataStore::getInstance()->getSandboxRoots();
    return CloudFiles::getPlaceholderInfo(path) && std::find(tables.begin(), tables.end(), path) != tables.end();
}

} // namespace

// What the tries of one start's pass share.
struct Brevan::StartTries {
    std::string folder;
    bool providerPrepared = false;
    int tries = 0;
    std::set<std::int64_t> customStarted;  // custom roots an earlier try started
    // The roots of the preparation that went through on the caller's thread, for the pass's
    // first try.
    std::optional<std::map<std::int64_t, std::string>> prepared;
};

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

bool Brevan::prepareProvider(const std::string& folder, bool& diskFull)
{
    diskFull = false;
    bool prepared = createDirectories(folder);
    if (!prepared)
        spdlog::error("Create syncroot cache directory failed.");
    if (prepared && !setConfigValue("cachePath", folder.c_str())) {
        spdlog::error("Save to database failed. {}", "cachePath");
        prepared = false;
    }
    if (prepared)
        SyncDataStore::getInstance()->setCachePath(folder);
    prepared = prepared && registerSyncRoot(folder);
    diskFull = !prepared && diskFullFor(folder);
    return prepared;
}

bool Brevan::registerSyncRoot(const std::string& folder)
{
    WindowsShellExtensions shell;
    return shell.registerNavigationClsid() && shell.registerSyncRootManager(L"OmbrixBrevan", utf8ToWide(folder))
        && SUCCEEDED(CloudFiles::registerSyncRoot(folder, false))
        && SRCallBacks::connectSyncRoot(QString::fromStdString(SyncDataStore::getInstance()->getCachePath()));
}

bool Brevan::initSandboxDir(const std::string& folder, bool offlineSync, bool providerPrepared)
{
    auto tries = std::make_shared<StartTries>();
    tries->folder = folder;
    tries->providerPrepared = providerPrepared;
    // The provider's steps that failed had their first try (and their lines) already.
    tries->tries = providerPrepared ? 0 : 1;
    // The first preparation runs here: the caller finds the sync folders in place on return.
    std::map<std::int64_t, std::string> roots;
    if (prepareSandboxes(*tries, roots))
        tries->prepared = std::move(roots);
    RootsPreparation prepare = [this, tries](std::map<std::int64_t, std::string>& into) {
        return prepareSandboxes(*tries, into);
    };
    if (offlineSync)
        startSyncPass<OfflineSyncThread>(folder, std::move(prepare));
    else
        startSyncPass<InitSyncFileThread>(folder, std::move(prepare));
    return true;
}

bool Brevan::prepareSandboxes(StartTries& tries, std::map<std::int64_t, std::string>& roots)
{
    if (tries.prepared) {
        roots = std::move(*tries.prepared);
        tries.prepared.reset();
        return true;
    }
    roots.clear();
    const std::string& folder = tries.folder;
    // While the disk stays full a later try writes nothing: the first try logged its failures.
    if (tries.tries++ > 0 && metFullDisk(folder))
        return false;
    if (!tries.providerPrepared) {
        bool diskFull = false;
        tries.providerPrepared = prepareProvider(folder, diskFull);
        if (!tries.providerPrepared) {
            if (diskFull)
                notePassingFailure();
            return false;
        }
    }
    return lineUpSyncFolders(tries, roots);
}

bool Brevan::lineUpSyncFolders(StartTries& tries, std::map<std::int64_t, std::string>& roots)
{
    const std::string& folder = tries.folder;
    std::vector<fileInfo_t> entries;
    size_t listedCount = 0;
    const OutcomeScope listing;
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
    // A list that met a passing failure names no root: the try ends, and the next one asks again.
    if (!listed && listing.outcome() == RequestOutcome::Passing)
        return false;
    spdlog::info("Sandbox count：{}", entries.size());
    // The roots whose tables stay: those synced now, and custom roots whose folder is missing.
    std::map<std::int64_t, std::string> kept;
    bool full = false;
    for (const fileInfo_t& info : entries) {
        const std::wstring customRoot = WindowsShellExtensions().getSyncRootBySuffix(utf8ToWide(info.filename));
        if (customRoot.empty()) {
            const std::string path = SyncDataStore::getInstance()->getCachePath() + "\\" + info.filename;
            SyncFileHandler::createSandboxPlaceholder(info);
            full = full || (!sandboxInPlace(path) && metFullDisk(folder));
            roots[info.fileId] = path;
        } else if (MissingSyncFolders::check(wideToUtf8(customRoot))) {
            kept[info.fileId] = wideToUtf8(customRoot);
        } else {
            if (tries.customStarted.insert(info.fileId).second)
                startCustomSyncDir(wideToUtf8(customRoot), info.fileId, false);
            roots[info.fileId] = wideToUtf8(customRoot);
        }
    }
    if (full)
        return false;
    kept.insert(roots.begin(), roots.end());
    // Only a list known to be whole may decide which roots are gone: a failed request or a full
    // page may leave folders out, whose file records must stay.
    if (listed && listedCount < kFolderPageSize)
        dropSandboxTablesExcept(kept);
    else
        spdlog::info("Sync folder list may be incomplete; the tables of every root are kept.");
    SyncFileHandler::markUnsupportedItems();
    SyncFileHandler::clearDirtyShortcuts();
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
