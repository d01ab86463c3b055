#include "platform/filter/qmfilter/MarkSocket.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/filter/FilterProtocol.h"

namespace standin {
namespace {

// The operation byte and the descriptor sent with it (-1 when none came).
bool receiveRequest(int client, char& operation, int& fd)
{
    fd = -1;
    iovec part{&operation, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    if (::recvmsg(client, &message, MSG_CMSG_CLOEXEC) != 1)
        return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&fd, CMSG_DATA(header), sizeof(int));
    }
    return fd >= 0;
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
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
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
    char operation = 0;
    int fd = -1;
    bool done = false;
    if (receiveRequest(client, operation, fd))
        done = operation == kFilterMark ? group.mark(fd) : operation == kFilterUnmark && group.unmark(fd);
    if (fd >= 0)
        ::close(fd);
    const char reply = done ? kFilterDone : kFilterFailed;
    (void)!::send(client, &reply, 1, MSG_NOSIGNAL);
    ::close(client);
}

} // namespace standin
