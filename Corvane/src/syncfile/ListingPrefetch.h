// The first listing page of the folder listed next, asked for on a helper thread while the
// caller writes the pages of the folder before it. One slot: one folder's page at a time. The
// helper thread starts with the first prefetch and lives until the object goes, so one kept
// HTTP connection and one set of kept database connections serve every prefetch of a listing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "Corvane/src/model/FileInfo.h"

namespace qm {

// One answered page of a folder listing: its entries with a file id and the folder's total.
struct ListingPage {
    std::list<fileInfo_t> entries;
    std::int64_t total = 0;
};

// The page (from 1) of the folder, requested on the calling thread; nullopt when it brought no
// answer (the request's own line says why).
std::optional<ListingPage> requestListingPage(std::int64_t folderId, std::int64_t page);

class ListingPrefetch {
public:
    ListingPrefetch() = default;
    // Ends the helper thread: a prefetch not yet sent is dropped, one in flight is waited for
    // (its request is bounded by the client's time-outs).
    ~ListingPrefetch();
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    // Asks for the folder's first page on the helper thread; nothing when a prefetch is in
    // flight or the thread cannot start (the page is then requested when it is needed).
    void prefetch(std::int64_t folderId);
    // The folder's first page: the prefetched answer, waited for, when the slot holds that
    // folder; otherwise requested now on the calling thread. nullopt when there was no answer.
    std::optional<ListingPage> firstPage(std::int64_t folderId);
    // Whether the slot holds the folder's answered first page, waited for at most `limit`.
    bool answeredWithin(std::int64_t folderId, std::chrono::steady_clock::duration limit);

private:
    enum class Slot { Empty, Queued, InFlight, Answered };

    void run();
    bool startThread();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stopping_ = false;
    Slot slot_ = Slot::Empty;
    std::int64_t folderId_ = 0;
    std::optional<ListingPage> answer_;
};

} // namespace qm
