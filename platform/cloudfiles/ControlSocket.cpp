/*
 * Serves one Unix stream socket per connection under the machine root: a program of the same user
 * sends one JSON command line, optionally with a descriptor, and gets one JSON reply line back.
 * start binds and listens, then runs serve on its own thread. serve waits on the listening socket
 * and an eventfd, hands each accepted client to dispatch, and calls ensureFilter after each quiet
 * second. dispatch limits how many clients are served at once through a shared atomic counter and
 * runs answer on a kept thread, which reads the command, runs runControlCommand, replies, closes
 * and counts itself out. stop signals the eventfd, joins the thread, then closes the descriptors
 * and unlinks the socket; sendControlCommand is the client side of the same exchange.
 */
#include "platform/cloudfiles/ControlSocket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/base/WinError.h"
#include "platform/cloudfiles/KeptThreads.h"
#include "platform/cloudfiles/LocalSockets.h"
#include "platform/cloudfiles/StateDump.h"
#include "platform/filter/FilterClient.h"
#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {

// Longest command or reply line accepted; a read that reaches this length without a newline fails.
constexpr size_t kMaxLine = 64 * 1024;
// Connections served at once; more are answered ERROR_BUSY and closed.
constexpr int kMaxClients = 64;
// A client that sends no complete command within this time is closed, however it trickles its
// bytes (machine fact "cloudFilesControlIdleMs" when set).
constexpr long long kDefaultIdleMs = 10000;
// Poll timeout of serve; a second with no connection and no wake-up triggers a filter check.
constexpr int kFilterCheckMs = 1000;

long long idleTimeoutMs()
{
    const nlohmann::json configured = machineFact("cloudFilesControlIdleMs");
    // Only a positive integer fact overrides the default; a missing, zero, negative or non-integer
    // fact yields 10000.
    if (configured.is_number_integer() && configured.get<long long>() > 0)
        return configured.get<long long>();
    return kDefaultIdleMs;
}

std::uint32_t resultCode(HRESULT result)
{
    // Keeps the HRESULT's bits as an unsigned number for the JSON reply, so failure codes (high
    // bit set) come out as large positive values rather than negative ones.
    return static_cast<std::uint32_t>(result);
}

// Reads one line (a connection carries one each way); when limitMs is not negative, the whole
// line must arrive within that time.
bool readLine(int fd, std::string& line, long long limitMs = -1, int* passedFd = nullptr)
{
    // With limitMs at -1 the deadline goes unused. Otherwise each pass recomputes the time left:
    // with 10000 ms and a first chunk after 4000 ms, the next poll waits at most about 6000 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char chunk[4096];
    while (line.size() < kMaxLine) {
        if (limitMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd ready{fd, POLLIN, 0};
            // Once the deadline has passed, no poll is made and polled stays 0, which ends the
            // read as a timeout.
            const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return false;
        }
        // Caps each receive so the line never grows beyond kMaxLine.
        const size_t room = std::min(sizeof(chunk), kMaxLine - line.size());
        // When passedFd is given, a descriptor sent along with the data is stored there; the
        // caller then owns it and must close it.
        const ssize_t got = passedFd != nullptr ? receiveWithDescriptor(fd, chunk, room, *passedFd) : ::recv(fd, chunk, room, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // Bytes after the newline in the same chunk are dropped, which suits a connection carrying
        // one line each way; the newline itself is not kept.
        const char* end = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<size_t>(got)));
        line.append(chunk, end != nullptr ? static_cast<size_t>(end - chunk) : static_cast<size_t>(got));
        if (end != nullptr)
            return true;
    }
    return false;
}

bool writeAll(int fd, const std::string& text, int passFd = -1)
{
    size_t done = 0;
    if (passFd >= 0 && !text.empty()) {
        // The descriptor rides on the first byte; the rest goes as plain data.
        if (!sendByteWithDescriptor(fd, text[0], passFd))
            return false;
        done = 1;
    }
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE failure instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Only programs of the same user may drive the provider.
bool samePeer(int fd)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    // SO_PEERCRED reports the credentials the peer had when it connected; a failing query counts
    // as a different user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void answer(int fd, long long idleMs, const std::shared_ptr<std::atomic<int>>& clients)
{
    std::string line;
    int passedFd = -1;
    // A different user, a timeout or an overlong line gets no reply at all; the socket is just
    // closed.
    if (samePeer(fd) && readLine(fd, line, idleMs, &passedFd)) {
        nlohmann::json reply;
        try {
            reply = runControlCommand(nlohmann::json::parse(line), passedFd);
        } catch (const std::exception&) {
            // Malformed JSON, and any exception runControlCommand throws, is reported as
            // E_INVALIDARG.
            reply = nlohmann::json{{"result", resultCode(E_INVALIDARG)}};
        }
        writeAll(fd, reply.dump() + "\n");
    }
    if (passedFd >= 0)
        ::close(passedFd);
    ::close(fd);
    // Decremented last, after the descriptors are closed, so the count covers every client still
    // holding a socket; the copied shared_ptr keeps the counter alive even if the ControlSocket is
    // gone.
    --*clients;
}

// Refuses a client the socket cannot serve now; the reply is small, so the send never blocks.
void refuse(int fd, HRESULT result)
{
    writeAll(fd, nlohmann::json{{"result", resultCode(result)}}.dump() + "\n");
    ::close(fd);
}

} // namespace

