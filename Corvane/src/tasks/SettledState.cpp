/*
 * Chooses what the window shows once work settles: failed changes take priority, then any held
 * item is named in the error state, and otherwise the given quiet state is shown.
 */
#include "Corvane/src/tasks/SettledState.h"

#include <string>

#include <QString>
#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/syncfile/RefusedNames.h"
#include "Corvane/src/tasks/PassAgain.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// The path of the first held item besides the failed list; empty when none is held.
std::string firstHeldPath()
{
    // Priority order: a waiting retry, then the start's pass waiting out a failure, then a refused
    // name still present.
    if (std::string waiting = RetryScheduler::firstWaiting(); !waiting.empty())
        return waiting;
    if (std::string pass = passWaitingOutAFailure(); !pass.empty())
        return pass;
    return firstRefusedNameStaying();
}

void show(enumSyncStateType state, const std::string& text)
{
    emit SignalStation::getInstance()->signalsChangeSyncStateUI(state, QString::fromStdString(text));
}

} // namespace

void showSettledState(enumSyncStateType quiet)
{
    SyncTaskQueue::pruneFailed();
    // While failed changes remain, nothing is shown from here.
    if (!SyncTaskQueue::isFailedEmpty())
        return;
    if (const std::string held = firstHeldPath(); !held.empty()) {
        show(SyncStateError, held);
        return;
    }
    if (quiet == SyncStateFinished)
        spdlog::info("Nothing is left to send.");
    show(quiet, std::string());
}

} // namespace qm
