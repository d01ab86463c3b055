/*
 * Records each change the engine makes to the disk. begin normalises the paths, writes one row per
 * path to the own change table, gives the change a number and tells the change handler; done
 * finishes the rows and tells the handler the same number. Removals also note the change journal's
 * next position on their drive, once at the start and again when done. One process-wide counter
 * numbers every change, and a bounded list of removed places lets removedSince report what was
 * taken away after a given number.
 */
#include "Corvane/src/changes/OwnChange.h"

#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <utility>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/journal/JournalPosition.h"
#include "Corvane/src/store/OwnChangeTable.h"

namespace qm {
namespace {

// Enough for every change begun while a page of placeholders is made.
constexpr std::size_t kRemovedKept = 4096;

// Numbers start at 1, so 0 means no change has been begun and removedSince(0) returns every place
// still kept.
std::atomic<std::uint64_t> lastBegun{0};

struct RemovedPlaces {
    std::mutex mutex;
    std::deque<std::pair<std::uint64_t, std::string>> places;
};

RemovedPlaces& removedPlaces()
{
    // Made once and never destroyed.
    static RemovedPlaces* const places = new RemovedPlaces();
    return *places;
}

// Numbers a removal under the lock, so that the places are kept in the order of their numbers.
std::uint64_t noteRemoved(const std::string& path)
{
    RemovedPlaces& removed = removedPlaces();
    std::lock_guard<std::mutex> lock(removed.mutex);
    const std::uint64_t number = ++lastBegun;
    removed.places.emplace_back(number, path);
    // Once 4096 places are held, each new removal drops the oldest, so removedSince cannot report
    // places older than the last 4096 removals.
    if (removed.places.size() > kRemovedKept)
        removed.places.pop_front();
    return number;
}

// "C:\x" gives 'C'; a UNC or relative path gives 0, and positionOf then returns 0 without asking
// the journal.
char driveOf(const std::string& normal)
{
    return normal.size() >= 2 && normal[1] == ':' && std::isalpha(static_cast<unsigned char>(normal[0])) ? normal[0]
                                                                                                        : 0;
}

std::int64_t positionOf(char drive)
{
    return drive != 0 ? journalNextUsn(drive) : 0;
}

// A change whose row, left by a kill, a start only drops (see finishLeftOpenChanges): a new
// placeholder, an update or a conversion is whole or not there.
bool nothingToFinishAfterAKill(OwnChangeKind kind)
{
    return kind == OwnChangeKind::Create || kind == OwnChangeKind::Update || kind == OwnChangeKind::Convert;
}

} // namespace

const char* ownChangeKindName(OwnChangeKind kind)
{
    switch (kind) {
    case OwnChangeKind::Delete:
        return "delete";
    case OwnChangeKind::Rename:
        return "rename";
    case OwnChangeKind::Move:
        return "move";
    case OwnChangeKind::Create:
        return "create";
    case OwnChangeKind::Update:
        return "update";
    case OwnChangeKind::Convert:
        return "convert";
    case OwnChangeKind::Dehydrate:
        return "dehydrate";
    }
    // Reached only for a value outside the enumerators.
    return "update";
}

bool isRemovalKind(OwnChangeKind kind)
{
    return kind == OwnChangeKind::Delete || kind == OwnChangeKind::Rename || kind == OwnChangeKind::Move;
}

OwnChange::OwnChange(OwnChangeKind kind, const std::string& path, std::int64_t fileId) : kind_(kind)
{
    begin({path}, {}, fileId);
}

OwnChange::OwnChange(OwnChangeKind kind, const std::string& path, const std::string& oldPath, std::int64_t fileId)
    : kind_(kind)
{
    begin({path}, oldPath, fileId);
}

OwnChange::OwnChange(OwnChangeKind kind, const std::vector<std::string>& paths) : kind_(kind)
{
    begin(paths, {}, 0);
}

OwnChange::~OwnChange()
{
    done();
}

void OwnChange::begin(const std::vector<std::string>& paths, const std::string& oldPath, std::int64_t fileId)
{
    OwnChangeEvents::Intent intent;
    intent.kind = kind_;
    intent.oldPath = oldPath.empty() ? std::string() : normalPath(oldPath);
    for (const std::string& path : paths)
        intent.paths.insert(normalPath(path));
    const bool removal = isRemovalKind(kind_);
    // Paths are a std::set: duplicates collapse into one row and begin() is the smallest path. A
    // rename or a move takes its drive from the old path.
    if (removal && !intent.paths.empty())
        drive_ = driveOf(intent.oldPath.empty() ? *intent.paths.begin() : intent.oldPath);
    std::vector<OwnChangeRow> rows;
    // Only removals record a start position; other rows store 0.
    const std::int64_t start = removal ? positionOf(drive_) : 0;
    for (const std::string& path : intent.paths) {
        OwnChangeRow row;
        row.kind = ownChangeKindName(kind_);
        row.path = path;
        row.secondPath = intent.oldPath;
        row.fileId = fileId;
        row.startUsn = start;
        rows.push_back(std::move(row));
    }
    const OwnChangeTable::SeqRange written = OwnChangeTable::insert(rows);
    firstRow_ = written.first;
    lastRow_ = written.last;
    // Only a delete, or a change given an old path, enters the removed list; every other change
    // just takes the next number from the counter.
    if (kind_ == OwnChangeKind::Delete && !intent.paths.empty())
        number_ = noteRemoved(*intent.paths.begin());
    else if (!intent.oldPath.empty())
        number_ = noteRemoved(intent.oldPath);
    else
        number_ = ++lastBegun;
    intent.number = number_;
    SyncFileChangeHandler::getInstance()->ownChangeBegun(std::move(intent));
}

void OwnChange::done()
{
    // Makes the destructor a no-op after an explicit done().
    if (done_)
        return;
    done_ = true;
    const bool removal = isRemovalKind(kind_);
    const OwnChangeTable::SeqRange written{firstRow_, lastRow_};
    // Such rows go with the next change's, which saves each a transaction of its own.
    if (nothingToFinishAfterAKill(kind_))
        OwnChangeTable::finishWithNextInsert(written);
    else if (!written.empty())
        OwnChangeTable::finish(written, removal, removal ? positionOf(drive_) : 0);
    // The handler is told even when the rows could not be finished.
    SyncFileChangeHandler::getInstance()->ownChangeDone(number_);
}

std::uint64_t OwnChange::lastNumber()
{
    return lastBegun.load();
}

std::vector<std::string> OwnChange::removedSince(std::uint64_t number)
{
    std::vector<std::string> paths;
    RemovedPlaces& removed = removedPlaces();
    std::lock_guard<std::mutex> lock(removed.mutex);
    // Numbers in the list ascend, so walking from the newest end and stopping at the first number
    // not above the given one collects exactly the later removals. With places numbered 3, 5 and
    // 8, removedSince(4) returns the paths of 8 and then 5.
    for (auto it = removed.places.rbegin(); it != removed.places.rend() && it->first > number; ++it)
        paths.push_back(it->second);
    return paths;
}

} // namespace qm
