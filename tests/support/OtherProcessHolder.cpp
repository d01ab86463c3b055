/*
 * Forks a child that opens the item and keeps the handle. Two pipes order the processes: the child
 * reports through one whether the open worked, then blocks reading the other until the parent
 * closes it.
 */
#include "tests/support/OtherProcessHolder.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qmtest {

OtherProcessHolder::OtherProcessHolder(const std::wstring& path, DWORD access, DWORD share, DWORD flags)
{
    int ready[2];
    int release[2];
    // When a pipe cannot be made, no child starts and opened() stays false.
    if (::pipe(ready) != 0 || ::pipe(release) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        const char state = handle == INVALID_HANDLE_VALUE ? 'f' : 'o';
        (void)!::write(ready[1], &state, 1);
        char ignored;
        (void)!::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    // This read blocks until the child's byte arrives, so opened() is settled once the constructor
    // returns.
    opened_ = ::read(ready[0], &state, 1) == 1 && state == 'o';
    ::close(ready[0]);
    releaseFd_ = release[1];
}

OtherProcessHolder::~OtherProcessHolder()
{
    // Closing the write end first makes the child's read see end-of-file and exit; waiting before
    // that would block forever.
    if (releaseFd_ >= 0)
        ::close(releaseFd_);
    if (pid_ > 0)
        ::waitpid(pid_, nullptr, 0);
}

} // namespace qmtest
