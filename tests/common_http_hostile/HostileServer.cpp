/*
 * Runs the misbehaving server on one background thread. The constructor binds a loopback port and
 * starts serve, which accepts connections one after another and hands each to serveOne. serveOne
 * reads a whole request and records it under the mutex, so requests() can copy the list from the
 * test thread. It then asks the test's answer whether to send bytes, wait first or stay silent. A
 * self-pipe carries the stop signal: every poll also watches its read end, so one byte written by
 * the destructor wakes whichever wait is active.
 */
#include "tests/common_http_hostile/HostileServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace qmtest {

namespace {

constexpr int kSilentHoldMs = 10000;
// Each wait between reads of a request ends after this long, so a client that stops mid-request is
// answered with whatever arrived.
constexpr int kReadWaitMs = 5000;

// The Content-Length of a request head, 0 without one.
size_t contentLength(const std::string& head)
{
    // Searching for the name right after a CRLF skips the request line and matches only a header
    // name. The lowercase copy makes the match case-insensitive, and the number is then parsed
    // from the original head at the same offset, so "Content-Length: 5" gives 5.
    const std::string name = "\r\ncontent-length:";
    std::string lower = head;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t at = lower.find(name);
    return at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
}

void sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a client that already closed into a failed send instead of
        // SIGPIPE; the rest of the bytes is then dropped.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

HostileServer::HostileServer(Answer answer) : answer_(std::move(answer))
{
    // The zeroed address leaves the port at 0, so the system picks a free one and getsockname
    // reads it back for url().
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || ::pipe2(stopPipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("hostile server cannot listen");
    port_ = ntohs(address.sin_port);
    // The thread starts only after the listener, port and stop pipe all exist, since serve uses
    // each of them.
    thread_ = std::thread([this] { serve(); });
}

HostileServer::~HostileServer()
{
    (void)::write(stopPipe_[1], "x", 1);
    // The join comes before any descriptor is closed, because the thread may still be polling the
    // listener or the stop pipe.
    thread_.join();
    ::close(listener_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

std::string HostileServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HostileServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string HostileServer::reply(int status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " Reply\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

bool HostileServer::waitReadable(int fd, int ms)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, ms);
    // Returns false when the stop pipe fires, even if data also arrived. POLLHUP counts as
    // readable, so the following recv sees the close and returns 0.
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

void HostileServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        // A failed accept is skipped, and the loop goes back to polling.
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serveOne(connection);
        ::close(connection);
    }
}

std::string HostileServer::readRequest(int connection)
{
    std::string request;
    // wanted stays npos until the blank line ending the head arrives. For example, headEnd 40 with
    // Content-Length 10 gives 40 + 4 + 10 = 54 bytes, after which the loop stops reading.
    size_t wanted = std::string::npos;
    char buffer[65536];
    while (request.size() < wanted && waitReadable(connection, kReadWaitMs)) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
        const size_t headEnd = request.find("\r\n\r\n");
        if (wanted == std::string::npos && headEnd != std::string::npos)
            wanted = headEnd + 4 + contentLength(request.substr(0, headEnd + 2));
    }
    return request;
}

void HostileServer::serveOne(int connection)
{
    const std::string request = readRequest(connection);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
    }
    const HostileReply reply = answer_(request);
    // A silent reply waits only on the stop pipe, not on the connection, and returns without
    // sending; serve then closes the socket.
    if (reply.silent) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        ::poll(&stop, 1, kSilentHoldMs);
        return;
    }
    if (reply.delayMs > 0) {
        pollfd stop{stopPipe_[0], POLLIN, 0};
        // A nonzero result means the stop pipe fired or poll failed, so the reply is dropped
        // rather than sent late.
        if (::poll(&stop, 1, reply.delayMs) != 0)
            return;
    }
    // Shutting the write side after the bytes lets a client that reads until the connection ends
    // see the end at once; serve closes the socket afterwards.
    sendAll(connection, reply.bytes);
    ::shutdown(connection, SHUT_WR);
}

} // namespace qmtest
