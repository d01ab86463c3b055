/*
 * Runs a pass again and again while its requests end in a passing failure. Between tries it sleeps
 * a doubling pause in 100 ms slices, so a stop ends the wait quickly. Each try gets its own
 * OutcomeScope to collect the outcome. A root guarded by a mutex records which pass is waiting out
 * a failure: WaitingPass sets it and signals the error state on each failed try, and clears it
 * when passUntilThrough returns by any path, so passWaitingOutAFailure can read it from another
 * thread.
 */
#include "Corvane/src/tasks/PassAgain.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <QString>
#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/tasks/RetryScheduler.h"

namespace qm {
namespace {

// How often a pause checks `stopped`; a stop is noticed within about this long.
constexpr auto kStopLook = std::chrono::milliseconds(100);

std::mutex waitingMutex;
std::string waitingRoot;

// Waits the pause out; false when the stop came first.
bool pauseUnlessStopped(std::chrono::milliseconds pause, const std::function<bool()>& stopped)
{
    const RetryClock::time_point end = RetryClock::now() + pause;
    while (RetryClock::now() < end) {
        if (stopped())
            return false;
        std::this_thread::sleep_for(kStopLook);
    }
    // Checked again after the last slice, so a stop that arrives during it still returns false.
    return !stopped();
}

// While it lives, the pass's root is what waits out a failure; each failed try shows it.
class WaitingPass {
public:
    explicit WaitingPass(const std::string& root) : root(root) {}
    ~WaitingPass()
    {
        std::lock_guard<std::mutex> lock(waitingMutex);
        waitingRoot.clear();
    }
    WaitingPass(const WaitingPass&) = delete;
    WaitingPass& operator=(const WaitingPass&) = delete;

    void failed()
    {
        {
            std::lock_guard<std::mutex> lock(waitingMutex);
            waitingRoot = root;
        }
        emit SignalStation::getInstance()->signalsChangeSyncStateUI(SyncStateError, QString::fromStdString(root));
    }

private:
    const std::string root;
};

} // namespace

void passUntilThrough(const char* what, const std::string& root, const std::function<void()>& pass,
                      const std::function<bool()>& stopped)
{
    RetryPause pauses;
    WaitingPass waiting(root);
    for (int tries = 1;; ++tries) {
        // A fresh scope each try, so only this try's requests decide whether it runs again.
        const OutcomeScope scope;
        pass();
        // The stop is checked before the outcome, so a stopped pass is neither logged nor tried
        // again.
        if (stopped())
            return;
        if (scope.outcome() != RequestOutcome::Passing) {
            if (tries > 1)
                spdlog::info("{} went through at try {}.", what, tries);
            return;
        }
        // With the default pauses this gives 2 s, 4 s, 8 s and so on, capped at 180 s.
        const std::chrono::milliseconds pause = pauses.next();
        if (tries == 1)
            spdlog::warn("{} met a passing failure (no answer, a server error or a full disk); it runs again after a "
                         "growing pause until it goes through.",
                         what);
        waiting.failed();
        if (!pauseUnlessStopped(pause, stopped))
            return;
    }
}

std::string passWaitingOutAFailure()
{
    std::lock_guard<std::mutex> lock(waitingMutex);
    return waitingRoot;
}

} // namespace qm
