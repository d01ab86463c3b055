#include "Corvane/src/syncfile/ListingRows.h"

#include <iterator>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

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
                      const std::string& populatedFolder, std::uint64_t begunAfter)
{
    if (rows.empty() && populatedFolder.empty())
        return;
    if (rows_.empty() && populated_.empty()) {
        firstWaiting_ = std::chrono::steady_clock::now();
        begunAfter_ = begunAfter;
    }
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
    dropRemovedRows();
    rows_.clear();
    populated_.clear();
    return written;
}

// The rows are written after their pages' items were made; an item the engine removed on the
// service's word meanwhile, and that is not its id's placeholder at its place now, (a DELETE push on another thread) must not keep its row, which would
// read as the user's deletion. A removal records its own change before it deletes its row, so a
// removal this misses deletes the row after it was written here.
void ListingRows::dropRemovedRows()
{
    const std::vector<std::string> removed = OwnChange::removedSince(begunAfter_);
    if (removed.empty())
        return;
    for (const SyncDataStore::PendingRecord& row : rows_) {
        // An item made again at its place after the removal (a conflict copy moved the user's
        // version aside) keeps the row that names it.
        if (SyncFileHandler::getPlaceholderFileId(row.task.path) == row.task.info.fileId)
            continue;
        const std::string path = normalPath(row.task.path);
        for (const std::string& place : removed) {
            if (isSubPathOf(place, path)) {
                SyncDataStore::getInstance()->deleteFileRecord(row.task.path, row.task.info.type);
                break;
            }
        }
    }
}

} // namespace qm
