#include "platform/files/OtherOpens.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace standin {

OtherOpens otherOpensOf(int fd)
{
    // A descriptor open for data takes the lease itself; one that only names the file (O_PATH)
    // opens it for reading first, and that open is the only one it brings.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return OtherOpens::Unknown;
    int probe = fd;
    if ((flags & O_PATH) != 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        probe = ::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0)
            return errno == EWOULDBLOCK ? OtherOpens::Some : OtherOpens::Unknown;
    }
    // Another open in the moment the lease is held breaks it with a signal to this process;
    // SIGIO, the default, would end it, so one that is ignored unless handled is asked for.
    const int signal = ::fcntl(probe, F_GETSIG);
    ::fcntl(probe, F_SETSIG, SIGURG);
    OtherOpens result = OtherOpens::None;
    if (::fcntl(probe, F_SETLEASE, F_WRLCK) == 0)
        ::fcntl(probe, F_SETLEASE, F_UNLCK);
    else
        result = errno == EAGAIN || errno == EBUSY ? OtherOpens::Some : OtherOpens::Unknown;
    if (probe != fd)
        ::close(probe);
    else
        ::fcntl(probe, F_SETSIG, signal < 0 ? 0 : signal);
    return result;
}

} // namespace standin
