/*
 * Implements process handles over Linux pidfds. A ProcessObject holds a process id, its pidfd, its
 * access mask and whether this process must reap it as a child; handles come from registerHandle
 * and are found again through lookUpHandleAs. Waiting polls the pidfd, which becomes readable once
 * the process ends. OpenProcess grants synchronize and limited-query rights for any process and
 * wider rights only over processes with the caller's effective user id.
 */
#include "platform/process/Processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/ProcessTable.h"
#include "platform/shelllog/ShellEventLog.h"

namespace standin {
namespace {

// The pseudo handle value -1 names the calling process.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
constexpr DWORD kForeignProcessRights = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

bool ownedByCaller(DWORD processId)
{
    unsigned uid = 0;
    return processUserId(processId, uid) && uid == ::geteuid();
}

bool isExplorer(DWORD processId)
{
    ProcessRecord record;
    return readProcessRecord(processId, record) && record.exeName == "explorer.exe";
}

} // namespace

int openPidfd(DWORD processId)
{
    // pidfd_open is called through syscall; the descriptor it returns is already close-on-exec.
    const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0u);
    if (fd < 0) {
        // A missing process (ESRCH) and an invalid id (EINVAL) both report
        // ERROR_INVALID_PARAMETER.
        SetLastError(errno == ESRCH || errno == EINVAL ? ERROR_INVALID_PARAMETER : setLastErrorFromErrno());
        return -1;
    }
    return static_cast<int>(fd);
}

ProcessObject::ProcessObject(DWORD id, int pidfd, DWORD access, bool child)
    : id_(id), pidfd_(pidfd), access_(access), child_(child)
{
}

ProcessObject::~ProcessObject()
{
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

DWORD ProcessObject::wait(DWORD milliseconds)
{
    if (!hasAccess(SYNCHRONIZE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return WAIT_FAILED;
    }
    pollfd entry{pidfd_, POLLIN, 0};
    // INFINITE becomes poll's -1; other values are capped at INT_MAX. After EINTR the loop polls
    // again with the full timeout.
    const int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    for (;;) {
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0)
            return WAIT_OBJECT_0;
        if (ready == 0)
            return WAIT_TIMEOUT;
        if (errno != EINTR) {
            setLastErrorFromErrno();
            return WAIT_FAILED;
        }
    }
}

void ProcessObject::close()
{
    // Only a child object reaps. The nonblocking waitid without WNOWAIT reaps an ended child, and
    // then the destructor closes the pidfd.
    if (!child_ || pidfd_ < 0)
        return;
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) == 0 &&
        info.si_pid != 0)
        return;
    // Still running: reap it whenever it ends, so it leaves no zombie behind.
    const int fd = pidfd_;
    // The running child's pidfd moves to the detached thread, which reaps the child and closes it;
    // -1 here keeps the destructor from closing it too.
    pidfd_ = -1;
    std::thread([fd] {
        siginfo_t ended{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &ended, WEXITED) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }).detach();
}

std::shared_ptr<ProcessObject> lookUpProcess(HANDLE process)
{
    // Each lookup of the pseudo handle builds a fresh object with full rights and a new pidfd,
    // closed when the last shared pointer drops.
    if (process == kCurrentProcess) {
        const int fd = openPidfd(static_cast<DWORD>(::getpid()));
        if (fd < 0)
            return nullptr;
        return std::make_shared<ProcessObject>(static_cast<DWORD>(::getpid()), fd, PROCESS_ALL_ACCESS, false);
    }
    return lookUpHandleAs<ProcessObject>(process);
}

} // namespace standin

HANDLE OpenProcess(DWORD desiredAccess, BOOL, DWORD processId)
{
    if (processId == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int fd = standin::openPidfd(processId);
    if (fd < 0)
        return nullptr;
    // Rights beyond the foreign set need the same effective user id; SYNCHRONIZE alone works for
    // any process.
    if ((desiredAccess & ~standin::kForeignProcessRights) != 0 && !standin::ownedByCaller(processId)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // The requested rights are stored as asked, and the object is never a child, so closing it
    // never reaps.
    return standin::registerHandle(std::make_shared<standin::ProcessObject>(processId, fd, desiredAccess, false));
}

BOOL TerminateProcess(HANDLE process, UINT)
{
    auto object = standin::lookUpProcess(process);
    if (!object)
        return FALSE;
    if (!object->hasAccess(PROCESS_TERMINATE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // A readable pidfd means the process has already ended; that counts as access denied. The exit
    // code argument is ignored.
    pollfd ended{object->pidfd(), POLLIN, 0};
    if (::poll(&ended, 1, 0) > 0) {
        SetLastError(ERROR_ACCESS_DENIED); // it has ended already
        return FALSE;
    }
    // The name is read before the kill, while the process still exists in /proc.
    const bool explorer = standin::isExplorer(object->id());
    if (::syscall(SYS_pidfd_send_signal, object->pidfd(), SIGKILL, nullptr, 0u) != 0) {
        // A process that has already ended cannot be ended again.
        SetLastError(errno == ESRCH ? ERROR_ACCESS_DENIED : standin::setLastErrorFromErrno());
        return FALSE;
    }
    // Explorer starts again by itself when its process is ended; the machine records that.
    if (explorer)
        standin::recordShellEvent({{"event", "ExplorerRestart"}, {"processId", object->id()}});
    return TRUE;
}

HANDLE GetCurrentProcess()
{
    return standin::kCurrentProcess;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(::getpid());
}

DWORD GetProcessId(HANDLE process)
{
    auto object = standin::lookUpProcess(process);
    // Returns 0 when the handle does not name a process.
    return object ? object->id() : 0;
}
