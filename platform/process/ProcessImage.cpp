/*
 * Returns a process's program file as a Windows path, read from its /proc exe link and mapped with
 * toWindowsPath; only flags 0 is accepted.
 */
#include <cstring>
#include <string>

#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/paths/PathMapping.h"
#include "platform/process/Processes.h"

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size)
{
    if (exeName == nullptr || size == nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = standin::lookUpProcess(process);
    if (!object)
        return FALSE;
    if (!object->hasAccess(PROCESS_QUERY_LIMITED_INFORMATION) && !object->hasAccess(PROCESS_QUERY_INFORMATION)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    char target[4096];
    const std::string link = "/proc/" + std::to_string(object->id()) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    if (length <= 0) {
        standin::setLastErrorFromErrno();
        return FALSE;
    }
    const std::wstring path = standin::toWindowsPath(std::string(target, static_cast<size_t>(length)));
    // *size counts wide characters, including the terminator. A 9-character path needs at least
    // 10, and on success *size becomes 9, without the terminator.
    if (path.size() >= *size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(exeName, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    *size = static_cast<DWORD>(path.size());
    return TRUE;
}
