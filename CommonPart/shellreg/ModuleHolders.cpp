// Ending the processes that have one of the extension's modules loaded.
#include "CommonPart/shellreg/ShellExtensionInstaller.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/shellreg/ProcessSnapshot.h"
#include "CommonPart/text/TextConversion.h"

namespace {

constexpr DWORD kMaxModules = 1024;
constexpr DWORD kModulePathLength = 260;
// An ended process is waited for this long at most, so one that will not end cannot hold up
// an upgrade or an uninstall forever.
constexpr DWORD kEndWaitMs = 10000;
constexpr int kSettleMs = 1000;
const std::wstring kNeverEnded = L"OmbrixTools.exe";

// The module paths of the process that contain one of the names.
std::vector<std::wstring> heldModules(HANDLE process, const std::list<std::wstring>& names)
{
    std::vector<std::wstring> held;
    std::vector<HMODULE> modules(kMaxModules);
    DWORD needed = 0;
    if (!K32EnumProcessModules(process, modules.data(), kMaxModules * sizeof(HMODULE), &needed))
        return held;
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), kMaxModules);
    for (DWORD i = 0; i < count; ++i) {
        wchar_t path[kModulePathLength] = {};
        const DWORD length = K32GetModuleFileNameExW(process, modules[i], path, kModulePathLength);
        const std::wstring modulePath(path, length);
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::wstring& name) { return modulePath.find(name) != std::wstring::npos; }))
            held.push_back(modulePath);
    }
    return held;
}

// The holders by process id (ascending), with their executable names.
std::map<DWORD, std::wstring> findHolders(const std::list<std::wstring>& names, bool& snapshotFailed)
{
    std::map<DWORD, std::wstring> holders;
    snapshotFailed = shellreg::walkProcesses([&](const PROCESSENTRY32W& entry) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (process == nullptr)
            return true;
        for (const std::wstring& module : heldModules(process, names)) {
            spdlog::info("{} Loaded By Process: {}", wideToUtf8(module), wideToUtf8(entry.szExeFile));
            holders.emplace(entry.th32ProcessID, entry.szExeFile);
        }
        CloseHandle(process);
        return true;
    }) == shellreg::SnapshotResult::Failed;
    return holders;
}

bool endProcess(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        return true; // not ours to end: skipped
    const bool ended = TerminateProcess(process, 0) && WaitForSingleObject(process, kEndWaitMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

} // namespace

bool ShellExtensionInstaller::killModuleHolders(const std::list<std::wstring>& moduleNames)
{
    bool snapshotFailed = false;
    const auto holders = findHolders(moduleNames, snapshotFailed);
    if (snapshotFailed) {
        spdlog::error("Failed to create process snapshot");
        return false;
    }
    bool allEnded = true;
    for (const auto& [processId, exeName] : holders) {
        // This process is never ended: it would not live to finish the job it is doing.
        if (exeName == kNeverEnded || processId == GetCurrentProcessId())
            continue;
        if (!endProcess(processId)) {
            spdlog::error("Failed to terminate process: {}", wideToUtf8(exeName));
            allEnded = false;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    return allEnded;
}
