#include "platform/pipes/PipeListener.h"

#include <cerrno>
#include <cstdint>
#include <map>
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
#include "platform/pipes/NamedPipes.h"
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

// This process's listeners, by socket path: each pipe name has one, shared by its instances.
struct Listeners {
    std::mutex mutex; // taken before a listener's own
    std::map<std::string, std::weak_ptr<PipeListener>> bySocket;
};

Listeners& listeners()
{
    static Listeners* const all = new Listeners();
    return *all;
}

} // namespace

std::shared_ptr<PipeListener::Instance> PipeListener::addInstance(const PipeAddress& address, DWORD maxInstances,
                                                                  bool firstInstance,
                                                                  std::shared_ptr<PipeListener>& listener)
{
    Listeners& all = listeners();
    std::lock_guard<std::mutex> registry(all.mutex);
    auto known = all.bySocket.find(address.socketPath());
    listener = known != all.bySocket.end() ? known->second.lock() : nullptr;
    if (listener && listener->owner_ != ::getpid())
        listener = nullptr; // a forked child's copy of its parent's: the parent serves the name
    if (listener && firstInstance) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (!listener) {
        listener = listen(address, maxInstances);
        if (!listener)
            return nullptr;
        all.bySocket[address.socketPath()] = listener;
        std::shared_ptr<Instance> first = listener->instances_.front();
        // Its clients wait in the socket's backlog until here, rather than being told busy.
        listener->acceptor_ = std::thread([raw = listener.get()] { raw->acceptLoop(); });
        return first;
    }
    std::lock_guard<std::mutex> lock(listener->mutex_);
    if (listener->maxInstances_ != PIPE_UNLIMITED_INSTANCES && listener->instances_.size() >= listener->maxInstances_) {
        SetLastError(ERROR_PIPE_BUSY);
        return nullptr;
    }
    listener->instances_.push_back(std::make_shared<Instance>());
    listener->waitersFirst_ = true; // the clients that wait for a free instance learn of it
    listener->wake();
    return listener->instances_.back();
}

std::shared_ptr<PipeListener> PipeListener::listen(const PipeAddress& address, DWORD maxInstances)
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
    std::shared_ptr<PipeListener> listener(
        new PipeListener(listenFd, lockFd, wakeFd, address.socketPath(), maxInstances));
    listener->instances_.push_back(std::make_shared<Instance>());
    return listener;
}

PipeListener::PipeListener(int listenFd, int lockFd, int wakeFd, std::string socketPath, DWORD maxInstances)
    : listenFd_(listenFd), lockFd_(lockFd), wakeFd_(wakeFd), socketPath_(std::move(socketPath)),
      maxInstances_(maxInstances), owner_(::getpid())
{
}

PipeListener::~PipeListener()
{
    shutDown();
}

bool PipeListener::admits(unsigned peerUid)
{
    return peerUid == ::geteuid() || peerUid == 0;
}

void PipeListener::acceptLoop()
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
void PipeListener::acceptOne()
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

void PipeListener::takeRequest(int fd)
{
    char request = 0;
    if (::recv(fd, &request, 1, MSG_DONTWAIT) == 1)
        answer(fd, request);
    else
        ::close(fd);
}

void PipeListener::answer(int fd, char request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const bool free = isFreeFor(fd);
    if (request == handshake::kOpen && free && sendByte(fd, handshake::kAccepted)) {
        Instance* instance = freeInstance();
        instance->client = std::make_shared<PipeStream>(fd, kServerWriteTimeOutMs);
        instance->state = Instance::State::Connected;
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

PipeListener::Instance* PipeListener::freeInstance() const
{
    for (const auto& instance : instances_)
        if (instance->state == Instance::State::Listening && !instance->closed)
            return instance.get();
    return nullptr;
}

// A client that was told busy or free usually asks again at once (waits, or opens): its
// connection serves that request too.
void PipeListener::awaitNextRequest(int fd)
{
    pending_.addGreeting(fd, PendingClients::Clock::now() + std::chrono::milliseconds(handshake::kRequestTimeOutMs));
}

// The turn ends when its client is no longer held: it opened, hung up, or let its time pass.
void PipeListener::endLapsedTurn()
{
    if (turnFd_ >= 0 && !pending_.holds(turnFd_))
        turnFd_ = -1;
}

// One waiter at a time, the one that has waited longest: told all at once, the client that
// asks quickest would win every time (one that reconnects the moment it is let go, say).
void PipeListener::answerWaiters()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (freeInstance() == nullptr)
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

void PipeListener::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wakeFd_, &one, sizeof(one));
}

BOOL PipeListener::connect(Instance& instance)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (instance.closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (instance.state == Instance::State::Connected) {
        SetLastError(ERROR_PIPE_CONNECTED);
        return FALSE;
    }
    instance.state = Instance::State::Listening;
    waitersFirst_ = true; // an open that comes before the acceptor has told them waits its turn
    wake(); // the clients that wait for a free instance learn it now
    changed_.wait(lock, [&instance] { return instance.state == Instance::State::Connected || instance.closed; });
    if (instance.closed) {
        SetLastError(ERROR_BROKEN_PIPE);
        return FALSE;
    }
    return TRUE;
}

BOOL PipeListener::disconnect(Instance& instance)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (instance.client) {
        instance.client->shutDown();
        instance.client.reset();
    }
    instance.state = Instance::State::Disconnected;
    return TRUE;
}

std::shared_ptr<PipeStream> PipeListener::client(Instance& instance)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!instance.client)
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
    return instance.client;
}

void PipeListener::close(Instance& instance)
{
    {
        Listeners& all = listeners();
        std::lock_guard<std::mutex> registry(all.mutex);
        std::lock_guard<std::mutex> lock(mutex_);
        if (instance.closed)
            return;
        instance.closed = true;
        if (instance.client) {
            instance.client->shutDown();
            instance.client.reset();
        }
        changed_.notify_all();
        for (auto it = instances_.begin(); it != instances_.end(); ++it) {
            if (it->get() == &instance) {
                instances_.erase(it);
                break;
            }
        }
        if (!instances_.empty())
            return;
        auto known = all.bySocket.find(socketPath_);
        if (known != all.bySocket.end() && known->second.lock().get() == this)
            all.bySocket.erase(known);
    }
    shutDown();
}

// Ends the acceptor and lets the socket and the name go.
void PipeListener::shutDown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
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
