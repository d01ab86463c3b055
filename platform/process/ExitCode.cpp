/*
 * Reports a process's exit code by querying its pidfd with waitid, which neither blocks nor reaps
 * the process. The result is STILL_ACTIVE while it runs, its exit status after a normal exit, and
 * 1 after death by a signal.
 */
#include "platform/process/Processes.h"

#include <cerrno>

#include <sys/wait.h>

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto object = standin::lookUpProcess(process);
    if (!object)
        return FALSE;
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!object->hasAccess(PROCESS_QUERY_LIMITED_INFORMATION) && !object->hasAccess(PROCESS_QUERY_INFORMATION)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    siginfo_t info{};
    // WNOWAIT leaves the ended child to be reaped when its last handle closes.
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(object->pidfd()), &info,
                 WEXITED | WNOHANG | WNOWAIT) != 0) {
        // ECHILD arises for a process that is not this process's child, such as one from
        // OpenProcess, whose state waitid cannot report.
        SetLastError(errno == ECHILD ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // With WNOHANG, si_pid stays 0 while the process has not ended.
    if (info.si_pid == 0)
        *exitCode = STILL_ACTIVE;
    else
        *exitCode = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 1u;
    return TRUE;
}
