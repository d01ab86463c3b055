// Custom sync roots: folders outside the main sync folder, each registered under
// "OmbrixBrevan-" + its folder name and shown in the main sync folder by a shortcut.
#include "Corvane/src/app/Brevan.h"

#include <map>

#include <QString>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SettingErrorBox.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "platform/win32.h"

namespace qm {

namespace {

// Set on each custom root's .lnk right after createShortcut makes it; a failed attribute change
// makes createShortcut return false.
constexpr DWORD kShortcutAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM;

std::wstring customProviderName(const std::string& folder)
{
    // Unregistering must rebuild this exact string from the same folder, as rollbackCustomSyncRoot
    // and deleteCustomSyncDir do. For a folder whose file name is Work it is L"OmbrixBrevan-Work".
    return L"OmbrixBrevan-" + utf8ToWide(getFileName(folder));
}

std::string shortcutPath(const std::string& folder)
{
    // The link lies in the main cache path, not in the custom folder. For example, cache C:\Sync
    // and a folder named Work give C:\Sync\Work.lnk, the path deleteCustomSyncDir removes again.
    return SyncDataStore::getInstance()->getCachePath() + "\\" + getFileName(folder) + ".lnk";
}

} // namespace

bool Brevan::startCustomSyncDir(const std::string& folder, const std::int64_t& sandboxId, bool createRemote)
{
    spdlog::critical("开始启动自定义同步根：{}", folder);
    // Checks and registration report to the user themselves, so a refusal here shows one box and
    // registers nothing.
    if (!prepareSyncFolder(folder) || !registerCustomSyncRoot(folder))
        return false;
    std::int64_t id = sandboxId;
    // Without createRemote the caller's sandboxId is used as is. With it, only the callback marks
    // success and replaces the id with the server's fileId.
    bool created = !createRemote;
    if (createRemote)
        NetworkManager::requestSyncCreateDir(getFileName(folder), [&](const fileInfo_t& info) {
            id = info.fileId;
            created = true;
        });
    // A folder the server did not make has no id to keep its tables under.
    if (!created || !SyncDataStore::getInstance()->createSandboxTables(id, folder)) {
        showSettingError("启动同步失败，错误：创建数据表失败，请联系技术人员。");
        // Registration already succeeded, so it is undone before returning false, leaving no
        // half-started root.
        rollbackCustomSyncRoot(folder);
        spdlog::error("Create sendbox table failed. {}", folder);
        return false;
    }
    // Watching starts before the traversal, so a change made during the traversal is still caught.
    watchBeforePass(folder);
    createShortcut(folder);
    // The traversal gets only this one root, keyed by its id.
    ThreadManager::getInstance()->startTraversal({{id, folder}});
    return true;
}

bool Brevan::deleteCustomSyncDir(std::wstring absolutePath)
{
    const std::string folder = wideToUtf8(absolutePath);
    // Tables, watch, shortcut, callbacks and the two registrations are removed in turn; the
    // folder's own files stay on disk.
    SyncDataStore::getInstance()->dropSandboxTables(folder);
    DirectoryMonitor::getInstance()->removeWatchPath(QString::fromStdString(folder));
    SyncFileHandler::deleteLocal(shortcutPath(folder));
    SRCallBacks::disconnectByKey(QString::fromStdString(folder));
    CloudFiles::unregisterSyncRoot(folder);
    WindowsShellExtensions().unregisterSyncRootManager(absolutePath, customProviderName(folder));
    spdlog::info("Delete custom sync dir successfully. {}", folder);
    return true;
}

bool Brevan::registerCustomSyncRoot(const std::string& folder)
{
    const std::wstring provider = customProviderName(folder);
    const std::wstring path = utf8ToWide(folder);
    WindowsShellExtensions shell;
    // Each later failure undoes the steps before it, newest first, so a false return leaves none
    // of the three registrations in place.
    if (!shell.registerSyncRootManager(provider, path)) {
        showSettingError("启动同步失败，错误：注册同步路径失败，请联系技术人员。");
        return false;
    }
    if (FAILED(CloudFiles::registerSyncRoot(folder, false))) {
        shell.unregisterSyncRootManager(path, provider);
        showSettingError("启动同步失败，错误：注册同步路径失败，请联系技术人员。");
        return false;
    }
    if (!SRCallBacks::connectSyncRoot(QString::fromStdString(folder))) {
        showSettingError("启动同步失败，错误：创建双向连接失败，请联系技术人员。");
        CloudFiles::unregisterSyncRoot(folder);
        shell.unregisterSyncRootManager(path, provider);
        return false;
    }
    return true;
}

void Brevan::rollbackCustomSyncRoot(const std::string& folder)
{
    // Undoes registerCustomSyncRoot in reverse order; it is used after tables could not be made.
    SRCallBacks::disconnectByKey(QString::fromStdString(folder));
    CloudFiles::unregisterSyncRoot(folder);
    WindowsShellExtensions().unregisterSyncRootManager(utf8ToWide(folder), customProviderName(folder));
}

bool Brevan::createShortcut(const std::string& folder)
{
    const std::string link = shortcutPath(folder);
    // The scope object lives until return, covering both the link's creation and its attribute
    // change.
    const OwnChange own(OwnChangeKind::Create, link);
    // A link that fails to get its attributes stays on disk and is reported as a failure.
    if (!::createShortcut(link, folder, "") || !SetFileAttributesW(utf8ToWide(link).c_str(), kShortcutAttributes)) {
        spdlog::error("Create shortcut file failed.{}", link);
        return false;
    }
    return true;
}

} // namespace qm
