#include "Corvane/src/syncfile/PlaceholderPage.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/changes/OwnChange.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/BothSides.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/UnsentMoves.h"
#include "platform/win32.h"

namespace qm {
namespace {

// The service's newer version waits for the program that holds the file, as a pushed one would:
// it is tried again after a growing pause, as the service holds it then.
void replaceLater(const SyncTask& task)
{
    SyncTask cover;
    cover.kind = SyncTaskKind::Cover;
    cover.path = task.path;
    cover.info = task.info;
    RetryScheduler::schedule(cover);
}

// A file whose mark another program's write ended while its bytes stayed the row's (a save of
// the same bytes, as its content tag tells) is marked in sync as the row's version again, so that
// it can be freed for the service's newer one. The mark holds only while the file has the USN it
// had before that look: a write meanwhile keeps it out of sync, and it goes up beside the newer
// version.
bool markRowsBytes(const std::string& path, const SandboxObject& row)
{
    if (CloudFiles::isInSyncPlaceholder(path))
        return true;
    const std::int64_t usn = CloudFiles::fileUsn(path);
    if (row.hash.empty() || holdsUnsentChange(path, row))
        return false;
    fileInfo_t item;
    item.fileId = row.id;
    return CloudFiles::updatePlaceholder(path, rowsVersion(row, item), false, usn);
}

} // namespace

PlaceholderPage::PlaceholderPage() : PlaceholderPage(SyncDataStore::getInstance()->getSandboxRoots(), false) {}

PlaceholderPage::PlaceholderPage(std::vector<std::string> registeredRoots)
    : PlaceholderPage(std::move(registeredRoots), true)
{
}

PlaceholderPage::PlaceholderPage(std::vector<std::string> registeredRoots, bool fromListing)
    : roots(std::move(registeredRoots)), begunAfter(OwnChange::lastNumber()), listing(fromListing)
{
}

void PlaceholderPage::lookUpIds(const std::vector<std::int64_t>& ids)
{
    std::vector<std::int64_t> wanted;
    for (const std::int64_t id : ids)
        if (id > 0 && idsLookedUp.insert(id).second)
            wanted.push_back(id);
    idRows.merge(SyncDataStore::rowsOfIds(wanted, roots));
}

void PlaceholderPage::recordMadeIn(MadeItems* made)
{
    madeItems = made;
}

void PlaceholderPage::add(const SyncTask& task)
{
    // The entries of a page share their folder: its path is walked once, for the first of them;
    // the others are looked at one by one unless the folder's names were read (lookUpNames).
    const std::string parent = getParentPath(task.path);
    const bool sameFolder = parent == checkedFolder;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!(sameFolder && knownMissing(task)) &&
        !acceptSyncPath(task.path, roots, sameFolder ? checkedFolder : std::string(), &attributes))
        return;
    checkedFolder = parent;
    // A second entry of the same name finds the first one's placeholder, as it would one by one.
    if (pendingPaths.count(task.path) != 0) {
        createPending();
        attributes = GetFileAttributesW(utf8ToWide(toLongPath(task.path)).c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES && listing && !meetMissing(task, attributes))
        return;
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Items this page moves (in, or aside as conflict copies) are not in the names read.
        folderNames.reset();
        if (applyToExistingItem(task))
            return;
    }
    if (!acceptName(task.info.filename))
        return;
    if (mayTouchPlaceholder(task)) {
        pending[getParentPath(task.path)].push_back(task.info);
        pendingPaths.insert(task.path);
    }
    rows.push_back({task, 1});
}

void PlaceholderPage::lookUpNames(const std::string& folder, std::size_t entries)
{
    // Below this, the look at the folder costs what it saves.
    constexpr std::size_t kEntriesForAFolderLook = 3;
    constexpr std::size_t kEntriesForANameRead = 8;
    folderNames.reset();
    namesFolder = folder;
    if (madeItems == nullptr || entries < kEntriesForAFolderLook || !madeItems->holds(folder))
        return;
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (GetFileAttributesExW(utf8ToWide(toLongPath(folder)).c_str(), GetFileExInfoStandard, &facts) &&
        madeItems->stillEmpty(folder, facts)) {
        folderNames.emplace();
        return;
    }
    if (entries < kEntriesForANameRead)
        return;
    // A folder's search lists "."; one that could not start lists nothing, and leaves the
    // names unknown.
    std::unordered_set<std::string> names;
    bool read = false;
    for (auto& entry : DirIterator(folder)) {
        std::string name = entry.name();
        read = read || name == ".";
        names.insert(std::move(name));
    }
    if (read)
        folderNames = std::move(names);
}

bool PlaceholderPage::knownMissing(const SyncTask& task) const
{
    const std::string& name = task.info.filename;
    return folderNames && checkedFolder == namesFolder && folderNames->count(name) == 0 && isPathComponent(name) &&
           task.path.size() == checkedFolder.size() + 1 + name.size() &&
           task.path.compare(checkedFolder.size() + 1, std::string::npos, name) == 0;
}

