/*
 * Builds anonymous pipes on a Unix-domain stream socket pair, with each side shut down in one
 * direction so that one handle only reads and the other only writes. Sends use MSG_NOSIGNAL, so a
 * write after the reader is gone fails with ERROR_BROKEN_PIPE instead of raising SIGPIPE.
 */
#include "platform/process/AnonymousPipe.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// One end of the pipe. The ends are the two sides of a stream socket pair, so a writer whose
// reader is gone gets an error instead of SIGPIPE.
class PipeEnd : public standin::HandleObject {
public:
    explicit PipeEnd(int fd) : fd_(fd) {}
    ~PipeEnd() override { ::close(fd_); }

    BOOL read(void* buffer, DWORD size, DWORD* done) override
    {
        if (done != nullptr)
            *done = 0;
        ssize_t got;
        do
            got = ::recv(fd_, buffer, size, 0);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            SetLastError(errno == ENOTCONN || errno == ECONNRESET ? ERROR_BROKEN_PIPE : standin::setLastErrorFromErrno());
            return FALSE;
        }
        // recv gives 0 both for a zero-size read and for a writer that is gone; only the second is
        // an error, so a zero-size read succeeds.
        if (got == 0 && size > 0) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
        if (done != nullptr)
            *done = static_cast<DWORD>(got);
        return TRUE;
    }

    BOOL write(const void* data, DWORD size, DWORD* done) override
    {
        if (done != nullptr)
            *done = 0;
        const char* bytes = static_cast<const char*>(data);
        DWORD written = 0;
        // Loops until every byte is sent, since a stream send may take only part of them.
        while (written < size) {
            const ssize_t sent = ::send(fd_, bytes + written, size - written, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0) {
                SetLastError(errno == EPIPE || errno == ECONNRESET ? ERROR_BROKEN_PIPE : standin::setLastErrorFromErrno());
                return FALSE;
            }
            written += static_cast<DWORD>(sent);
        }
        if (done != nullptr)
            *done = written;
        return TRUE;
    }

    int descriptor() const override { return fd_; }

private:
    int fd_;
};

} // namespace

BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES, DWORD)
{
    if (readPipe == nullptr || writePipe == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // ends[0] becomes the read end and ends[1] the write end; the shutdowns below make a read on
    // the write end see end of file.
    int ends[2];
    // SOCK_CLOEXEC keeps both ends from staying open across an exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        standin::setLastErrorFromErrno();
        return FALSE;
    }
    ::shutdown(ends[0], SHUT_WR);
    ::shutdown(ends[1], SHUT_RD);
    *readPipe = standin::registerHandle(std::make_shared<PipeEnd>(ends[0]));
    *writePipe = standin::registerHandle(std::make_shared<PipeEnd>(ends[1]));
    return TRUE;
}
