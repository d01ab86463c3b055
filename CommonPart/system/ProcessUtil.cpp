/*
 * Process helpers by id or executable name: an existence check, a snapshot search that returns an
 * open handle with the process and parent ids, termination, and an open test for a path.
 * findHalvoryProcess tries Halvory.exe first, then HalvoryShell.exe. The caller owns any handle a
 * search returns.
 */
#include "CommonPart/system/SystemUtil.h"

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"

namespace {

// The rights a found handle carries: waiting on it, querying it and reading its memory.
constexpr DWORD kFindAccess = SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

bool startsWith(const wchar_t* text, const std::wstring& prefix)
{
    // Compares only as many characters as the prefix has. A shorter text stops matching at its
    // terminator, which differs from any prefix character.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i])
            return false;
    return true;
}

} // namespace

bool isProcessAlive(DWORD processId)
{
    // True when a process with the id can be opened. A process that exists but refuses this access
    // also gives false.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr)
        return false;
    CloseHandle(process);
    return true;
}

FoundProcess findProcessByName(const std::wstring& name)
{
    FoundProcess found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (!startsWith(entry.szExeFile, name))
            continue;
        HANDLE process = OpenProcess(kFindAccess, FALSE, entry.th32ProcessID);
        if (process != nullptr)
            found = FoundProcess{process, entry.th32ProcessID, entry.th32ParentProcessID};
        // The first name match ends the search. If that process cannot be opened, the result stays
        // default and later matches are not tried.
        break;
    }
    CloseHandle(snapshot);
    return found;
}

FoundProcess findHalvoryProcess()
{
    FoundProcess found = findProcessByName(L"Halvory.exe");
    if (found.handle == nullptr)
        found = findProcessByName(L"HalvoryShell.exe");
    return found;
}

bool terminateProcessById(DWORD processId)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr) {
        spdlog::error("Failed to open process.");
        return false;
    }
    const bool ended = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    if (ended)
        spdlog::info("Process terminated successfully.");
    else
        spdlog::error("Failed to terminate process.");
    return ended;
}

DWORD getCurrentProcessId()
{
    return GetCurrentProcessId();
}

bool canOpenPath(const std::wstring& path)
{
    try {
        // FILE_FLAG_BACKUP_SEMANTICS lets directories open too. The path must already exist and
        // grant read, write and execute.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        CloseHandle(file);
        return true;
    } catch (...) {
        return false;
    }
}
