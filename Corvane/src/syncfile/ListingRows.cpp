#include "Corvane/src/syncfile/ListingRows.h"

#include <iterator>

namespace qm {
namespace {

constexpr std::size_t kGroupRows = 1000;
constexpr auto kGroupWait = std::chrono::milliseconds(250);

} // namespace

ListingRows::~ListingRows()
{
    commit();
}

void ListingRows::add(std::vector<SyncDataStore::PendingRecord>&& rows, const std::vector<std::string>& roots,
                      const std::string& populatedFolder)
{
    if (rows.empty() && populatedFolder.empty())
        return;
    if (rows_.empty() && populated_.empty())
        firstWaiting_ = std::chrono::steady_clock::now();
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    if (!populatedFolder.empty())
        populated_.push_back(populatedFolder);
    roots_ = roots;
}

bool ListingRows::due() const
{
    if (rows_.empty() && populated_.empty())
        return false;
    return rows_.size() >= kGroupRows || std::chrono::steady_clock::now() - firstWaiting_ >= kGroupWait;
}

std::chrono::steady_clock::duration ListingRows::timeLeft() const
{
    if (rows_.empty() && populated_.empty())
        return {};
    const auto waited = std::chrono::steady_clock::now() - firstWaiting_;
    return waited < kGroupWait ? kGroupWait - waited : std::chrono::steady_clock::duration{};
}

bool ListingRows::commit()
{
    if (rows_.empty() && populated_.empty())
        return true;
    const bool written = SyncDataStore::getInstance()->insertFileRecords(rows_, roots_, populated_);
    rows_.clear();
    populated_.clear();
    return written;
}

} // namespace qm
