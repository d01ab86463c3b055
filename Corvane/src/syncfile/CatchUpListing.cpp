/*
 * Runs the catch-up listing on its own thread and joins the asks for it: `running`, `waiting` and
 * `toFind` under the instance's mutex tell whether a thread works and whether one more listing is
 * due. A process-wide owner record, under its own mutex, names the listing uploads ask and numbers
 * the listings, so a ticket from `askToFind` is checked by `searchedSince` against the last
 * listing that ended whole. A start's pass counter makes each listing wait until no start's pass
 * runs.
 */
#include "Corvane/src/syncfile/CatchUpListing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr auto kLookAgain = std::chrono::milliseconds(100);

// The start's passes running now. Never destroyed: a pass on a detached thread may end at exit.
struct StartPasses {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

StartPasses& startPasses()
{
    static StartPasses* const passes = new StartPasses();
    return *passes;
}

// The listing that runs for the program, the one an upload's ask goes to, and the numbers of
// its listings: the last begun and the last that ended whole. Never destroyed, as above.
struct Owner {
    std::mutex mutex;
    CatchUpListing* listing = nullptr;
    std::uint64_t begun = 0;
    std::uint64_t endedWhole = 0;
};

Owner& owner()
{
    static Owner* const running = new Owner();
    return *running;
}

// The registered roots by their ids.
std::map<std::int64_t, std::string> registeredRoots()
{
    SyncDataStore* store = SyncDataStore::getInstance();
    std::map<std::int64_t, std::string> roots;
    for (const std::string& root : store->getSandboxRoots()) {
        const std::int64_t id = store->getSandboxId(root);
        // Roots without a positive id are left out of the listing.
        if (id > 0)
            roots[id] = root;
    }
    return roots;
}

} // namespace

CatchUpListing::StartPass::StartPass()
{
    StartPasses& passes = startPasses();
    std::lock_guard<std::mutex> lock(passes.mutex);
    ++passes.running;
}

CatchUpListing::StartPass::~StartPass()
{
    StartPasses& passes = startPasses();
    std::lock_guard<std::mutex> lock(passes.mutex);
    --passes.running;
    passes.ended.notify_all();
}

CatchUpListing::CatchUpListing()
{
    std::lock_guard<std::mutex> lock(owner().mutex);
    // The listing made last becomes the owner; `stop` clears it only if it is still this one.
    owner().listing = this;
}

CatchUpListing::~CatchUpListing()
{
    stop();
}

void CatchUpListing::ask()
{
    askFor(false);
}

std::optional<std::uint64_t> CatchUpListing::askToFind()
{
    std::lock_guard<std::mutex> lock(owner().mutex);
    // The owner mutex is held across `askFor`, so a new thread's `++begun` in `run` cannot come
    // before the ticket is read. The ticket is therefore the number of the listing running or
    // ended before the ask: with `begun` at 4, the listing that follows is 5, and
    // `searchedSince(4)` turns true once listing 5 or a later one ends whole.
    if (owner().listing == nullptr || !owner().listing->askFor(true))
        return std::nullopt;
    return owner().begun;
}

bool CatchUpListing::searchedSince(std::uint64_t ticket)
{
    std::lock_guard<std::mutex> lock(owner().mutex);
    return owner().endedWhole > ticket;
}

bool CatchUpListing::askFor(bool find)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (stopped)
        return false;
    // The find flag stays set until `run` takes it for the next listing.
    toFind = toFind || find;
    if (running) {
        waiting = true;
        return true;
    }
    // The last listing's thread has ended its work: it only returns.
    if (thread.joinable())
        thread.join();
    try {
        thread = std::thread([this] { run(); });
        running = true;
        return true;
    } catch (const std::system_error& error) {
        spdlog::error("The listing after the push channel came back could not start: {}", error.what());
        return false;
    }
}

void CatchUpListing::stop()
{
    {
        std::lock_guard<std::mutex> lock(owner().mutex);
        if (owner().listing == this)
            owner().listing = nullptr;
    }
    std::unique_lock<std::mutex> lock(mutex);
    stopped = true;
    waiting = false;
    // Each 100 ms the cancel flag is set again until `run` reports its end through `ended`.
    while (running) {
        // Again and again: a listing that began after one cancel has cleared it.
        cancelFetchPlaceholders.store(true);
        ended.wait_for(lock, kLookAgain);
    }
    // The thread is moved out and joined after the unlock.
    std::thread ending = std::move(thread);
    lock.unlock();
    if (ending.joinable())
        ending.join();
}

bool CatchUpListing::stopping()
{
    std::lock_guard<std::mutex> lock(mutex);
    return stopped;
}

void CatchUpListing::run()
{
    for (;;) {
        bool find = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Takes the find flag and clears it, so an ask made during this listing sets it for
            // the next one.
            std::swap(find, toFind);
        }
        const std::uint64_t number = [] {
            std::lock_guard<std::mutex> lock(owner().mutex);
            return ++owner().begun;
        }();
        // The maximum keeps `endedWhole` from going back.
        if (listOnce(find)) {
            std::lock_guard<std::mutex> lock(owner().mutex);
            owner().endedWhole = std::max(owner().endedWhole, number);
        }
        std::lock_guard<std::mutex> lock(mutex);
        // `running` is cleared under the same mutex `askFor` reads, so an ask that comes after
        // this starts a new thread instead of setting `waiting` for a loop that has ended.
        if (!waiting || stopped) {
            running = false;
            ended.notify_all();
            return;
        }
        waiting = false;
    }
}

bool CatchUpListing::listOnce(bool find)
{
    {
        StartPasses& passes = startPasses();
        std::unique_lock<std::mutex> lock(passes.mutex);
        // Checked in 100 ms steps, so a stop is seen while a start's pass runs on.
        while (passes.running > 0 && !stopping())
            passes.ended.wait_for(lock, kLookAgain);
    }
    if (stopping())
        return false;
    const std::map<std::int64_t, std::string> roots = registeredRoots();
    if (find)
        spdlog::info("An edited item is missing at its name on the service: {} sync folders are listed to find it.",
                     roots.size());
    else
        spdlog::info("The push channel is open again: {} sync folders are listed for the changes it may have missed.",
                     roots.size());
    const bool whole = SyncFileHandler::listMissedChanges(roots);
    spdlog::info("The listing after the push channel came back has ended.");
    // A listing stopped while it ran never counts as whole, so no ticket passes on it.
    return whole && !stopping();
}

} // namespace qm
