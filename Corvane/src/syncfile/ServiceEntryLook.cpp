/*
 * Reads the service's entry for a local path from its parent folder's listing and caches each
 * folder's listing per look. folderIdOf maps the path to a folder id (0 means new here, -1 means
 * unknown). inFolder then scans entriesOf's cached listing for the name and for the row's id under
 * another name. burst hands each thread one look, reset after a pause, and pushesBefore stamps let
 * olderThanPushOf drop a listing read before a push. recordPushedTag, bringBackServiceItem and
 * followServiceRename build on these looks and on PlaceholderPage.
 */
#include "Corvane/src/syncfile/ServiceEntryLook.h"

#include <chrono>
#include <iterator>
#include <list>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/OwnChangeTable.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/ListingPrefetch.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/syncfile/PushedItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

using State = ServiceFacts::State;

// The cloud id of the folder holding the path; 0 for a folder the service does not hold yet,
// -1 when it is unknown. A folder that is gone here (deleted with the item), or made again as a
// plain folder, is known by its row.
std::int64_t folderIdOf(const std::string& path)
{
    const std::string parent = getParentPath(path);
    SyncDataStore* store = SyncDataStore::getInstance();
    // The placeholder id is asked for only when the parent is a folder on disk; otherwise the row
    // decides.
    const std::int64_t id = isDirectory(parent) ? SyncFileHandler::getParentFileId(path) : 0;
    if (id > 0)
        return id;
    const std::int64_t rowId = store->getFileRecord(parent).id;
    if (rowId > 0)
        return rowId;
    // A folder on disk inside a sync root, with neither id nor row, is new here (0). Anything else
    // is unknown (-1).
    return isDirectory(parent) && !store->getSandboxRoot(parent).empty() ? 0 : -1;
}

} // namespace

ServiceFacts ServiceEntryLook::at(const std::string& path, std::int64_t rowId)
{
    return inFolder(folderIdOf(path), path, rowId);
}

ServiceFacts ServiceEntryLook::atRowsPlace(const std::string& path)
{
    // The parent's row id comes first, so a folder replaced on disk is still searched where the
    // rows place it.
    const std::int64_t parentRowId = SyncDataStore::getInstance()->getFileRecord(getParentPath(path)).id;
    return inFolder(parentRowId > 0 ? parentRowId : folderIdOf(path), path, 0);
}

ServiceFacts ServiceEntryLook::inFolder(std::int64_t folderId, const std::string& path, std::int64_t rowId)
{
    ServiceFacts look;
    if (folderId == 0) {
        look.state = State::Absent;
        look.searchedWhole = true; // nothing of the folder is on the service to search
        return look;
    }
    if (folderId < 0) {
        spdlog::error("The service's entry cannot be looked up, its folder is unknown: {}", path);
        // The look returns untouched, neither Listed nor marked Absent here.
        return look;
    }
    const std::list<fileInfo_t>* entries = entriesOf(folderId);
    if (entries == nullptr)
        return look;
    const std::string name = getFileName(path);
    // Absent is set only once a whole listing is in hand, so an unread listing never reads as
    // absent.
    look.state = State::Absent;
    for (const fileInfo_t& entry : *entries) {
        if (entry.filename != name) {
            if (rowId > 0 && entry.fileId == rowId)
                look.renamed = entry;
            continue;
        }
        // The first entry with the name is kept; later duplicates are skipped.
        if (look.state == State::Listed)
            continue;
        look.state = State::Listed;
        look.entry = entry;
        look.ownUpload = entry.type == 0 && OwnChangeTable::uploadLeftOpen(normalPath(path), entry.etag);
    }
    return look;
}

const std::list<fileInfo_t>* ServiceEntryLook::entriesOf(std::int64_t folderId)
{
    auto found = listed.find(folderId);
    if (found == listed.end()) {
        // The stamp is taken before the listing request, so a push arriving while it runs counts
        // as newer than the listing.
        pushesBefore[folderId] = PushedItems::stamp();
        std::list<fileInfo_t> entries;
        std::optional<std::list<fileInfo_t>> whole;
        // A look right before a request is no part of a fetch: a fetch's cancel leaves it alone.
        if (listWholeFolder(folderId, entries, false))
            whole = std::move(entries);
        // A failed listing is stored as nullopt and gives nullptr until forget or forgetUnread
        // drops it.
        found = listed.emplace(folderId, std::move(whole)).first;
    }
    return found->second ? &*found->second : nullptr;
}