namespace {

// Whether the local item is the entry's item: its placeholder carries the entry's id, or a plain
// file stands where the row names the entry (and the user has not moved that item away), or the
// entry is what the engine's own upload of the file left there.
bool isEntrysOwnItem(const DiskFacts& disk, const SandboxObject& row, const ServiceFacts& service)
{
    if (disk.placeholderId != 0)
        return disk.placeholderId == service.entry.fileId;
    return !disk.leftByUser && !disk.folder && (row.id == service.entry.fileId || service.ownUpload);
}

} // namespace

bool PlaceholderPage::applyToExistingItem(const SyncTask& task)
{
    const SandboxObject row = SyncDataStore::getFileRecord(task.path, roots);
    const int unpopulated = static_cast<int>(row.unpopulated);
    // An item the engine leaves alone (a temporary file, or no provider to make placeholders)
    // keeps what it holds; only its row is written.
    if (!mayTouchPlaceholder(task)) {
        rows.push_back({task, unpopulated});
        return true;
    }
    ServiceFacts service;
    service.state = ServiceFacts::State::Listed;
    service.entry = task.info;
    // The version the engine sent itself (an upload of that content hash whose reply a kill cut
    // off) is no other side's: the local bytes stay and go up over it.
    service.ownUpload = task.info.type == 0 && OwnChangeTable::uploadLeftOpen(normalPath(task.path), task.info.etag);
    const DiskFacts disk = diskFactsAt(task.path, row, &task.info);
    switch (decide(Intent::Meet, row, disk, service)) {
    case Action::ConflictCopy:
        // Without a copy the file and its row stay as they are, and nothing goes up over the
        // service's version; with one, the path is made the entry's placeholder like a missing item.
        return keepConflictCopy(task.path).empty();
    case Action::ReplaceByEntry:
        // Bytes held open by another program stay as they are, out of the rows, so the next
        // listing finds them again.
        if (!CloudFiles::isDehydrated(task.path)) {
            if (!canOpenForRead(task.path)) {
                spdlog::info("The service has a newer version of a file in use; it is replaced later. {}", task.path);
                replaceLater(task);
                return true;
            }
            const OwnChange own(OwnChangeKind::Dehydrate, task.path, task.info.fileId);
            // Bytes that stay are not marked as the newer version: the next listing tries again.
            if (!markRowsBytes(task.path, row) || !CloudFiles::dehydratePlaceholder(task.path)) {
                spdlog::info("The service has a newer version of a file that could not be freed; it is replaced later. {}",
                             task.path);
                replaceLater(task);
                return true;
            }
        }
        SyncFileHandler::createPlaceholder(task, unpopulated);
        break;
    case Action::TakeEntry:
        SyncFileHandler::createPlaceholder(task, unpopulated);
        break;
    default:
        // A local change is kept for its upload. The row takes the service's entry only where the
        // local item is that entry's item; another one kept at the name (a new item of the user's,
        // another item moved onto it, or what stands at the old name of an item the user moved
        // away) keeps its own row or none.
        if (!isEntrysOwnItem(disk, row, service)) {
            spdlog::info("The local item at the name is not the server's item there; both stay as they are. {}",
                         task.path);
            return true;
        }
        spdlog::info("The local file differs from the server's entry and stays not in sync. {}", task.path);
        break;
    }
    rows.push_back({task, unpopulated});
    return true;
}

bool PlaceholderPage::meetMissing(const SyncTask& task, DWORD& attributes)
{
    DiskFacts disk;
    std::string holder;
    disk.away = awayOf(task, holder);
    ServiceFacts service;
    service.state = ServiceFacts::State::Listed;
    service.entry = task.info;
    switch (decide(Intent::Meet, SandboxObject(), disk, service)) {
    case Action::Nothing:
        return false;
    case Action::FollowService:
        if (followServiceMove(task, holder))
            attributes = GetFileAttributesW(utf8ToWide(toLongPath(task.path)).c_str());
        return true;
    default:
        return true;
    }
}

Away PlaceholderPage::awayOf(const SyncTask& task, std::string& holder)
{
    if (task.info.fileId > 0 && idHeldElsewhere(task, holder) && pathExists(holder) &&
        SyncFileHandler::getPlaceholderFileId(holder) == task.info.fileId) {
        // A listing read while the user's rename or move of the item is on its way may show the
        // service's name between the requests of that change: the item stays where the user put it.
        if (!UnsentMoves::onto(holder))
            return Away::ByService;
        spdlog::info("The listed item's rename or move by the user is on its way; it stays. {} -> {}", task.path,
                     holder);
        return Away::ByUser;
    }
    holder.clear();
    return renamedInFolder(task) || moveNotSent(task) ? Away::ByUser : Away::No;
}

