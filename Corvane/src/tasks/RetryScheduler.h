// Changes whose requests failed for a passing cause (no answer, a 5xx status, the stall bound, a
// full disk) wait here out a pause of their own and then go back into the task queue, each pause
// twice the one before, up to the longest; the queue's other work goes on meanwhile. The sync
// task thread releases what is due between its tasks. Process-wide, never destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/RequestOutcome.h"

namespace qm {

using RetryClock = std::chrono::steady_clock;

// The pauses between the tries of one piece of work: the first, then each doubled, up to the
// longest.
class RetryPause {
public:
    std::chrono::milliseconds next();
    // The first and the longest pause of every later try (tests shorten them).
    static void setPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);

private:
    std::chrono::milliseconds last{0};
};

class RetryScheduler {
public:
    // The change waits (one wait per kind and path), then goes back into the queue.
    static void schedule(const SyncTask& task);
    // The change went through or was refused: its next failure waits the first pause again. A
    // change scheduled again meanwhile (by what it ran) keeps its pause.
    static void forget(const SyncTask& task);
    // Whether the change failed for a passing cause before and has not gone through since.
    static bool triedBefore(const SyncTask& task);
    // Moves the changes whose pause is over into the task queue, in the order they are due; the
    // time the next one waiting is due, if any waits.
    static std::optional<RetryClock::time_point> releaseDue();
    // Every waiting change goes into the queue now; false when none waited.
    static bool releaseAll();
    // Forgets every waiting change (the queue was cleared).
    static void clear();
    // The waiting uploads of the item at `oldPath` or below it take its new path, with their
    // pauses; how many did.
    static std::size_t followNewPath(const std::string& oldPath, const std::string& newPath);
    // Every waiting rename and move, taken out of the waits in the order they were due.
    static std::vector<SyncTask> takeRenames();
    // The waiting renames and moves that `picked` picks out.
    static std::vector<SyncTask> movesWhere(const std::function<bool(const SyncTask&)>& picked);
    // The renames and moves being sent (MovesBeingSent) that `picked` picks out.
    static std::vector<SyncTask> movesBeingSentWhere(const std::function<bool(const SyncTask&)>& picked);
    // The waiting renames and moves that `picked` picks out, taken out of the waits in the order
    // they were due (one being sent is not taken).
    static std::vector<SyncTask> takeMoves(const std::function<bool(const SyncTask&)>& picked);
    // The path the window shows for what waits (the first waiting change's); empty when none.
    static std::string firstWaiting();
    // Grows with each change scheduled, so a waiting thread sees a new due time.
    static std::uint64_t scheduledCount();
};

// While it lives, the renames and moves taken out of the waits to be sent count as waiting ones
// (movesWhere, and so UnsentMoves): a folder's delete does not overtake them while their requests
// run, nor does a listing take their items back.
class MovesBeingSent {
public:
    explicit MovesBeingSent(const std::vector<SyncTask>& tasks);
    ~MovesBeingSent();
    MovesBeingSent(const MovesBeingSent&) = delete;
    MovesBeingSent& operator=(const MovesBeingSent&) = delete;

private:
    std::vector<std::uint64_t> tickets;
};

// What becomes of a change after its requests: done, it is forgotten; refused with a reason, it
// goes to the failed list for the window's retry; failed for a passing cause, it is scheduled and
// shown as not sent.
void settleChange(const SyncTask& task, RequestOutcome outcome);

} // namespace qm
