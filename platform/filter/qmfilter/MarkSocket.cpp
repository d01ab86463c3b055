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

// Clients served at once; more wait in the listen queue until one goes.
constexpr std::size_t kMaxClients = 256;
constexpr auto kSilence = std::chrono::seconds(kFilterReplySeconds);

} // namespace

MarkSocket::~MarkSocket()
{
    for (const auto& [client, deadline] : clients_)
        ::close(client);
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

void MarkSocket::addPolled(std::vector<pollfd>& polled) const
{
    if (clients_.size() < kMaxClients)
        polled.push_back(pollfd{listenFd_, POLLIN, 0});
    for (const auto& [client, deadline] : clients_)
        polled.push_back(pollfd{client, POLLIN, 0});
}

bool MarkSocket::serve(int fd, PreContentGroup& group, TransferOpens& transfers)
{
    if (fd == listenFd_) {
        accept();
        return true;
    }
    if (clients_.count(fd) == 0)
        return false;
    serveClient(fd, group, transfers);
    return true;
}

void MarkSocket::accept()
{
    while (clients_.size() < kMaxClients) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        clients_[client] = std::chrono::steady_clock::now() + kSilence;
    }
}

void MarkSocket::drop(int client)
{
    ::close(client);
    clients_.erase(client);
}

// Does every request that has arrived, then answers them together; a client may send several
// before it reads the answers, until it closes its side.
void MarkSocket::serveClient(int client, PreContentGroup& group, TransferOpens& transfers)
{
    // Answers go out at least this often while a client keeps sending.
    constexpr std::size_t kAnswersAtOnce = 256;
    std::string answers;
    for (;;) {
        char operation = 0;
        int fd = -1;
        const ssize_t got = receiveByteWithDescriptor(client, operation, fd);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (got <= 0) {
            // The client closed its side: what it asked before is answered all the same.
            answer(client, answers);
            drop(client);
            return;
        }
        if (operation == kFilterTransfer && fd >= 0) {
            // Answered once the filter's own open of the file has raised its event (or not),
            // after the answers to what came before it.
            if (!answer(client, answers)) {
                ::close(fd);
                drop(client);
                return;
            }
            transfers.request(client, fd);
            clients_[client] = std::chrono::steady_clock::now() + kSilence;
            continue;
        }
        const bool done =
            fd >= 0 && (operation == kFilterMark ? group.mark(fd) : operation == kFilterUnmark && group.unmark(fd));
        if (fd >= 0)
            ::close(fd);
        answers += done ? kFilterDone : kFilterFailed;
        if (answers.size() >= kAnswersAtOnce && !answer(client, answers)) {
            drop(client);
            return;
        }
    }
    if (!answer(client, answers)) {
        drop(client);
        return;
    }
    clients_[client] = std::chrono::steady_clock::now() + kSilence;
}

// A client that does not read its answers is not waited for: false when they did not all fit.
bool MarkSocket::answer(int client, std::string& answers)
{
    const bool sent = answers.empty() || ::send(client, answers.data(), answers.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                                             static_cast<ssize_t>(answers.size());
    answers.clear();
    return sent;
}

void MarkSocket::expire(std::chrono::steady_clock::time_point now)
{
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (now < it->second) {
            ++it;
            continue;
        }
        ::close(it->first);
        it = clients_.erase(it);
    }
}

std::chrono::milliseconds MarkSocket::untilNextExpiry(std::chrono::steady_clock::time_point now) const
{
    auto nearest = now + std::chrono::seconds(1);
    for (const auto& [client, deadline] : clients_)
        nearest = std::min(nearest, deadline);
    return std::chrono::duration_cast<std::chrono::milliseconds>(nearest - now) + std::chrono::milliseconds(1);
}

} // namespace standin
