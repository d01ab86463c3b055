// Finding processes by executable name, the main Explorer process and a process's parent.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <functional>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/shellreg/ProcessSnapshot.h"
#include "CommonPart/text/TextConversion.h"

namespace {

// The opened process handle can be waited on, queried, and have its memory read.
constexpr DWORD kOpenByPrefixAccess = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
const std::wstring kExplorerExe = L"explorer.exe";
const std::wstring kTrayWindowClass = L"Shell_TrayWnd";

bool startsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The first process of a fresh snapshot whose name equals the name; 0 when none.
DWORD firstProcessNamed(const std::wstring& name, bool& snapshotFailed)
{
    DWORD found = 0;
    // The comparison is exact and case-sensitive. Returning false stops the walk, so the result is
    // the first match in snapshot order.
    snapshotFailed = shellreg::walkProcesses([&](const PROCESSENTRY32W& entry) {
        if (std::wstring(entry.szExeFile) != name)
            return true;
        found = entry.th32ProcessID;
        return false;
    }) == shellreg::SnapshotResult::Failed;
    return found;
}

struct TrayWindowSearch {
    DWORD processId = 0;
    bool found = false;
};

// This is the EnumWindows callback. Returning FALSE ends the enumeration once a Shell_TrayWnd
// window owned by the searched process is found.
BOOL visitTopLevelWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TrayWindowSearch*>(parameter);
    wchar_t className[256] = {};
    // Class names longer than 255 characters are cut, which cannot affect the match with the short
    // tray class name.
    GetClassNameW(window, className, 256);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (kTrayWindowClass == className && owner == search->processId) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool ownsTrayWindow(DWORD processId)
{
    TrayWindowSearch search{processId, false};
    EnumWindows(&visitTopLevelWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

// Opens the first process, in snapshot order, whose executable name starts with the given text;
// the comparison is case-sensitive. The caller owns the returned handle and must close it. The
// result is null when nothing matched or OpenProcess failed. An Empty walk is logged as a
// Process32First failure.
HANDLE ShellExtensionInstaller::openProcessByNamePrefix(const std::string& name)
{
    const std::wstring prefix = utf8ToWide(name);
    HANDLE opened = nullptr;
    const auto result = shellreg::walkProcesses([&](const PROCESSENTRY32W& entry) {
        if (!startsWith(entry.szExeFile, prefix))
            return true;
        opened = OpenProcess(kOpenByPrefixAccess, FALSE, entry.th32ProcessID);
        return false;
    });
    if (result == shellreg::SnapshotResult::Failed)
        spdlog::error("Failed to create process snapshot");
    else if (result == shellreg::SnapshotResult::Empty)
        spdlog::error("Process32First() failed");
    return opened;
}

DWORD ShellExtensionInstaller::findProcessIdByName(std::wstring exeName)
{
    // explorer.exe is routed to findMainExplorerPid so that the tray-owning instance is chosen,
    // not whichever comes first.
    if (exeName == kExplorerExe)
        return findMainExplorerPid();
    bool snapshotFailed = false;
    DWORD found = firstProcessNamed(exeName, snapshotFailed);
    if (snapshotFailed) {
        spdlog::error("Failed to create process snapshot");
        return 0;
    }
    // A second, fresh snapshot is searched when the first found nothing. A failure of that second
    // snapshot is not logged and also gives 0.
    if (found == 0)
        found = firstProcessNamed(exeName, snapshotFailed);
    return found;
}

// Tries, in order: the owner of the first Shell_TrayWnd window; then, among explorer.exe processes
// in snapshot order, the first that owns a tray window; then the first whose parent is
// winlogon.exe or userinit.exe; then simply the first. It returns 0 when none exists or the
// snapshot fails.
DWORD ShellExtensionInstaller::findMainExplorerPid()
{
    DWORD trayOwner = 0;
    if (HWND tray = FindWindowW(kTrayWindowClass.c_str(), nullptr);
        tray != nullptr && GetWindowThreadProcessId(tray, &trayOwner) != 0 && trayOwner != 0) {
        spdlog::debug("Found main explorer.exe process PID via Shell_TrayWnd: {}", trayOwner);
        return trayOwner;
    }
    std::vector<DWORD> explorers;
    const auto result = shellreg::walkProcesses([&](const PROCESSENTRY32W& entry) {
        if (kExplorerExe == entry.szExeFile)
            explorers.push_back(entry.th32ProcessID);
        return true;
    });
    if (result != shellreg::SnapshotResult::Failed) {
        for (DWORD id : explorers) {
            if (ownsTrayWindow(id)) {
                spdlog::debug("Found main explorer.exe process PID {} via window enumeration", id);
                return id;
            }
        }
        for (DWORD id : explorers) {
            const std::wstring parent = getParentProcessName(id);
            if (parent == L"winlogon.exe" || parent == L"userinit.exe") {
                spdlog::debug("Found main explorer.exe process PID {} via parent process check", id);
                return id;
            }
        }
        if (!explorers.empty()) {
            spdlog::warn("Using first explorer.exe process as fallback, PID: {}", explorers.front());
            return explorers.front();
        }
    }
    spdlog::warn("No explorer.exe process found");
    return 0;
}

// Copies the whole snapshot so both lookups see the same list, and the last entry with the process
// id sets the parent id. The result is empty when the process is missing, its parent id is 0, or
// the parent is no longer listed.
std::wstring ShellExtensionInstaller::getParentProcessName(DWORD processId)
{
    std::vector<PROCESSENTRY32W> entries;
    if (shellreg::walkProcesses([&](const PROCESSENTRY32W& entry) {
            entries.push_back(entry);
            return true;
        }) == shellreg::SnapshotResult::Failed)
        return {};
    DWORD parentId = 0;
    for (const auto& entry : entries)
        if (entry.th32ProcessID == processId)
            parentId = entry.th32ParentProcessID;
    if (parentId == 0)
        return {};
    for (const auto& entry : entries)
        if (entry.th32ProcessID == parentId)
            return entry.szExeFile;
    return {};
}
