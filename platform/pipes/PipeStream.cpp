/*
 * Maps Windows pipe reads, writes and peeks onto a connected Unix-domain stream socket. A peer
 * that is gone becomes ERROR_BROKEN_PIPE on reads and ERROR_NO_DATA on writes. Each system call is
 * retried on EINTR. A write with a time-out uses non-blocking sends and polls for room until one
 * deadline taken at the start of that write. One-byte send and receive helpers sit beside the
 * class.
 */
#include "platform/pipes/PipeStream.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/base/LastError.h"

namespace standin {
namespace {

// Monotonic, so deadlines do not move when the wall clock is changed.
long long steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

PipeStream::~PipeStream()
{
    ::close(fd_);
}

BOOL PipeStream::read(void* buffer, DWORD size, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    if (size == 0)
        return TRUE;
    ssize_t count = -1;
    do {
        count = ::recv(fd_, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    if (count > 0) {
        if (done != nullptr)
            *done = static_cast<DWORD>(count);
        return TRUE;
    }
    // A recv result of 0 is the peer's orderly end; it and the reset and unconnected errors all
    // mean the pipe is broken.
    if (count == 0 || errno == ECONNRESET || errno == EPIPE || errno == ENOTCONN)
        SetLastError(ERROR_BROKEN_PIPE);
    else
        setLastErrorFromErrno();
    return FALSE;
}

BOOL PipeStream::write(const void* data, DWORD size, DWORD* done)
{
    const char* bytes = static_cast<const char*>(data);
    const bool bounded = writeTimeOutMs_ >= 0;
    // One deadline covers the whole write: with a 100 ms time-out, a send at 30 ms that takes half
    // the bytes leaves the poll 70 ms for the rest.
    const long long deadline = bounded ? steadyMilliseconds() + writeTimeOutMs_ : 0;
    DWORD written = 0;
    while (written < size) {
        const ssize_t count = ::send(fd_, bytes + written, size - written, MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && bounded && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitWritable(deadline))
                continue;
            // A peer that never makes room is cut off, and errno is set so that the branch below
            // reports ERROR_NO_DATA with the bytes sent so far.
            shutDown();
            errno = EPIPE;
        }
        if (count < 0) {
            if (done != nullptr)
                *done = written;
            if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
                SetLastError(ERROR_NO_DATA);
            else
                setLastErrorFromErrno();
            return FALSE;
        }
        written += static_cast<DWORD>(count);
    }
    if (done != nullptr)
        *done = written;
    return TRUE;
}

bool PipeStream::waitWritable(long long deadlineMs) const
{
    for (;;) {
        // Recomputed on each pass so that a poll cut short by a signal does not restart the full
        // wait.
        const long long left = deadlineMs - steadyMilliseconds();
        if (left <= 0)
            return false;
        pollfd writable{fd_, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, static_cast<int>(left));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

BOOL PipeStream::peek(void* buffer, DWORD size, DWORD* copied, DWORD* available)
{
    if (copied != nullptr)
        *copied = 0;
    if (available != nullptr)
        *available = 0;
    char probe = 0;
    // A null or empty buffer still peeks one byte into a local probe, so the call can tell a gone
    // peer (0) from one that has sent nothing yet (EAGAIN, which succeeds with 0 available).
    void* target = buffer != nullptr && size > 0 ? buffer : &probe;
    const size_t wanted = buffer != nullptr && size > 0 ? size : 1;
    ssize_t count = -1;
    do {
        count = ::recv(fd_, target, wanted, MSG_PEEK | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0)
        waiting = count > 0 ? static_cast<int>(count) : 0;
    if (available != nullptr)
        *available = static_cast<DWORD>(waiting);
    if (copied != nullptr && target == buffer && count > 0)
        *copied = static_cast<DWORD>(count);
    return TRUE;
}

void PipeStream::shutDown()
{
    ::shutdown(fd_, SHUT_RDWR);
}

bool sendByte(int fd, char byte)
{
    ssize_t count = -1;
    do {
        count = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

bool receiveByte(int fd, int timeOutMs, char& byte)
{
    pollfd waiting{fd, POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&waiting, 1, timeOutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return false;
    ssize_t count = -1;
    do {
        count = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    return count == 1;
}

} // namespace standin
