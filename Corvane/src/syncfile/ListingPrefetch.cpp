/*
 * Asks the sync service for folder listing pages in three ways: one page on the calling thread, a
 * whole folder page by page, or first pages fetched ahead on one helper thread. prefetch queues a
 * slot under mutex_. run takes queued slots in order, requests each with the lock released, and
 * marks it Answered. firstPage waits on changed_ for its own slot, dropping answered slots ahead
 * of it, or requests the page directly when no slot exists. The destructor sets stopping_ under
 * the lock and joins the thread.
 */
#include "Corvane/src/syncfile/ListingPrefetch.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/syncfile/PushedItems.h"

namespace qm {

std::optional<ListingPage> requestListingPage(std::int64_t folderId, std::int64_t page)
{
    std::optional<ListingPage> answer;
    // Read before the request, so a push recorded while the request runs counts as later than the
    // page.
    const std::uint64_t pushesBefore = PushedItems::stamp();
    // answer stays nullopt unless the callback runs before this call returns.
    SyncDiskRequests::requestSyncFileList(folderId, page,
                                          [&](const std::list<fileInfo_t>& entries, const std::int64_t& total) {
                                              answer = ListingPage{entries, total, pushesBefore};
                                          });
    return answer;
}

bool listWholeFolder(std::int64_t folderId, std::list<fileInfo_t>& entries, bool partOfFetch)
{
    constexpr std::int64_t kPageSize = 1000;
    std::set<std::string> names;
    std::int64_t total = 0;
    // Page 1 is always asked for. Example: a total of 2500 asks for pages 1 to 3 and stops once
    // 2500 distinct names are held.
    for (std::int64_t page = 1; page == 1 || static_cast<std::int64_t>(names.size()) < total; ++page) {
        // total starts at 0, so page 1 passes. With a total of 2500 the limit is page 3; a fourth
        // page means the names never reached the total.
        if ((partOfFetch && cancelFetchPlaceholders.load()) || page > total / kPageSize + 1)
            return false;
        const std::optional<ListingPage> answer = requestListingPage(folderId, page);
        if (!answer)
            return false;
        const std::size_t before = names.size();
        for (const fileInfo_t& entry : answer->entries)
            if (names.insert(entry.filename).second)
                entries.push_back(entry);
        total = answer->total;
        // A page that adds no new name while still short of the total would never end the loop.
        if (names.size() == before && static_cast<std::int64_t>(names.size()) < total)
            return false;
    }
    return true;
}

ListingPrefetch::~ListingPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so run's wait predicate sees it. Queued slots are then never served.
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::deque<ListingPrefetch::Slot>::iterator ListingPrefetch::slotOf(std::int64_t folderId)
{
    for (auto slot = slots_.begin(); slot != slots_.end(); ++slot)
        if (slot->folderId == folderId)
            return slot;
    return slots_.end();
}

void ListingPrefetch::prefetch(std::int64_t folderId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The kAhead cap counts every slot, including answered ones nobody has taken yet.
    if (slotOf(folderId) != slots_.end() || slots_.size() >= kAhead || !startThread())
        return;
    slots_.push_back({folderId, State::Queued, std::nullopt, RequestOutcome::Done});
    changed_.notify_all();
}

std::optional<ListingPage> ListingPrefetch::firstPage(std::int64_t folderId)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slotOf(folderId) != slots_.end()) {
            // Answers asked for before this one and not taken are dropped: their folders were
            // not listed after all (a fetch ends early, or another order was taken).
            changed_.wait(lock, [&] {
                // Only answered slots ahead are dropped. A queued or in-flight slot in front keeps
                // the caller waiting.
                while (slots_.front().folderId != folderId && slots_.front().state == State::Answered)
                    slots_.pop_front();
                return slots_.front().folderId == folderId && slots_.front().state == State::Answered;
            });
            std::optional<ListingPage> answer = std::move(slots_.front().answer);
            // The outcome is noted on the taking thread, not on the helper thread.
            noteOutcome(slots_.front().outcome);
            slots_.pop_front();
            changed_.notify_all();
            return answer;
        }
    }
    // Requested with the lock released, so the helper thread is not held up.
    return requestListingPage(folderId, 1);
}

bool ListingPrefetch::answeredWithin(std::int64_t folderId, std::chrono::steady_clock::duration limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // False at once without a slot. The slot may also be taken by firstPage during the wait, which
    // leaves the predicate false.
    return slotOf(folderId) != slots_.end() && changed_.wait_for(lock, limit, [&] {
               const auto slot = slotOf(folderId);
               return slot != slots_.end() && slot->state == State::Answered;
           });
}

bool ListingPrefetch::startThread()
{
    if (thread_.joinable())
        return true;
    try {
        // Called from prefetch with mutex_ held, so only one thread is ever started.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        spdlog::error("Fetch placeholders: the listing prefetch thread could not start, pages are asked for one "
                      "after another. {}",
                      error.what());
        return false;
    }
    return true;
}

// The thread procedure: the queued folders one at a time, in order, until the object goes. A
// failed request, whatever the cause, or a cancelled fetch leaves an empty answer, so the
// waiting caller always gets one.
void ListingPrefetch::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        std::deque<Slot>::iterator next;
        changed_.wait(lock, [&] {
            // The deque keeps request order, so the oldest queued slot goes first.
            next = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.state == State::Queued; });
            return stopping_ || next != slots_.end();
        });
        if (stopping_)
            return;
        next->state = State::InFlight;
        const std::int64_t folderId = next->folderId;
        // Unlocked during the request, so callers can queue slots and take answers meanwhile.
        lock.unlock();
        std::optional<ListingPage> page;
        const OutcomeScope scope;
        try {
            // Nothing more is asked for once the fetch is cancelled.
            if (!cancelFetchPlaceholders.load())
                page = requestListingPage(folderId, 1);
        } catch (const std::exception& error) {
            spdlog::error("Fetch placeholders: the first page could not be read.id={},{}", folderId, error.what());
        }
        lock.lock();
        // The slot in flight is never dropped (only answered ones are), so it is still there.
        const auto slot = slotOf(folderId);
        slot->answer = std::move(page);
        // The outcome gathered while scope lived travels with the slot to whoever takes it.
        slot->outcome = scope.outcome();
        slot->state = State::Answered;
        changed_.notify_all();
    }
}

} // namespace qm
