// Upgrade and removal of the Explorer extension and the uninstall cleaner in an install folder.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"

namespace {

// Each name begins with a backslash and is appended directly to a folder path.
const std::wstring kExtensionDll = L"\\Tessary.dll";
const std::wstring kCleanerExe = L"\\Vornish.exe";
const std::wstring kOldContextMenuDll = L"\\QMContextMenu.dll";
const std::wstring kOldCopyHookDll = L"\\QMCopyHook.dll";
constexpr int kAfterKillMs = 500;

// A new file may be put in place only when no other user can have changed it and the caller's
// check, if any, accepts it.
bool accepted(const ModuleCheck& check, const std::wstring& path)
{
    // A missing file is accepted here because the move that follows fails and logs the error
    // itself.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true; // nothing to check: the move fails and says so
    // A file that others can change is refused even when there is no check.
    if (isProtectedFromOtherUsers(path) && (!check || check(path)))
        return true;
    spdlog::error("The new file failed its check and is not installed. {}", wideToUtf8(path));
    return false;
}

} // namespace

bool ShellExtensionInstaller::upgradeShellExtension(const std::wstring& installFolder, const std::wstring& newFolder,
                                                    const ModuleCheck& check)
{
    const std::wstring newDll = newFolder + kExtensionDll;
    const std::wstring newCleaner = newFolder + kCleanerExe;
    const std::wstring installedDll = installFolder + kExtensionDll;
    const std::wstring installedCleaner = installFolder + kCleanerExe;

    // The extension is unregistered, unused libraries are freed and holders are killed before the
    // pause, so the files are more likely to be free when the moves start.
    unregisterShellExtension();
    freeUnusedLibraries();
    killModuleHolders({L"QMContextMenu.dll", L"QMCopyHook.dll", L"Tessary.dll"});
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterKillMs));

    bool upgraded = false;
    // The DLL is registered only after it has been moved into place, and the result reflects the
    // DLL alone.
    if (accepted(check, newDll) && moveFileWhenFree(newDll, installedDll)) {
        registerShellExtension(installedDll);
        testCopyHookClass();
        upgraded = true;
    }
    // The cleaner is moved whether or not the DLL was upgraded, and its result is ignored.
    if (accepted(check, newCleaner))
        moveFileWhenFree(newCleaner, installedCleaner);
    // Files under the old names are removed on every upgrade. A missing file counts as success.
    deleteFileWhenFree(installFolder + kOldContextMenuDll);
    deleteFileWhenFree(installFolder + kOldCopyHookDll);
    return upgraded;
}

bool ShellExtensionInstaller::uninstallShellExtension(const std::wstring& installFolder)
{
    const std::wstring cleaner = installFolder + kCleanerExe;

    unregisterShellExtension();
    freeUnusedLibraries();
    // The list has one module more than the upgrade's list.
    killModuleHolders({L"QMContextMenu.dll", L"QMCopyHook.dll", L"Tessary.dll", L"Kestrune.dll"});
    deleteFileWhenFree(installFolder + kOldContextMenuDll);
    deleteFileWhenFree(installFolder + kOldCopyHookDll);
    deleteFileWhenFree(installFolder + kExtensionDll);

    // The cleaner is launched only when it exists and is protected from other users. The method
    // gives true in every case.
    if (GetFileAttributesW(cleaner.c_str()) == INVALID_FILE_ATTRIBUTES)
        spdlog::error("The path does not exist. {}", wideToUtf8(cleaner));
    else if (isProtectedFromOtherUsers(cleaner))
        launchProcess(cleaner, L"");
    return true;
}
