/*
 * Runs ShellExecute requests without a desktop: execute classifies each one, executeAndRecord
 * journals it with its result, and results above 32 mean success. Shell locations count as done,
 * URLs and existing non-program paths go to xdg-open only when a machine fact asks for it, and
 * existing .exe files are started as child processes, with an elevation marker in their
 * environment for "runas".
 */
#include "platform/shell/ShellExecute.h"

#include <cstdint>
#include <string>

#include <sys/stat.h>

#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/process/CommandLine.h"
#include "platform/process/CreateProcess.h"
#include "platform/shelllog/ShellEventLog.h"
#include "platform/system/Elevation.h"
#include "platform/text/CodePages.h"

namespace {

// Any value above 32 reads as success to callers; results of 32 or less are errors mapped by
// errorOf.
constexpr int kSuccess = 42;
constexpr int kDeclined = -1; // not an SE_ERR_ value: the user declined the elevation

struct Request {
    std::wstring verb, file, parameters, directory;
    int show = 0;
};

std::wstring text(LPCWSTR value)
{
    return value != nullptr ? std::wstring(value) : std::wstring();
}

std::wstring lower(std::wstring value)
{
    for (auto& c : value)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return value;
}

bool endsWith(const std::wstring& value, const std::wstring& tail)
{
    return value.size() >= tail.size() && value.compare(value.size() - tail.size(), tail.size(), tail) == 0;
}

// "https://...", "mailto:..." — a scheme of two or more characters, so "C:" is no URL.
bool isUrl(const std::wstring& file)
{
    // "C:\tools" has its colon at 1 and is a path, while "mailto:x" has it at 6 after letters only
    // and is a URL; the scheme must start with a letter.
    const auto colon = file.find(L':');
    if (colon == std::wstring::npos || colon < 2)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const wchar_t c = file[i];
        const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
        if (!letter && !(i > 0 && ((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.')))
            return false;
    }
    return true;
}

bool isExplorerItself(const std::wstring& file)
{
    const std::wstring name = lower(file);
    // Case-insensitive; execute tests it before isUrl, so "shell:Desktop" is never taken for a
    // URL.
    return name == L"explorer.exe" || name == L"explorer" || name.rfind(L"shell:", 0) == 0;
}

void handToDesktop(const std::string& target)
{
    const nlohmann::json mode = standin::machineFact("shellExecute");
    // Without this fact, or when findProgram finds nothing, nothing is opened though the caller
    // still reports success; a failed start is ignored too.
    if (mode != "xdg-open")
        return;
    const std::string program = standin::findProgram(L"xdg-open");
    if (program.empty())
        return;
    const int keep[3] = {-1, -1, -1};
    PROCESS_INFORMATION started{};
    if (standin::startProgram(program, {L"xdg-open", standin::utf8ToUtf16(target)}, keep, {}, started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

// "runas" asks for elevation: the machine fact "runas": "decline" plays a user who says no.
int startProgram(const Request& request, const std::string& program, HANDLE* process)
{
    const bool elevate = lower(request.verb) == L"runas";
    if (elevate && standin::machineFact("runas") == "decline")
        return kDeclined;
    std::vector<std::string> environment;
    if (elevate)
        environment.push_back(std::string(standin::kElevatedVariable) + "=1");
    // A placeholder program name is prepended so the parameters split into arguments after element
    // 0, which thus always exists and is replaced by the file as given.
    std::vector<std::wstring> arguments = standin::splitCommandLine(L"x " + request.parameters);
    arguments[0] = request.file;
    const std::string folder = request.directory.empty() ? std::string() : standin::toLinuxPath(request.directory);
    const int keep[3] = {-1, -1, -1};
    PROCESS_INFORMATION started{};
    if (!standin::startProgram(program, arguments, keep, folder, started, environment))
        return GetLastError() == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
    CloseHandle(started.hThread);
    // The thread handle is always closed; the process handle goes to the caller when asked for,
    // else it is closed too.
    if (process != nullptr)
        *process = started.hProcess;
    else
        CloseHandle(started.hProcess);
    return kSuccess;
}

int execute(const Request& request, HANDLE* process)
{
    const std::wstring verb = lower(request.verb);
    const bool openVerb = verb.empty() || verb == L"open";
    if (request.file.empty())
        return SE_ERR_FNF;
    if (isExplorerItself(request.file))
        return openVerb || verb == L"explore" ? kSuccess : SE_ERR_NOASSOC;
    if (isUrl(request.file)) {
        if (!openVerb)
            return SE_ERR_NOASSOC;
        handToDesktop(standin::utf16ToUtf8(request.file));
        return kSuccess;
    }
    const std::string path = standin::toLinuxPath(request.file);
    struct stat st {};
    // A path with no Linux form, or one that cannot be stat'ed, is not found whatever the verb.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return SE_ERR_FNF;
    // Only regular files ending in .exe, in any letter case, are started; verb "print" on one
    // gives SE_ERR_NOASSOC.
    if (S_ISREG(st.st_mode) && endsWith(lower(request.file), L".exe")) {
        if (!openVerb && verb != L"runas")
            return SE_ERR_NOASSOC;
        return startProgram(request, path, process);
    }
    // Folders and other files take only "open" or "explore"; "runas" on them has no association.
    if (!openVerb && verb != L"explore")
        return SE_ERR_NOASSOC;
    handToDesktop(path);
    return kSuccess;
}

int executeAndRecord(const Request& request, HANDLE* process)
{
    const int result = execute(request, process);
    // Every request is journaled after it has run, failing ones included.
    standin::recordShellEvent({{"event", "ShellExecute"},
                               {"verb", standin::utf16ToUtf8(request.verb)},
                               {"file", standin::utf16ToUtf8(request.file)},
                               {"parameters", standin::utf16ToUtf8(request.parameters)},
                               {"directory", standin::utf16ToUtf8(request.directory)},
                               {"show", request.show},
                               {"result", result}});
    return result;
}

HINSTANCE asInstance(int value)
{
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(value));
}

DWORD errorOf(int result)
{
    switch (result) {
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case kDeclined: return ERROR_CANCELLED;
    // SE_ERR_NOASSOC and any other code land here.
    default: return ERROR_NO_ASSOCIATION;
    }
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show)
{
    const int result = executeAndRecord({text(verb), text(file), text(parameters), text(directory), show}, nullptr);
    if (result <= 32)
        SetLastError(errorOf(result));
    return asInstance(result);
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info)
{
    // cbSize must match exactly; a larger structure is refused too.
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Cleared first so hProcess is null on every failure and whenever SEE_MASK_NOCLOSEPROCESS is
    // not set.
    info->hProcess = nullptr;
    const bool keepProcess = (info->fMask & SEE_MASK_NOCLOSEPROCESS) != 0;
    const int result = executeAndRecord(
        {text(info->lpVerb), text(info->lpFile), text(info->lpParameters), text(info->lpDirectory), info->nShow},
        keepProcess ? &info->hProcess : nullptr);
    // hInstApp receives the result code even when the call fails.
    info->hInstApp = asInstance(result);
    if (result <= 32) {
        SetLastError(errorOf(result));
        return FALSE;
    }
    return TRUE;
}
