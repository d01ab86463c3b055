/*
 * Serves a Unix-domain stream socket at a path: the constructor binds and listens, then one thread
 * accepts connections one at a time and either echoes bytes back or counts newline-bearing reads.
 * The destructor raises the stop flag and shuts the listening socket down, then joins the thread
 * and removes the path. connectTo and sendAll are the client side.
 */
#include "tests/bench/pipes/RawSocketPeer.h"

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace bench {
namespace {

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Longer paths are cut to fit; the zeroed address keeps sun_path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

} // namespace

int connectTo(const std::string& path)
{
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error rather than SIGPIPE.
        const ssize_t count = ::send(fd, data, size, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

RawSocketPeer::RawSocketPeer(const std::string& path, Mode mode) : path_(path), mode_(mode)
{
    const sockaddr_un address = addressOf(path);
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // If bind or listen fails no thread starts, which the destructor's joinable check allows for.
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listenFd_, 16) == 0)
        thread_ = std::thread([this] { serve(); });
}

RawSocketPeer::~RawSocketPeer()
{
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::unlink(path_.c_str());
}

void RawSocketPeer::serve()
{
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (mode_ == Mode::Echo)
            echo(fd);
        else
            countLine(fd);
        ::close(fd);
    }
}

void RawSocketPeer::echo(int fd)
{
    std::vector<char> buffer(65536);
    for (;;) {
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0 || !sendAll(fd, buffer.data(), static_cast<std::size_t>(count)))
            return;
    }
}

void RawSocketPeer::countLine(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
        if (count <= 0)
            return;
        // Adds at most one per read, so two lines arriving in one read count once.
        if (std::memchr(buffer, '\n', static_cast<std::size_t>(count)) != nullptr)
            ++lines_;
    }
}

} // namespace bench
