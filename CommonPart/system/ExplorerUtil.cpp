/*
 * Shell helpers that send SHChangeNotify events so Explorer refreshes a folder, an item, This PC
 * or file associations. They also open a path or shell: location in Explorer and end an Explorer
 * process. killExplorer uses openOwnExplorer, which checks runsAsCurrentUser so that only a
 * process of the caller's user is chosen.
 */
#include "CommonPart/system/SystemUtil.h"

#include <cstdint>

#include <spdlog/spdlog.h>

#include "CommonPart/system/ProcessOwner.h"
#include "CommonPart/text/TextConversion.h"

namespace {

const wchar_t* const kThisPc = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// The first Explorer of the calling user, opened for ending; null when there is none. Another
// user's Explorer (another session) is never chosen.
HANDLE openOwnExplorer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE found = nullptr;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more && found == nullptr;
         more = Process32NextW(snapshot, &entry)) {
        // Matches the exact, case-sensitive executable name and skips the calling process itself.
        if (std::wstring(entry.szExeFile) != L"explorer.exe" || entry.th32ProcessID == GetCurrentProcessId())
            continue;
        // Query access lets runsAsCurrentUser read the token, SYNCHRONIZE lets killExplorer wait,
        // and terminate access lets it end the process. Handles to processes of other users are
        // closed at once.
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     entry.th32ProcessID);
        if (process != nullptr && runsAsCurrentUser(process))
            found = process;
        else if (process != nullptr)
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

} // namespace

void notifyFolderChanged(const std::wstring& path)
{
    // SHCNF_FLUSHNOWAIT delivers the notification without waiting for it to be handled.
    SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
}

void notifyItemChanged(const std::wstring& path)
{
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, path.c_str(), nullptr);
}

void notifyThisPcChanged()
{
    SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW, kThisPc, nullptr);
}

void notifyAssociationsChanged()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSHNOWAIT, nullptr, nullptr);
}

void openExplorer(const std::wstring& path)
{
    std::wstring target = path;
    for (auto& c : target)
        if (c == L'/')
            c = L'\\';
    // Slashes were already turned into backslashes, so "C:/Data" becomes "C:\\Data". A shell:
    // location is passed to explorer.exe as its argument; any other path is opened with the
    // explore verb.
    HINSTANCE instance = target.rfind(L"shell:", 0) == 0
                             ? ShellExecuteW(nullptr, L"open", L"explorer.exe", target.c_str(), nullptr, SW_SHOWNORMAL)
                             : ShellExecuteW(nullptr, L"explore", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto result = reinterpret_cast<std::intptr_t>(instance);
    // ShellExecuteW reports success with a value above 32.
    if (result > 32)
        spdlog::info("[openExplorer] success, path={}, ShellExecute result={}", wideToUtf8(target), result);
    else
        spdlog::info("[openExplorer] failed, path={}, ShellExecute result={}", wideToUtf8(target), result);
}

void killExplorer(const std::wstring&)
{
    HANDLE explorer = openOwnExplorer();
    if (explorer == nullptr)
        return;
    // Waits for the exit only when termination was accepted; the handle is closed in either case.
    if (TerminateProcess(explorer, 0))
        WaitForSingleObject(explorer, INFINITE);
    CloseHandle(explorer);
}
