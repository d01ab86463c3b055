// Process handles: open, wait for, terminate. A process handle holds a pidfd, so it keeps
// naming the same process even when its id is reused.
#pragma once

#include <memory>

#include "platform/base/AccessRights.h"
#include "platform/base/Handles.h"

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_OPERATION 0x0008u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_CREATE_PROCESS 0x0080u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

// Access to a process of another user is limited to SYNCHRONIZE and
// PROCESS_QUERY_LIMITED_INFORMATION; any other right gives ERROR_ACCESS_DENIED. An id that
// names no process gives ERROR_INVALID_PARAMETER.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process at once (SIGKILL). Needs PROCESS_TERMINATE.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
#define STILL_ACTIVE 259u

// The exit code of a program this process started, or STILL_ACTIVE while it runs; a program
// ended by a signal reports 1. Needs PROCESS_QUERY_INFORMATION or
// PROCESS_QUERY_LIMITED_INFORMATION; a process this one did not start gives ERROR_ACCESS_DENIED.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The pseudo-handle of the calling process; it needs no closing.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE process);
// The full path of the process's program in Windows form (flags 0). Needs
// PROCESS_QUERY_LIMITED_INFORMATION; size is the buffer's length in characters on entry and
// the path's length on success; a short buffer gives ERROR_INSUFFICIENT_BUFFER.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, LPDWORD size);

namespace standin {

class ProcessObject : public HandleObject {
public:
    // Takes ownership of the pidfd. A child of this process is reaped once it has ended and
    // its last handle is closed.
    ProcessObject(DWORD id, int pidfd, DWORD access, bool child);
    ~ProcessObject() override;

    DWORD wait(DWORD milliseconds) override;
    void close() override;

    DWORD id() const { return id_; }
    DWORD access() const { return access_; }
    int pidfd() const { return pidfd_; }
    bool hasAccess(DWORD rights) const { return (access_ & rights) == rights; }

private:
    DWORD id_;
    int pidfd_;
    DWORD access_;
    bool child_;
};

// pidfd_open with the Win32 code of a failure set as last error; -1 on failure.
int openPidfd(DWORD processId);

// The process object behind a handle (the pseudo-handle of GetCurrentProcess included), or
// null with ERROR_INVALID_HANDLE.
std::shared_ptr<ProcessObject> lookUpProcess(HANDLE process);

} // namespace standin
