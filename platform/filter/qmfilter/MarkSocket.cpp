#include "platform/filter/qmfilter/MarkSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/LocalSockets.h"
#include "platform/filter/FilterProtocol.h"

namespace standin {
namespace {

// The operation byte and the descriptor sent with it (-1 when none came).
bool receiveRequest(int client, char& operation, int& fd)
{
    fd = -1;
    return receiveByteWithDescriptor(client, operation, fd) == 1 && fd >= 0;
}

} // namespace

MarkSocket::~MarkSocket()
{
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }
}

bool MarkSocket::listen(const std::string& path)
{
    sockaddr_un address{};
    if (!fillSocketAddress(path, address))
        return false;
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listenFd_, 128) != 0) {
        spdlog::error("filter socket failed. path={}, errno={}", path, errno);
        return false;
    }
    path_ = path;
    return true;
}

void MarkSocket::serveOne(PreContentGroup& group)
{
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const timeval limit{kFilterReplySeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // A client may send several requests, each answered in turn, until it closes its side.
    for (;;) {
        char operation = 0;
        int fd = -1;
        const bool received = receiveRequest(client, operation, fd);
        const bool done =
            received && (operation == kFilterMark ? group.mark(fd) : operation == kFilterUnmark && group.unmark(fd));
        if (fd >= 0)
            ::close(fd);
        if (!received && operation == 0)
            break;
        const char reply = done ? kFilterDone : kFilterFailed;
        if (::send(client, &reply, 1, MSG_NOSIGNAL) != 1 || !received)
            break;
    }
    ::close(client);
}

} // namespace standin
