#include "platform/filter/qmfilter/FilterService.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include <ftw.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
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

// How often the filter looks whether its machine root still exists.
constexpr auto kRootCheck = std::chrono::milliseconds(250);
// The descriptors a worker may hold: every worker uses the same limit, so the next one knows
// which event numbers an ended one may have left unanswered.
constexpr rlim_t kWorkerDescriptors = 8192;

int descriptorLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    const rlim_t wanted = std::min(limit.rlim_max, kWorkerDescriptors);
    if (limit.rlim_cur != wanted) {
        limit.rlim_cur = wanted;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return static_cast<int>(std::min(limit.rlim_cur, kWorkerDescriptors));
}

int stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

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

FilterService::FilterService(std::string machineRootPath, const HeldDescriptors& held)
    : machineRootPath_(std::move(machineRootPath)), held_(held)
{
}

void FilterService::adoptKeeper(pid_t keeper, int link)
{
    keeper_.adopt(keeper, link);
}

void FilterService::writeState(const std::string& status, const std::string& reason)
{
    utsname host{};
    ::uname(&host);
    writeMachineJson("filter/" + std::string(kFilterStateName), {{"status", status},
                                                                 {"reason", reason},
                                                                 {"pid", static_cast<long long>(::getpid())},
                                                                 {"keeper", static_cast<long long>(keeper_.pid())},
                                                                 {"kernel", host.release},
                                                                 {"uid", static_cast<long long>(::getuid())}});
}

bool FilterService::rootExists() const
{
    struct stat st {};
    return ::stat(machineRootPath_.c_str(), &st) == 0 && lockStillNamed(held_, filterFile(kFilterLockName));
}

