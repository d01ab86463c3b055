#include "Corvane/src/tasks/PassAgain.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/tasks/RetryScheduler.h"

namespace qm {
namespace {

constexpr auto kStopLook = std::chrono::milliseconds(100);

// Waits the pause out; false when the stop came first.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stopped)
{
    const RetryClock::time_point end = RetryClock::now() + pause;
    while (RetryClock::now() < end) {
        if (stopped())
            return false;
        std::this_thread::sleep_for(kStopLook);
    }
    return !stopped();
}

} // namespace

void passUntilThrough(const char* what, const std::function<void()>& pass, const std::function<bool()>& stopped)
{
    RetryPause pauses;
    for (int tries = 1;; ++tries) {
        const OutcomeScope scope;
        pass();
        if (stopped())
            return;
        if (scope.outcome() != RequestOutcome::Passing) {
            if (tries > 1)
                spdlog::info("{} went through at try {}.", what, tries);
            return;
        }
        const std::chrono::milliseconds pause = pauses.next();
        if (tries == 1)
            spdlog::warn("{} met a passing failure (no answer, a server error or a full disk); it runs again after a "
                         "growing pause until it goes through.",
                         what);
        if (!pauseUnlessStopped(pause, stopped))
            return;
    }
}

} // namespace qm
