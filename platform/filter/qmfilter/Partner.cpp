/*
 * Starts, adopts and talks with the other process of the filter pair. start forks and re-executes
 * this program with the link and the held descriptors placed at 3 to 6 and their numbers in argv,
 * which parsePartnerArguments reads back in the started process. Afterwards link_ carries one-byte
 * messages (hear, tellEnd) and pidfd_ turns readable when the partner ends, for awaitGone. release
 * runs before each start or adopt, so one Partner watches one process at a time.
 */
#include "platform/filter/qmfilter/Partner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

namespace standin {
namespace {

// The one message on the link; any other byte is heard as Nothing.
constexpr char kEnd = 'E';
// Where a started partner finds the link and the held descriptors.
constexpr int kFirstPassed = 3;

int watchProcess(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// In the child between fork and exec: only the link and the held descriptors stay open, at 3 to
// 6 (async-signal-safe calls only).
void passDescriptors(const int (&passed)[4])
{
    // Copies first go to 7 or above, so no dup2 below can close a source still needed: with the
    // link at 4 and the lock at 3, dup2 of the link onto 3 would otherwise close the lock before
    // it is moved.
    int moved[4];
    for (int i = 0; i < 4; ++i)
        moved[i] = passed[i] >= 0 ? ::fcntl(passed[i], F_DUPFD_CLOEXEC, kFirstPassed + 4) : -1;
    for (int i = 0; i < 4; ++i) {
        // dup2 leaves the new number without close-on-exec, so 3 to 6 survive execl, while every
        // number from 7 up is closed by close_range.
        if (moved[i] >= 0)
            ::dup2(moved[i], kFirstPassed + i);
    }
    ::close_range(kFirstPassed + 4, ~0U, 0);
}

bool parseNumber(const char* text, long long& value)
{
    char* end = nullptr;
    // Reset so that ERANGE can only come from this call; an empty text, trailing characters or an
    // out-of-range value all give false, as "12x" does.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

} // namespace

Partner::~Partner()
{
    release();
}

void Partner::release()
{
    for (int* fd : {&link_, &pidfd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    pid_ = 0;
}

bool Partner::start(const char* role, const HeldDescriptors& held, const std::string& machineRoot)
{
    release();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        spdlog::error("filter cannot start its {}: no link ({})", role, std::strerror(errno));
        return false;
    }
    // Everything the child needs is made before the fork: after it, only plain system calls.
    const std::string self = std::to_string(::getpid());
    const int passed[4] = {pair[1], held.lock, held.group, held.recorder};
    std::string numbers[4];
    // Index 0 is the child's end of the link; a held value of -1 goes out as the argument "-1",
    // the others as "3" to "6" by position.
    for (int i = 0; i < 4; ++i)
        numbers[i] = std::to_string(passed[i] >= 0 ? kFirstPassed + i : -1);
    const pid_t child = ::fork();
    if (child == 0) {
        passDescriptors(passed);
        ::execl("/proc/self/exe", "qmfilter", machineRoot.c_str(), role, self.c_str(), numbers[0].c_str(),
                numbers[1].c_str(), numbers[2].c_str(), numbers[3].c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pair[1]);
    // pair[1] is closed before this check in both cases, so once the child dies no end of its side
    // stays open and hear sees Gone.
    if (child < 0) {
        spdlog::error("filter cannot start its {}: {}", role, std::strerror(errno));
        ::close(pair[0]);
        return false;
    }
    adopt(child, pair[0]);
    spdlog::info("filter started its {}. pid={}", role, child);
    return true;
}

void Partner::adopt(pid_t pid, int link)
{
    release();
    pid_ = pid;
    link_ = link;
    pidfd_ = watchProcess(pid);
}

Partner::Heard Partner::hear()
{
    char message = 0;
    // Nonblocking: 0 bytes means the partner's end closed, and any error other than EAGAIN or
    // EINTR is taken the same way.
    const ssize_t got = ::recv(link_, &message, 1, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return Heard::Nothing;
    if (got <= 0)
        return Heard::Gone;
    return message == kEnd ? Heard::End : Heard::Nothing;
}

void Partner::tellEnd()
{
    if (link_ >= 0)
        (void)::send(link_, &kEnd, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Partner::awaitGone(std::chrono::milliseconds limit)
{
    if (pidfd_ < 0)
        return;
    pollfd gone{pidfd_, POLLIN, 0};
    // Returns on readiness, on timeout or on an error other than EINTR, without telling which; a
    // signal restarts the wait with the full limit.
    while (::poll(&gone, 1, static_cast<int>(limit.count())) < 0 && errno == EINTR) {
    }
}

bool lockStillNamed(const HeldDescriptors& held, const std::string& lockPath)
{
    struct stat heldLock {}, named {};
    return ::fstat(held.lock, &heldLock) == 0 && ::stat(lockPath.c_str(), &named) == 0 &&
           heldLock.st_dev == named.st_dev && heldLock.st_ino == named.st_ino;
}

bool parsePartnerArguments(int argc, char** argv, pid_t& partner, int& link, HeldDescriptors& held)
{
    if (argc != 8)
        return false;
    long long values[5];
    for (int i = 0; i < 5; ++i) {
        if (!parseNumber(argv[3 + i], values[i]))
            return false;
    }
    partner = static_cast<pid_t>(values[0]);
    link = static_cast<int>(values[1]);
    held.lock = static_cast<int>(values[2]);
    held.group = static_cast<int>(values[3]);
    held.recorder = static_cast<int>(values[4]);
    // Close-on-exec again, so a partner this process starts later gets them only through
    // passDescriptors; the recorder alone may be -1 and still pass.
    for (int fd : {link, held.lock, held.group, held.recorder}) {
        if (fd >= 0)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    return partner > 0 && link >= 0 && held.lock >= 0 && held.group >= 0;
}

} // namespace standin