bool FilterService::stillNeeded()
{
    if (!rootExists()) {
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

bool FilterService::fromProvider(pid_t pid, const std::vector<nlohmann::json>& connections)
{
    providerPids_.clear();
    for (const auto& connection : connections)
        providerPids_.insert(static_cast<pid_t>(connection.value("pid", 0)));
    return providerPids_.count(pid) != 0;
}

void FilterService::onEvent(AccessEvent& event)
{
    // The filter's own opens (made for a transfer's descriptor) and the provider's own opens and
    // transfer writes are never held.
    if (event.pid == ::getpid())
        transfers_.offer(event);
    if (event.pid == ::getpid() || providerPids_.count(event.pid) != 0) {
        group_.answer(event, 0);
        return;
    }
    // Read once: they tell a provider started since the last look and where to ask.
    const std::vector<nlohmann::json> connections = machineConnections();
    if (fromProvider(event.pid, connections) || standIn_.loadedBy(event.pid)) {
        group_.answer(event, 0);
        return;
    }
    const PlaceholderState state = readPlaceholderState(event.fd);
    struct stat st {};
    if (!state.placeholder && dataMissingByAnyName(event.fd)) {
        // A second name of a file whose data is not all present: its zeros are no bytes. The
        // recorder fetches the data through the first name, then gives this name a file of its own.
        spdlog::info("filter denied an access: a second name of a placeholder whose data is not all present. "
                     "path={}, pid={}", currentPathOf(event.fd), event.pid);
        group_.answer(event, EIO);
        return;
    }
    if (!state.placeholder || !state.dehydrated || ::fstat(event.fd, &st) != 0) {
        group_.unmark(event.fd);
        group_.answer(event, 0);
        return;
    }
    const Fetches::FileKey key{st.st_dev, st.st_ino};
    if (fetches_.join(key, event))
        return;
    const std::string linuxPath = currentPathOf(event.fd);
    const nlohmann::json connection = connectionFor(connections, linuxPath);
    const std::string socket = connection.is_object() ? connection.value("socket", std::string()) : std::string();
    if (socket.empty()) {
        spdlog::info("filter denied an access: no provider connected. path={}, pid={}", linuxPath, event.pid);
        group_.answer(event, EIO);
        return;
    }
    fetches_.start(key, event, toWindowsPathUtf8(linuxPath), socket, patience());
}

void FilterService::partnerReady(short revents, bool ended)
{
    const Partner::Heard heard = revents != 0 ? keeper_.hear() : Partner::Heard::Nothing;
    if (heard == Partner::Heard::End) {
        spdlog::info("filter ends: its keeper ended");
        ending_ = true;
        return;
    }
    if (heard != Partner::Heard::Gone && !ended)
        return;
    // The keeper was killed: this process holds everything alone until a new one runs.
    spdlog::warn("filter keeper ended unasked; a new one is started. pid={}", keeper_.pid());
    if (keeper_.start("keeper", held_, machineRootPath_))
        writeState("running", std::string());
}

void FilterService::loop()
{
    auto nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    auto nextRootCheck = std::chrono::steady_clock::now() + kRootCheck;
    while (!ending_) {
        std::vector<pollfd> polled{{group_.descriptor(), POLLIN, 0},
                                   {fetches_.wakeDescriptor(), POLLIN, 0},
                                   {keeper_.link(), POLLIN, 0},
                                   {keeper_.endedDescriptor(), POLLIN, 0},
                                   {signals_, POLLIN, 0},
                                   {transfers_.wakeDescriptor(), POLLIN, 0}};
        const size_t fixed = polled.size();
        socket_.addPolled(polled);
        fetches_.addReaders(polled);
        const auto now = std::chrono::steady_clock::now();
        const auto wait = std::min({fetches_.untilNextExpiry(now), socket_.untilNextExpiry(now),
                                    std::chrono::duration_cast<std::chrono::milliseconds>(nextRootCheck - now)});
        if (::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait.count(), 0))) < 0 &&
            errno != EINTR)
            return;
        if (polled[0].revents & POLLIN) {
            for (auto& event : group_.readEvents())
                onEvent(event);
        }
        if (polled[1].revents & POLLIN)
            fetches_.collectEnded();
        if (polled[5].revents & POLLIN)
            transfers_.collectEnded();
        partnerReady(polled[2].revents, polled[3].revents != 0);
        if (polled[4].revents & POLLIN) {
            spdlog::info("filter ends: asked to stop");
            return;
        }
        for (size_t i = fixed; i < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            if (!socket_.serve(polled[i].fd, group_, transfers_))
                fetches_.readerEnded(polled[i].fd);
        }
        const auto after = std::chrono::steady_clock::now();
        fetches_.expire(after);
        socket_.expire(after);
        if (after >= nextRootCheck) {
            if (!rootExists()) {
                spdlog::info("filter ends: the machine root is gone");
                return;
            }
            nextRootCheck = after + kRootCheck;
        }
        if (after >= nextCheck) {
            if (!stillNeeded())
                return;
            walkNewRoots();
            nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
    }
}

bool FilterService::openGroup()
{
    if (held_.group >= 0) {
        // A worker after another: the group, its marks and its held accesses are there.
        group_.adopt(held_.group);
        const int denied = group_.denyOrphans(descriptorLimit());
        spdlog::info("filter took over the machine's group. denied={}", denied);
        return true;
    }
    std::string reason;
    if (!group_.open(machineRootPath_, reason)) {
        spdlog::warn("filter cannot run: {}", reason);
        writeState("unsupported", reason);
        return false;
    }
    return true;
}

int FilterService::run()
{
    signals_ = stopSignals();
    descriptorLimit();
    if (!openGroup())
        return 0;
    JournalRecorder recorder;
    recorder.start(held_.recorder);
    group_.moveToTop();
    held_.group = group_.descriptor();
    held_.recorder = recorder.group();
    // The keeper holds the group before the first mark: a mark made now outlives this process.
    if (keeper_.pid() == 0)
        keeper_.start("keeper", held_, machineRootPath_);
    // The state comes first: a program that reaches the socket may read it at once.
    writeState("running", std::string());
    if (!socket_.listen(filterFile(kFilterSocketName))) {
        writeState("failed", "socket");
        keeper_.tellEnd();
        return 1;
    }
    spdlog::info("filter started. pid={}", ::getpid());
    if (stillNeeded()) {
        walkNewRoots();
        loop();
    }
    // Nothing answers the held accesses once this pair has ended.
    fetches_.failAll();
    keeper_.tellEnd();
    recorder.stop();
    if (rootExists())
        writeState("stopped", std::string());
    return 0;
}

} // namespace standin
