/*
 * With no argument, removeRegistrations walks the current user's sync roots, unregistering each
 * and deleting its machine-wide registry key only when that succeeds. It then removes the Explorer
 * entries and drops the sandbox tables. Any first argument other than "clear" is unregistered as
 * one sync-root path. "clear" waits 3 s and ends the maintenance and upgrade services. It then
 * deletes the data folder's entries, keeping "shellext" and, unless "alldata" set clearAllData,
 * "DataBase".
 */
#include "tools/Vornish/UninstallCleaner.h"

#include <cstdio>
#include <cstring>

#include <spdlog/spdlog.h>

#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/logging/RotatingLog.h"
#include "CommonPart/registry/RegistryUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"

namespace qm {
namespace {

constexpr DWORD kClearDelayMs = 3000;

// Set from the command line before the "clear" mode runs: "DataBase" goes too.
bool clearAllData = false;

std::wstring productDataFolder()
{
    return getCommonAppDataPath() + L"\\OmbrixBrevan";
}

// Only the first process found by that name is ended. The handle from the lookup is closed, and
// termination goes by process id.
void endFirstProcessNamed(const std::wstring& name)
{
    const FoundProcess found = findProcessByName(name);
    if (found.handle != nullptr)
        CloseHandle(found.handle);
    if (found.processId != 0)
        terminateProcessById(found.processId);
}

void waitBeforeClearing(WaitClock& clock)
{
    // Sleeps the remaining time and loops, so an early wake still waits 3 s in total: woken after
    // 1000 ms, it sleeps 2000 ms more.
    const DWORD start = clock.ticks();
    while (clock.ticks() - start < kClearDelayMs)
        clock.sleep(kClearDelayMs - (clock.ticks() - start));
}

// The result reflects only the table drop; the registry and Explorer steps do not affect it.
bool removeRegistrations()
{
    WindowsShellExtensions extensions;
    extensions.walkCurrentUidSyncRoot(unregisterSyncRootEntry);
    extensions.unregisterClsid_navigation();
    extensions.unregisterDesktopNameSpace();
    return dropAllSandboxTables();
}

bool isExactly(const char* argument, const char* word)
{
    return std::strcmp(argument, word) == 0;
}

} // namespace

void initCleanerLogger()
{
    try {
        installRotatingDefaultLogger({"Vornish", productDataFolder() + L"\\Logs\\Vornish.log", 103809024, 1});
    } catch (const spdlog::spdlog_ex& error) {
        std::printf("Log init failed: %s\n", error.what());
    }
}

bool unregisterSyncRootPath(const std::wstring& path)
{
    const HRESULT result = CfUnregisterSyncRoot(path.c_str());
    if (FAILED(result)) {
        spdlog::error("Unregister SyncRootPath Failed. {},{}", wideToUtf8(path),
                      lastErrorText(static_cast<DWORD>(result)));
        return false;
    }
    spdlog::info("Unregister SyncRootPath Successed. {}", wideToUtf8(path));
    return true;
}

void unregisterSyncRootEntry(const std::wstring& keyPath, const std::wstring& rootPath)
{
    if (!unregisterSyncRootPath(rootPath))
        return;
    if (deleteRegTree(HKEY_LOCAL_MACHINE, keyPath))
        spdlog::info("[Reg] Delete Successed. {}", wideToUtf8(keyPath));
    else
        spdlog::error("[Reg] delete Failed." + wideToUtf8(keyPath));
}

bool clearMaintenanceFiles(WaitClock& clock)
{
    waitBeforeClearing(clock);
    endFirstProcessNamed(L"MaintenanceService.exe");
    endFirstProcessNamed(L"UpgradeService.exe");

    const std::wstring folder = productDataFolder();
    // A missing data folder gives false, which runCleaner logs as a failure.
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
        spdlog::info("Brevan 目录不存在。");
        return false;
    }
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        if (name == "." || name == ".." || name == "shellext" || (name == "DataBase" && !clearAllData))
            continue;
        // Removal results are not checked, so the function returns true once the folder exists.
        removePath(entry.path());
    }
    return true;
}

int runCleaner(int argc, char** argv, WaitClock& clock)
{
    spdlog::info("------开始释放本地资源------");
    if (argc < 2) {
        if (removeRegistrations())
            spdlog::info("数据库清理成功。");
        else
            spdlog::error("数据库表清理失败。");
        return 0;
    }
    // Any first argument other than exactly "clear" is taken as a sync-root path in the ANSI code
    // page.
    if (!isExactly(argv[1], "clear")) {
        unregisterSyncRootPath(ansiToWide(argv[1]));
        return 0;
    }
    // Set before clearMaintenanceFiles reads it. "alldata" must be the exact second argument, and
    // later arguments are ignored.
    clearAllData = argc > 2 && isExactly(argv[2], "alldata");
    if (clearMaintenanceFiles(clock))
        spdlog::info("清理维护文件成功。");
    else
        spdlog::error("清理维护文件失败。");
    return 0;
}

} // namespace qm
