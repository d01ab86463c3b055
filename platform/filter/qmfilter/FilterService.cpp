#include "platform/filter/qmfilter/FilterService.h"

#include <cerrno>
#include <chrono>

#include <ftw.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/CloudRequests.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/cloudfiles/SyncRoots.h"
#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/filter/JournalRecorder.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

// The filter waits for a transfer that makes no progress longer than the provider's own
// time-out (after which the provider cancels and answers), so it only gives up on a provider
// that cannot answer at all.
std::chrono::milliseconds patience()
{
    return std::chrono::milliseconds(requestTimeoutMs() + 5000);
}

// The walk's state: nftw takes a plain function.
PreContentGroup* walkGroup = nullptr;
long long walkMarked = 0;
int walkRefusal = 0;

int markIfDehydrated(const char* path, const struct stat* st, int type, FTW*)
{
    if (type != FTW_F || !S_ISREG(st->st_mode))
        return 0;
    const PlaceholderState state = readPlaceholderStateOfPath(path);
    if (!state.placeholder || !state.dehydrated)
        return 0;
    int err = 0;
    if (walkGroup->markPath(path, err))
        ++walkMarked;
    else if (walkRefusal == 0)
        walkRefusal = err;
    return 0;
}

} // namespace

FilterService::FilterService(std::string machineRootPath) : machineRootPath_(std::move(machineRootPath)) {}

void FilterService::writeState(const std::string& status, const std::string& reason)
{
    utsname host{};
    ::uname(&host);
    writeMachineJson("filter/" + std::string(kFilterStateName), {{"status", status},
                                                                 {"reason", reason},
                                                                 {"pid", static_cast<long long>(::getpid())},
                                                                 {"kernel", host.release},
                                                                 {"uid", static_cast<long long>(::getuid())}});
}

bool FilterService::stillNeeded()
{
    struct stat st {};
    if (::stat(machineRootPath_.c_str(), &st) != 0) {
        spdlog::info("filter ends: the machine root is gone");
        return false;
    }
    if (syncRoots().empty()) {
        spdlog::info("filter ends: no sync root is registered");
        return false;
    }
    return true;
}

void FilterService::walk(const std::string& rootPath)
{
    const auto began = std::chrono::steady_clock::now();
    walkGroup = &group_;
    walkMarked = 0;
    walkRefusal = 0;
    ::nftw(rootPath.c_str(), markIfDehydrated, 64, FTW_PHYS);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    if (walkRefusal != 0)
        spdlog::warn("filter cannot mark placeholders of {}: {}", rootPath, PreContentGroup::refusalReason(walkRefusal, rootPath));
    spdlog::info("filter marked the dehydrated placeholders of a root. root={}, marked={}, ms={}", rootPath, walkMarked,
                 took.count());
}

void FilterService::walkNewRoots()
{
    for (const auto& root : syncRoots()) {
        if (walked_.insert(root.linuxPath).second)
            walk(root.linuxPath);
    }
}

bool FilterService::fromProvider(pid_t pid)
{
    if (providerPids_.count(pid) != 0)
        return true;
    providerPids_.clear();
    for (const auto& connection : machineConnections())
        providerPids_.insert(static_cast<pid_t>(connection.value("pid", 0)));
    return providerPids_.count(pid) != 0;
}

void FilterService::onEvent(AccessEvent& event)
{
    // The provider's own opens and transfer writes are never held.
    if (event.pid == ::getpid() || fromProvider(event.pid) || standIn_.loadedBy(event.pid)) {
        group_.answer(event, 0);
        return;
    }
    const PlaceholderState state = readPlaceholderState(event.fd);
    struct stat st {};
    if (!state.placeholder || !state.dehydrated || ::fstat(event.fd, &st) != 0) {
        group_.unmark(event.fd);
        group_.answer(event, 0);
        return;
    }
    const Fetches::FileKey key{st.st_dev, st.st_ino};
    if (fetches_.join(key, event))
        return;
    const std::string linuxPath = currentPathOf(event.fd);
    const nlohmann::json connection = machineConnectionFor(linuxPath);
    const std::string socket = connection.is_object() ? connection.value("socket", std::string()) : std::string();
    if (socket.empty()) {
        spdlog::info("filter denied an access: no provider connected. path={}, pid={}", linuxPath, event.pid);
        group_.answer(event, EIO);
        return;
    }
    fetches_.start(key, event, toWindowsPathUtf8(linuxPath), socket, patience());
}

void FilterService::loop()
{
    auto nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        std::vector<pollfd> polled{{group_.descriptor(), POLLIN, 0},
                                   {socket_.descriptor(), POLLIN, 0},
                                   {fetches_.wakeDescriptor(), POLLIN, 0}};
        fetches_.addReaders(polled);
        const auto now = std::chrono::steady_clock::now();
        const auto wait = std::min(fetches_.untilNextExpiry(now),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(nextCheck - now));
        if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait.count(), 0))) < 0 &&
            errno != EINTR)
            return;
        if (polled[0].revents & POLLIN) {
            for (auto& event : group_.readEvents())
                onEvent(event);
        }
        if (polled[1].revents & POLLIN)
            socket_.serveOne(group_);
        if (polled[2].revents & POLLIN)
            fetches_.collectEnded();
        for (size_t i = 3; i < polled.size(); ++i) {
            if (polled[i].revents != 0)
                fetches_.readerEnded(polled[i].fd);
        }
        fetches_.expire(std::chrono::steady_clock::now());
        if (std::chrono::steady_clock::now() >= nextCheck) {
            if (!stillNeeded())
                return;
            walkNewRoots();
            nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
    }
}

int FilterService::run()
{
    std::string reason;
    if (!group_.open(machineRootPath_, reason)) {
        spdlog::warn("filter cannot run: {}", reason);
        writeState("unsupported", reason);
        return 0;
    }
    // The state comes first: a program that reaches the socket may read it at once.
    writeState("running", std::string());
    if (!socket_.listen(filterFile(kFilterSocketName))) {
        writeState("failed", "socket");
        return 1;
    }
    spdlog::info("filter started. pid={}", ::getpid());
    JournalRecorder recorder;
    recorder.start();
    group_.moveToTop();
    if (stillNeeded()) {
        walkNewRoots();
        loop();
    }
    recorder.stop();
    struct stat st {};
    if (::stat(machineRootPath_.c_str(), &st) == 0)
        writeState("stopped", std::string());
    return 0;
}

} // namespace standin