bool PlaceholderPage::followServiceMove(const SyncTask& task, const std::string& holder)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    // The row keeps what was last sent or received: the entry is compared with it once the item
    // stands at the entry's path, as with any item found there.
    const SandboxObject row = store->getFileRecord(holder, roots);
    SyncTask move;
    move.kind = getParentPath(holder) == getParentPath(task.path) ? SyncTaskKind::ServerRename : SyncTaskKind::ServerMove;
    move.path = task.path;
    move.secondPath = holder;
    move.info = rowsVersion(row, task.info);
    spdlog::info("The service moved an item the engine did not follow; it moves there. {} -> {}", holder, task.path);
    if (!SyncFileHandler::moveLocal(move))
        return false;
    store->moveFileData(move);
    // An edit that waits to go up (after a passing failure, say) follows the item, as after a
    // pushed rename.
    SyncFileChangeHandler::getInstance()->followNewPath(holder, task.path);
    // The id's rows changed: read again should another entry bear it.
    idsLookedUp.erase(task.info.fileId);
    idRows.erase(task.info.fileId);
    return true;
}

bool PlaceholderPage::renamedInFolder(const SyncTask& task)
{
    if (task.info.fileId <= 0 || SyncDataStore::getFileRecord(task.path, roots).id != task.info.fileId)
        return false;
    const std::string folder = getParentPath(task.path);
    if (idsFolder != folder) {
        folderIds.clear();
        for (auto& entry : DirIterator(folder)) {
            if (entry.name() == "." || entry.name() == "..")
                continue;
            const std::string path = entry.path();
            if (const std::int64_t id = SyncFileHandler::getPlaceholderFileId(path); id > 0)
                folderIds.emplace(id, path);
        }
        idsFolder = folder;
    }
    const auto found = folderIds.find(task.info.fileId);
    // What this page moved meanwhile is looked at again.
    if (found == folderIds.end() || found->second == task.path ||
        SyncFileHandler::getPlaceholderFileId(found->second) != task.info.fileId)
        return false;
    spdlog::info("The listed item stands in its folder under another name, the user's rename not sent yet: {} -> {}",
                 task.path, found->second);
    return true;
}

bool PlaceholderPage::moveNotSent(const SyncTask& task) const
{
    if (!UnsentMoves::awayFrom(task.path))
        return false;
    if (task.info.fileId <= 0 || SyncDataStore::getFileRecord(task.path, roots).id != task.info.fileId)
        return false;
    spdlog::info("The listed item was renamed or moved by the user, the change not sent yet: {}", task.path);
    return true;
}

bool PlaceholderPage::idHeldElsewhere(const SyncTask& task, std::string& holder) const
{
    const std::int64_t id = task.info.fileId;
    if (idsLookedUp.count(id) != 0)
        return SyncDataStore::heldElsewhere(idRows, id, task.path, roots, holder);
    return SyncDataStore::heldElsewhere(SyncDataStore::rowsOfIds({id}, roots), id, task.path, roots, holder);
}

void PlaceholderPage::createPending()
{
    if (pendingPaths.empty())
        return;
    const OwnChange own(OwnChangeKind::Create, std::vector<std::string>(pendingPaths.begin(), pendingPaths.end()));
    std::set<std::string> failed;
    std::set<std::string> full;
    for (const auto& [parent, infos] : pending) {
        const std::vector<HRESULT> results = CloudFiles::createPlaceholders(parent, infos, true);
        for (std::size_t i = 0; i < results.size() && i < infos.size(); ++i) {
            const std::string path = parent + "\\" + infos[i].filename;
            if (SUCCEEDED(results[i]) && madeItems != nullptr)
                madeItems->add(path, infos[i]);
            else if (results[i] == HRESULT_FROM_WIN32(ERROR_DISK_FULL))
                full.insert(path);
            else if (FAILED(results[i]) && results[i] != HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS))
                failed.insert(path);
        }
    }
    pending.clear();
    pendingPaths.clear();
    // A full disk is a passing failure: the pass runs again once there is room (PassAgain.h).
    if (!full.empty())
        notePassingFailure();
    dropFailed(failed, full);
}

// An item whose placeholder could not be made gets no row (a row without its item would read
// as the user's deletion) and goes to the failed list, unless the disk was full; its creation has
// logged its line.
void PlaceholderPage::dropFailed(const std::set<std::string>& failed, const std::set<std::string>& full)
{
    if (failed.empty() && full.empty())
        return;
    creationFailed = true;
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const SyncDataStore::PendingRecord& row) {
                                  return failed.count(row.task.path) != 0 || full.count(row.task.path) != 0;
                              }),
               rows.end());
    for (const std::string& path : failed) {
        SyncTask task;
        task.kind = SyncTaskKind::Add;
        task.path = path;
        task.markFailed();
    }
}

bool PlaceholderPage::finish(const std::string& populatedFolder)
{
    ListingRows group;
    return finish(group, populatedFolder) && group.commit();
}

bool PlaceholderPage::finish(ListingRows& group, const std::string& populatedFolder)
{
    createPending();
    const bool hadRows = !rows.empty();
    group.add(std::move(rows), roots, populatedFolder, begunAfter);
    rows.clear();
    return hadRows && !creationFailed;
}

} // namespace qm
