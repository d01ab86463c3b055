#include "Corvane/src/syncfile/ListingPrefetch.h"

#include <exception>
#include <system_error>
#include <utility>

#include <spdlog/spdlog.h>

#include "Corvane/src/network/SyncDiskRequests.h"

namespace qm {

std::optional<ListingPage> requestListingPage(std::int64_t folderId, std::int64_t page)
{
    std::optional<ListingPage> answer;
    SyncDiskRequests::requestSyncFileList(folderId, page,
                                          [&](const std::list<fileInfo_t>& entries, const std::int64_t& total) {
                                              answer = ListingPage{entries, total};
                                          });
    return answer;
}

ListingPrefetch::~ListingPrefetch()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ListingPrefetch::prefetch(std::int64_t folderId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot_ == Slot::Queued || slot_ == Slot::InFlight || !startThread())
        return;
    // An answer nobody took is dropped.
    answer_.reset();
    folderId_ = folderId;
    slot_ = Slot::Queued;
    changed_.notify_all();
}

std::optional<ListingPage> ListingPrefetch::firstPage(std::int64_t folderId)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (slot_ != Slot::Empty && folderId_ == folderId) {
            changed_.wait(lock, [this] { return slot_ == Slot::Answered; });
            slot_ = Slot::Empty;
            return std::exchange(answer_, std::nullopt);
        }
    }
    return requestListingPage(folderId, 1);
}

bool ListingPrefetch::answeredWithin(std::int64_t folderId, std::chrono::steady_clock::duration limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return slot_ != Slot::Empty && folderId_ == folderId &&
           changed_.wait_for(lock, limit, [this] { return slot_ == Slot::Answered; });
}

bool ListingPrefetch::startThread()
{
    if (thread_.joinable())
        return true;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        spdlog::error("Fetch placeholders: the listing prefetch thread could not start, pages are asked for one "
                      "after another. {}",
                      error.what());
        return false;
    }
    return true;
}

// The thread procedure: one queued folder at a time until the object goes. A failed request,
// whatever the cause, leaves an empty answer, so the waiting caller always gets one.
void ListingPrefetch::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || slot_ == Slot::Queued; });
        if (stopping_)
            return;
        slot_ = Slot::InFlight;
        const std::int64_t folderId = folderId_;
        lock.unlock();
        std::optional<ListingPage> page;
        try {
            page = requestListingPage(folderId, 1);
        } catch (const std::exception& error) {
            spdlog::error("Fetch placeholders: the first page could not be read.id={},{}", folderId, error.what());
        }
        lock.lock();
        answer_ = std::move(page);
        slot_ = Slot::Answered;
        changed_.notify_all();
    }
}

} // namespace qm
