// The rows of the placeholders a listing made, committed a group of pages at a time. A page's
// placeholders exist before their rows are committed; a row lost to a kill in between is made
// again by the next listing of its folder, which finds the placeholder and writes its row, so
// grouping the commits loses nothing. A group is committed once it holds 1,000 rows or its first
// page has waited 250 ms (the listing does not wait on the service longer than that with rows
// waiting), before a folder's later page is asked for (it may meet the items of the earlier
// ones) and when the listing ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "Corvane/src/store/SyncDataStore.h"

namespace qm {

class ListingRows {
public:
    ListingRows() = default;
    ~ListingRows();
    ListingRows(const ListingRows&) = delete;
    ListingRows& operator=(const ListingRows&) = delete;

    // A page's rows over the roots read for it; a non-empty `populatedFolder` is marked populated
    // in the transaction that writes them. `begunAfter` is the number of the engine's last own
    // change when the page began (OwnChange::lastNumber).
    void add(std::vector<SyncDataStore::PendingRecord>&& rows, const std::vector<std::string>& roots,
             const std::string& populatedFolder, std::uint64_t begunAfter);
    // Whether the rows waiting should be committed now.
    bool due() const;
    // How much longer the rows waiting may wait (zero when none wait).
    std::chrono::steady_clock::duration timeLeft() const;
    // Writes the rows waiting (see SyncDataStore::insertFileRecords); true when there were none
    // or all were written.
    bool commit();

private:
    void dropRemovedRows();

    std::vector<SyncDataStore::PendingRecord> rows_;
    std::vector<std::string> populated_;
    std::vector<std::string> roots_; // the roots read for the last page
    std::chrono::steady_clock::time_point firstWaiting_{};
    std::uint64_t begunAfter_ = 0; // of the group's first page
};

} // namespace qm
