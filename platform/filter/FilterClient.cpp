#include "platform/filter/FilterClient.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/LocalSockets.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/machine/HolderLock.h"
#include "platform/machine/MachineRoot.h"

extern char** environ;

namespace standin {
namespace {

constexpr auto kStartWait = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(10);

// The filter program beside the stand-in library ("" when it is not there).
std::string findFilterProgram()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ensureFilter), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    char resolved[PATH_MAX];
    if (::realpath(info.dli_fname, resolved) == nullptr)
        return std::string();
    std::string program(resolved);
    program = program.substr(0, program.rfind('/') + 1) + "qmfilter";
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
}

const std::string& filterProgram()
{
    static const std::string program = findFilterProgram();
    return program;
}

// A filter that found it cannot run on this kernel, for this user, is not started again.
bool knownUnsupported()
{
    const nlohmann::json state = readMachineJson("filter/state.json");
    if (state.value("status", std::string()) != "unsupported")
        return false;
    utsname host{};
    ::uname(&host);
    return state.value("kernel", std::string()) == host.release &&
           state.value("uid", -1LL) == static_cast<long long>(::getuid());
}

// Starts the program detached from this process (its own session, no descriptor of ours, so
// no pipe of a caller stays open through it) and reaps the intermediate child.
bool spawnDetached(const std::string& program)
{
    const std::string root = machineRoot();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(root.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            (void)!::chdir("/");
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close_range(3, ~0U, 0);
            ::execve(argv[0], argv.data(), environ);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

// A connection to the filter's socket (-1 when none answers).
int connectFilter()
{
    sockaddr_un address{};
    if (!fillSocketAddress(filterFile(kFilterSocketName), address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    const timeval limit{kFilterReplySeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    return fd;
}

bool waitUntilAnswering()
{
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = connectFilter();
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (knownUnsupported())
            return false;
        std::this_thread::sleep_for(kStartPoll);
    }
    return false;
}

// One request with the file's descriptor; true when the filter did it.
bool request(int connection, char operation, int fd)
{
    if (!sendByteWithDescriptor(connection, operation, fd))
        return false;
    char reply = 0;
    return ::recv(connection, &reply, 1, 0) == 1 && reply == kFilterDone;
}

// A request to the running filter.
bool ask(char operation, int fd)
{
    const int connection = connectFilter();
    if (connection < 0)
        return false;
    const bool done = request(connection, operation, fd);
    ::close(connection);
    return done;
}

} // namespace

std::string filterFile(std::string_view name)
{
    return machineFile("filter/" + std::string(name));
}

bool filterRunning()
{
    // Looking takes no lock: a filter starting meanwhile is not refused its own.
    return holderLockHeld(filterFile(kFilterLockName));
}

bool ensureFilter()
{
    if (syncRoots().empty())
        return false;
    if (filterRunning())
        return waitUntilAnswering();
    if (knownUnsupported())
        return false;
    const std::string& program = filterProgram();
    if (program.empty()) {
        static bool told = false;
        if (!told)
            spdlog::warn("file-system filter program not found beside the stand-in library");
        told = true;
        return false;
    }
    makeLinuxFolders(filterFile(""), 0700);
    return spawnDetached(program) && waitUntilAnswering();
}

bool filterUnavailable()
{
    return knownUnsupported() || filterProgram().empty();
}

bool markForFilter(int fd)
{
    return markAllForFilter({fd}).front();
}

std::vector<bool> markAllForFilter(const std::vector<int>& fds)
{
    MarkRequests requests = sendMarks(fds);
    return answersOf(requests);
}

MarkRequests sendMarks(const std::vector<int>& fds)
{
    MarkRequests requests;
    requests.count = fds.size();
    if (fds.empty())
        return requests;
    int connection = connectFilter();
    if (connection < 0 && ensureFilter())
        connection = connectFilter();
    if (connection < 0) {
        // Where no filter can run there is nothing to mark (the stand-in works as without one).
        requests.allMarked = filterUnavailable();
        return requests;
    }
    // All requests first, then the replies: one hand-over to the filter for the lot.
    requests.connection = connection;
    requests.sent = sendByteWithEachDescriptor(connection, kFilterMark, fds);
    ::shutdown(connection, SHUT_WR);
    return requests;
}

std::vector<bool> answersOf(MarkRequests& requests)
{
    std::vector<bool> marked(requests.count, requests.allMarked);
    if (requests.connection < 0)
        return marked;
    // The answers come in order, many in one read.
    std::vector<char> replies(requests.sent);
    std::size_t answered = 0;
    while (answered < requests.sent) {
        const ssize_t got = ::recv(requests.connection, replies.data() + answered, requests.sent - answered, 0);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        answered += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    for (std::size_t i = 0; i < answered; ++i)
        marked[i] = replies[i] == kFilterDone;
    ::close(requests.connection);
    requests.connection = -1;
    return marked;
}

bool unmarkForFilter(int fd)
{
    // Nothing to drop when no filter runs: its marks went with it.
    return ask(kFilterUnmark, fd);
}

int transferDescriptorFromFilter(int fd)
{
    const int connection = connectFilter();
    if (connection < 0)
        return -1;
    char reply = 0;
    int given = -1;
    if (sendByteWithDescriptor(connection, kFilterTransfer, fd) &&
        (receiveByteWithDescriptor(connection, reply, given) != 1 || reply != kFilterDone) && given >= 0) {
        ::close(given);
        given = -1;
    }
    ::close(connection);
    return given;
}

} // namespace standin