bool ServiceEntryLook::unchangedTree(std::int64_t folderId, const std::string& path, std::vector<std::string>& unchanged,
                                     bool& answered)
{
    const std::list<fileInfo_t>* entries = entriesOf(folderId);
    if (entries == nullptr) {
        answered = false;
        return false;
    }
    bool whole = true;
    for (const fileInfo_t& entry : *entries) {
        const std::string child = path + "\\" + entry.filename;
        const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(child);
        // An unchanged subfolder is added by its own path. A changed one contributes the unchanged
        // paths below it. With folder a holding x unchanged and y changed, "a\x" is added, "a" is
        // not, and whole turns false.
        bool same = versionOf(row, entry) == Version::Same;
        if (same && entry.type != 0) {
            std::vector<std::string> below;
            same = unchangedTree(entry.fileId, child, below, answered);
            if (!same)
                unchanged.insert(unchanged.end(), below.begin(), below.end());
        }
        if (same)
            unchanged.push_back(child);
        whole = whole && same;
    }
    return whole;
}

bool ServiceEntryLook::olderThanPushOf(const std::string& path, std::int64_t id) const
{
    // No stamp means this look has not read the folder, so the answer is false.
    const auto read = pushesBefore.find(folderIdOf(path));
    return read != pushesBefore.end() && PushedItems::pushedSince(id, read->second);
}

ServiceEntryLook& ServiceEntryLook::burst()
{
    constexpr auto kBurstPause = std::chrono::seconds(2);
    thread_local ServiceEntryLook look;
    thread_local std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    // Calls within 2 seconds of the last keep the listings read and retry only the unread ones; a
    // longer pause drops everything.
    if (now - last > kBurstPause)
        look.forget();
    else
        look.forgetUnread();
    last = now;
    return look;
}

void ServiceEntryLook::forgetUnread()
{
    for (auto it = listed.begin(); it != listed.end();)
        it = it->second ? std::next(it) : listed.erase(it);
}

void recordPushedTag(const std::string& path, const fileInfo_t& pushed)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    const SandboxObject row = store->getFileRecord(path);
    // Only a file qualifies, whose push carried no tag, whose row is the same item at the same
    // size and has no hash yet.
    if (pushed.type != 0 || !pushed.etag.empty() || row.id != pushed.fileId || row.size != pushed.size ||
        !row.hash.empty())
        return;
    ServiceEntryLook& look = ServiceEntryLook::burst();
    if (look.olderThanPushOf(path, pushed.fileId))
        look.forget();
    ServiceFacts service = look.at(path);
    // Listed before this item reached the service: read once more.
    if (service.state == ServiceFacts::State::Absent) {
        look.forget();
        service = look.at(path);
    }
    // The listing must name the same id and size and carry a tag; otherwise the row stays
    // untagged.
    if (service.state != ServiceFacts::State::Listed || service.entry.fileId != pushed.fileId ||
        service.entry.size != pushed.size || service.entry.etag.empty())
        return;
    // A hydrated file must hold the entry's exact bytes before the tag is recorded.
    if (!CloudFiles::isDehydrated(path) && !diskFactsAt(path, row, &service.entry).holdsEntryBytes)
        return;
    SyncTask tagged;
    tagged.kind = SyncTaskKind::Add;
    tagged.path = path;
    tagged.info = pushed;
    tagged.info.filename = getFileName(path);
    tagged.info.etag = service.entry.etag;
    // The row's unpopulated flag is carried into the new record.
    store->insertFileRecord(tagged, static_cast<int>(row.unpopulated));
}

void bringBackServiceItem(const std::string& path, const fileInfo_t& entry)
{
    spdlog::info("The service's item is kept and comes back: {}", path);
    SyncTask task;
    task.kind = SyncTaskKind::Add;
    task.path = path;
    task.info = entry;
    task.info.filename = getFileName(path);
    PlaceholderPage page;
    page.add(task);
    page.finish();
    // For a folder with a known id, its contents are fetched under the path.
    if (entry.type != 0 && entry.fileId > 0)
        SyncFileHandler::fetchPlaceholders({{entry.fileId, path}}, true);
}

std::string followServiceRename(const std::string& path, const fileInfo_t& entry)
{
    SyncTask task;
    task.kind = SyncTaskKind::Add;
    task.path = getParentPath(path) + "\\" + entry.filename;
    task.info = entry;
    PlaceholderPage page(SyncDataStore::getInstance()->getSandboxRoots());
    page.add(task);
    page.finish();
    // Success requires that the old path no longer carries the entry's id and that the new path
    // exists.
    if (SyncFileHandler::getPlaceholderFileId(path) != entry.fileId && pathExists(task.path))
        return task.path;
    spdlog::error("The file could not follow the service's rename: {} -> {}", path, task.path);
    return {};
}

} // namespace qm
