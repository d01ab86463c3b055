// The keeper of the filter pair (Partner.h): holds the descriptors, starts a new worker at once
// each time one ends, and ends with the filter.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/filter/qmfilter/Partner.h"
#include "platform/filter/qmfilter/PreContentGroup.h"

namespace standin {
namespace {

// A worker that keeps ending this soon after its start is started again only after a pause.
constexpr auto kShortLife = std::chrono::seconds(1);
constexpr int kShortLivesInARow = 5;
constexpr int kRootCheckMs = 250;

int stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    return ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

bool rootExists(const std::string& machineRoot, const HeldDescriptors& held)
{
    struct stat st {};
    return ::stat(machineRoot.c_str(), &st) == 0 && lockStillNamed(held, filterFile(kFilterLockName));
}

} // namespace

int runKeeper(const std::string& machineRoot, const HeldDescriptors& held, pid_t worker, int link)
{
    // When the last holder of the group ends, the group must close before the recorder's (see
    // PreContentGroup::moveToTop).
    PreContentGroup group;
    group.adopt(held.group);
    group.moveToTop();
    HeldDescriptors kept = held;
    kept.group = group.descriptor();
    const int signals = stopSignals();
    Partner partner;
    partner.adopt(worker, link);
    auto started = std::chrono::steady_clock::now();
    int shortLives = 0;
    for (;;) {
        pollfd polled[3] = {{partner.link(), POLLIN, 0}, {partner.endedDescriptor(), POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(polled, 3, kRootCheckMs) < 0 && errno != EINTR)
            return 1;
        if (polled[2].revents & POLLIN) {
            partner.tellEnd();
            return 0;
        }
        if (!rootExists(machineRoot, held)) {
            partner.tellEnd();
            return 0;
        }
        const Partner::Heard heard = polled[0].revents != 0 ? partner.hear() : Partner::Heard::Nothing;
        if (heard == Partner::Heard::End)
            return 0;
        if (heard != Partner::Heard::Gone && polled[1].revents == 0)
            continue;
        // The worker is gone (killed): its files must be closed before a new one takes over.
        partner.awaitGone(std::chrono::milliseconds(1000));
        const auto now = std::chrono::steady_clock::now();
        shortLives = now - started < kShortLife ? shortLives + 1 : 0;
        if (shortLives >= kShortLivesInARow)
            std::this_thread::sleep_for(kShortLife);
        spdlog::warn("filter worker ended unasked; a new one takes over. pid={}", partner.pid());
        started = std::chrono::steady_clock::now();
        if (!partner.start("worker", kept, machineRoot))
            return 1;
    }
}

} // namespace standin