ControlSocket::~ControlSocket()
{
    stop();
}

std::string ControlSocket::start(long long connectionKey)
{
    const std::string folder = machineFile("cloudfiles/control");
    // The folder is private to the user, and the socket file is set to 0600 after bind; both come
    // on top of the peer check in answer.
    makeLinuxFolders(folder, 0700);
    path_ = folder + "/" + std::to_string(connectionKey) + ".sock";
    sockaddr_un address{};
    if (!fillSocketAddress(path_, address)) {
        spdlog::error("cloud files control socket path too long. path={}", path_);
        path_.clear();
        return path_;
    }
    ::unlink(path_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listenFd_ < 0 || wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(path_.c_str(), 0600) != 0 || ::listen(listenFd_, 16) != 0) {
        spdlog::error("cloud files control socket failed. path={}, errno={}", path_, errno);
        // stop closes whichever descriptors were opened and unlinks the bound path; thread_ is not
        // joinable yet, so nothing is written to the eventfd.
        stop();
        return std::string();
    }
    idleMs_ = idleTimeoutMs();
    try {
        thread_ = std::thread([this]() { serve(); });
    } catch (const std::exception& error) {
        spdlog::error("cloud files control socket thread failed. path={}, error={}", path_, error.what());
        stop();
        return std::string();
    }
    return path_;
}

void ControlSocket::serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int polled = ::poll(fds, 2, kFilterCheckMs);
        if (polled < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The eventfd is checked before the listening socket, so a stop wins over a pending
        // connection.
        if (fds[1].revents != 0)
            return;
        // A connected provider keeps the machine's filter running: one killed is started again.
        if (polled == 0) {
            // Runs only after a full kFilterCheckMs with no event at all, so a steady stream of
            // connections postpones it.
            ensureFilter();
            continue;
        }
        // A failed accept is ignored and the loop polls again.
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            dispatch(client);
    }
}

// Each client gets a thread of its own (a kept one), as an open blocks until the data is there.
void ControlSocket::dispatch(int client)
{
    // fetch_add returns the count before this client: with 64 already served, the 65th sees 64, is
    // counted back down and refused.
    if (clients_->fetch_add(1) >= kMaxClients) {
        --*clients_;
        refuse(client, HRESULT_FROM_WIN32(ERROR_BUSY));
        return;
    }
    // Copies the timeout and the counter's shared_ptr into the task, so it needs nothing of this
    // object.
    if (!runOnKeptThread([client, idleMs = idleMs_, clients = clients_] { answer(client, idleMs, clients); })) {
        --*clients_;
        spdlog::error("cloud files control client thread failed");
        refuse(client, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    }
}

void ControlSocket::stop()
{
    // The write to the eventfd wakes serve's poll. Joining before the descriptors are closed keeps
    // serve from polling closed or reused descriptors.
    if (wakeFd_ >= 0 && thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof(one));
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

nlohmann::json sendControlCommand(const std::string& socketPath, const nlohmann::json& command, int passFd)
{
    const auto failure = [](HRESULT code) { return nlohmann::json{{"result", static_cast<std::uint32_t>(code)}}; };
    sockaddr_un address{};
    if (!fillSocketAddress(socketPath, address))
        return failure(HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            ::close(fd);
        // No socket file or no listener at the path is reported as the provider not running.
        return failure(HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING));
    }
    // A refusal (busy, no thread to serve) is written before the command is read and the
    // socket closed at once, so the command's write may fail while the reply waits to be read.
    std::string line;
    (void)writeAll(fd, command.dump() + "\n", passFd);
    // Waits with no time limit for the reply line or for the server to close the socket.
    const bool answered = readLine(fd, line);
    ::close(fd);
    if (!answered)
        return failure(HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE));
    try {
        return nlohmann::json::parse(line);
    } catch (const std::exception&) {
        return failure(HRESULT_FROM_WIN32(ERROR_INVALID_DATA));
    }
}

} // namespace standin
