// The first listing pages of the folders listed next, asked for on a helper thread while the
// caller writes the pages of the folders before them: a few folders ahead (kAhead), one request
// after another in the order they were asked for, none once the fetch is cancelled
// (cancelFetchPlaceholders). The helper thread starts with the first
// prefetch and lives until the object goes, so one kept HTTP connection and one set of kept
// database connections serve every prefetch of a listing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/network/RequestOutcome.h"

namespace qm {

// One answered page of a folder listing: its entries with a file id, the folder's total, and
// the number of the last push recorded before the page was asked for (see PushedItems).
struct ListingPage {
    std::list<fileInfo_t> entries;
    std::int64_t total = 0;
    std::uint64_t pushesBefore = 0;
};

// The page (from 1) of the folder, requested on the calling thread; nullopt when it brought no
// answer (the request's own line says why).
std::optional<ListingPage> requestListingPage(std::int64_t folderId, std::int64_t page);

// Every entry of the folder, page by page; false when a page got no answer, the listing was
// cancelled (cancelFetchPlaceholders, unless it is no part of a fetch: `partOfFetch` false) or
// the names the service listed do not bear out its total.
bool listWholeFolder(std::int64_t folderId, std::list<fileInfo_t>& entries, bool partOfFetch = true);

class ListingPrefetch {
public:
    ListingPrefetch() = default;
    // Ends the helper thread: a prefetch not yet sent is dropped, one in flight is waited for
    // (its request is bounded by the client's time-outs).
    ~ListingPrefetch();
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    // The folders whose first pages may wait asked for or answered at once.
    static constexpr std::size_t kAhead = 4;

    // Asks for the folder's first page on the helper thread; nothing when it is asked for
    // already, kAhead pages wait, or the thread cannot start (the page is then requested when
    // it is needed).
    void prefetch(std::int64_t folderId);
    // The folder's first page: the prefetched answer, waited for, when one was asked for (the
    // answers asked for before it, which nobody took, are dropped); otherwise requested now on
    // the calling thread. nullopt when there was no answer.
    std::optional<ListingPage> firstPage(std::int64_t folderId);
    // Whether the folder's first page was asked for and is answered, waited for at most `limit`.
    bool answeredWithin(std::int64_t folderId, std::chrono::steady_clock::duration limit);

private:
    enum class State { Queued, InFlight, Answered };
    struct Slot {
        std::int64_t folderId = 0;
        State state = State::Queued;
        std::optional<ListingPage> answer;
        RequestOutcome outcome = RequestOutcome::Done;  // noted on the thread that takes the answer
    };

    void run();
    bool startThread();
    // The slot of the folder; end() when none holds it.
    std::deque<Slot>::iterator slotOf(std::int64_t folderId);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stopping_ = false;
    std::deque<Slot> slots_; // in the order asked for
};

} // namespace qm
