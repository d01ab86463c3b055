#include "platform/pipes/PipeServer.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeHandshake.h"

namespace standin {
namespace {

constexpr int kBacklog = 16;
// A client that takes none of the bytes written to it for this long is let go: the owner's
// thread must not wait in a write for as long as the client likes.
constexpr int kServerWriteTimeOutMs = 100;

// The lock that makes one live server the owner of a pipe name; -1 with the last error set.
int takeName(const std::string& lockPath)
{
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        SetLastError(err == EWOULDBLOCK ? ERROR_ACCESS_DENIED : win32ErrorFromErrno(err));
        return -1;
    }
    return fd;
}

// A listening socket at the address, reachable by its owner only; -1 with the last error set.
int listenAt(const PipeAddress& address)
{
    if (::unlink(address.addressPath()) != 0 && errno != ENOENT) { // a stale socket
        setLastErrorFromErrno();
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return -1;
    }
    if (::bind(fd, address.address(), address.addressLength()) != 0 ||
        ::chmod(address.addressPath(), 0600) != 0 || ::listen(fd, kBacklog) != 0) {
        const int err = errno;
        ::unlink(address.addressPath());
        ::close(fd);
        setLastErrorFromErrno(err);
        return -1;
    }
    return fd;
}

} // namespace

std::shared_ptr<PipeServer> PipeServer::create(const PipeAddress& address)
{
    const int lockFd = takeName(address.lockPath());
    if (lockFd < 0)
        return nullptr;
    const int listenFd = listenAt(address);
    const int wakeFd = listenFd >= 0 ? ::eventfd(0, EFD_CLOEXEC) : -1;
    if (wakeFd < 0) {
        if (listenFd >= 0) {
            setLastErrorFromErrno();
            ::close(listenFd);
            ::unlink(address.addressPath());
        }
        ::close(lockFd);
        return nullptr;
    }
    std::shared_ptr<PipeServer> server(new PipeServer(listenFd, lockFd, wakeFd, address.socketPath()));
    server->acceptor_ = std::thread([raw = server.get()] { raw->acceptLoop(); });
    return server;
}

PipeServer::PipeServer(int listenFd, int lockFd, int wakeFd, std::string socketPath)
    : listenFd_(listenFd), lockFd_(lockFd), wakeFd_(wakeFd), socketPath_(std::move(socketPath))
{
}

PipeServer::~PipeServer()
{
    close();
}

bool PipeServer::admits(unsigned peerUid)
{
    return peerUid == ::geteuid() || peerUid == 0;
}

void PipeServer::acceptLoop()
{
    std::vector<pollfd> fds;
    for (;;) {
        fds.assign({{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}});
        const int timeOutMs = pending_.fillPoll(fds, PendingClients::Clock::now());
        if (::poll(fds.data(), fds.size(), timeOutMs) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof(count));
            std::lock_guard<std::mutex> lock(mutex_);
            if (closed_) {
                pending_.clear();
                return;
            }
        }
        pending_.sweep(fds.data() + 2, PendingClients::Clock::now(), [this](int fd) { takeRequest(fd); });
        if (fds[0].revents & POLLIN)
            acceptOne();
        endLapsedTurn();
        answerWaiters();
    }
}

// Peer check first, then the client's request: at once when it has arrived, else later.
void PipeServer::acceptOne()
{
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || !admits(peer.uid)) {
        sendByte(fd, handshake::kDenied);
        ::close(fd);
        return;
    }
    char request = 0;
    const ssize_t count = ::recv(fd, &request, 1, MSG_DONTWAIT);
    if (count == 1)
        answer(fd, request);
    else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        awaitNextRequest(fd);
    else
        ::close(fd);
}

void PipeServer::takeRequest(int fd)
{
    char request = 0;
    if (::recv(fd, &request, 1, MSG_DONTWAIT) == 1)
        answer(fd, request);
    else
        ::close(fd);
}

void PipeServer::answer(int fd, char request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool free = isFreeFor(fd);
    if (request == handshake::kOpen && free && sendByte(fd, handshake::kAccepted)) {
        client_ = std::make_shared<PipeStream>(fd, kServerWriteTimeOutMs);
        state_ = State::Connected;
        turnFd_ = -1;
        changed_.notify_all();
        return;
    }
    if (request == handshake::kWait && !free && pending_.addWaiter(fd))
        return;
    if ((request == handshake::kOpen || request == handshake::kWait) &&
        sendByte(fd, free ? handshake::kAccepted : handshake::kBusy))
        awaitNextRequest(fd);
    else
        ::close(fd);
}

// A client that was told busy or free usually asks again at once (waits, or opens): its
// connection serves that request too.
void PipeServer::awaitNextRequest(int fd)
{
    pending_.addGreeting(fd, PendingClients::Clock::now() + std::chrono::milliseconds(handshake::kRequestTimeOutMs));
}

// The turn ends when its client is no longer held: it opened, hung up, or let its time pass.
void PipeServer::endLapsedTurn()
{
    if (turnFd_ >= 0 && !pending_.holds(turnFd_))
        turnFd_ = -1;
}

// One waiter at a time, the one that has waited longest: told all at once, the client that
// asks quickest would win every time (one that reconnects the moment it is let go, say).
void PipeServer::answerWaiters()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isFree())
            return;
        waitersFirst_ = false;
    }
    if (turnFd_ >= 0)
        return;
    for (int fd = pending_.takeOldestWaiter(); fd >= 0; fd = pending_.takeOldestWaiter()) {
        if (sendByte(fd, handshake::kAccepted)) {
            awaitNextRequest(fd);
            turnFd_ = fd;
            return;
        }
        ::close(fd);
    }
}

void PipeServer::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof(one));
}

BOOL PipeServer::connect()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (state_ == State::Connected) {
        SetLastError(ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    state_ = State::Listening;
    waitersFirst_ = true; // an open that comes before the acceptor has told them waits its turn
    wake(); // the clients that wait for a free instance learn it now
    changed_.wait(lock, [this] { return state_ == State::Connected || closed_; });
    if (closed_) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    return TRUE;
}

BOOL PipeServer::disconnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_) {
        client_->shutDown();
        client_.reset();
    }
    state_ = State::Disconnected;
    return TRUE;
}

std::shared_ptr<PipeStream> PipeServer::client()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!client_)
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return client_;
}

BOOL PipeServer::peek(void* buffer, DWORD size, DWORD* copied, DWORD* available)
{
    auto stream = client();
    return stream ? stream->peek(buffer, size, copied, available) : FALSE;
}

BOOL PipeServer::read(void* buffer, DWORD size, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    auto stream = client();
    return stream ? stream->read(buffer, size, done) : FALSE;
}

BOOL PipeServer::write(const void* data, DWORD size, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    auto stream = client();
    return stream ? stream->write(data, size, done) : FALSE;
}

void PipeServer::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        if (client_) {
            client_->shutDown();
            client_.reset();
        }
        changed_.notify_all();
    }
    wake();
    if (acceptor_.joinable())
        acceptor_.join();
    ::unlink(socketPath_.c_str()); // still ours: the name's lock is held until here
    ::close(listenFd_);
    ::close(wakeFd_);
    ::close(lockFd_);
}

} // namespace standin
