/*
 * Compares local rows with the service's folder listings before items are deleted or replaced, and
 * brings the service's versions back. at resolves a path's folder id and finds its entry by name.
 * entriesOf lists each folder once per look, and unchangedTree walks folders depth first through
 * that same cache.
 */
#include "Corvane/src/network/ServiceEntryLook.h"

#include <list>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/ListingPrefetch.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/syncfile/ServerEntryMatch.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

// A row written from a push has no content tag; its write time is then the service's own update
// time, which a newer version changes even when its size stays.
bool isRowsVersion(const fileInfo_t& entry, const SandboxObject& row)
{
    // A different id or kind means another item holds the name, never the row's version.
    if (entry.fileId != row.id || entry.type != static_cast<std::int32_t>(row.dir))
        return false;
    // A folder with the same id counts as the row's version whatever it holds; unchangedTree
    // checks what is inside it.
    if (row.dir != 0)
        return true;
    // A file matches when the service's version is not newer and either the row has a content tag
    // or its write time equals the entry's update time.
    return !isNewerServerVersion(entry, row) && (!row.hash.empty() || row.mtime == entry.updateAt);
}

} // namespace

ServiceEntry ServiceEntryLook::at(const std::string& path, const SandboxObject& row)
{
    ServiceEntry look;
    // A folder that is gone here (deleted with the item), or made again as a plain folder, is
    // known by its row.
    std::int64_t folderId = isDirectory(getParentPath(path)) ? SyncFileHandler::getParentFileId(path) : 0;
    if (folderId <= 0)
        folderId = SyncDataStore::getInstance()->getFileRecord(getParentPath(path)).id;
    if (folderId <= 0) {
        spdlog::error("The service's entry cannot be looked up, its folder is unknown: {}", path);
        return look;
    }
    const std::list<fileInfo_t>* entries = entriesOf(folderId);
    if (entries == nullptr)
        return look;
    const std::string name = getFileName(path);
    // This is set only after the listing was read. A failed listing therefore leaves Unknown, and
    // a listing without the name gives Absent.
    look.state = ServiceEntryState::Absent;
    for (const fileInfo_t& entry : *entries) {
        if (entry.filename != name)
            continue;
        look.entry = entry;
        look.state = isRowsVersion(entry, row) ? ServiceEntryState::RowsVersion : ServiceEntryState::OtherVersion;
        break;
    }
    return look;
}

const std::list<fileInfo_t>* ServiceEntryLook::entriesOf(std::int64_t folderId)
{
    auto found = listed.find(folderId);
    if (found == listed.end()) {
        std::list<fileInfo_t> entries;
        std::optional<std::list<fileInfo_t>> whole;
        if (listWholeFolder(folderId, entries))
            whole = std::move(entries);
        // A failed listing is stored as an empty optional, so each folder is asked for at most
        // once per look.
        found = listed.emplace(folderId, std::move(whole)).first;
    }
    return found->second ? &*found->second : nullptr;
}

bool ServiceEntryLook::unchangedTree(std::int64_t folderId, const std::string& path, std::vector<std::string>& unchanged,
                                     bool& answered)
{
    const std::list<fileInfo_t>* entries = entriesOf(folderId);
    // answered is only ever set false, so the caller starts it true. A failed listing also reports
    // the tree as changed.
    if (entries == nullptr) {
        answered = false;
        return false;
    }
    bool whole = true;
    for (const fileInfo_t& entry : *entries) {
        const std::string child = path + "\\" + entry.filename;
        const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(child);
        bool same = isRowsVersion(entry, row);
        // A matching folder is the same only when everything below it is. Otherwise the unchanged
        // paths found below it are kept in place of its own path.
        if (same && entry.type != 0) {
            std::vector<std::string> below;
            same = unchangedTree(entry.fileId, child, below, answered);
            if (!same)
                unchanged.insert(unchanged.end(), below.begin(), below.end());
        }
        if (same)
            unchanged.push_back(child);
        // One difference makes the folder not whole, but the loop goes on and still collects the
        // unchanged siblings.
        whole = whole && same;
    }
    return whole;
}

void restoreServiceVersion(const std::string& path, const fileInfo_t& entry)
{
    if (pathExists(path))
        return;
    spdlog::info("The service holds a newer version of the item, which is kept and comes back: {}", path);
    SyncTask task;
    task.kind = SyncTaskKind::Add;
    task.path = path;
    task.info = entry;
    task.info.filename = getFileName(path);
    SyncTaskQueue::push(task);
}

void bringBackServiceItem(const std::string& path, const fileInfo_t& entry)
{
    SyncTask task;
    task.kind = SyncTaskKind::Add;
    task.path = path;
    task.info = entry;
    task.info.filename = getFileName(path);
    PlaceholderPage page;
    page.add(task);
    page.finish();
    // For a folder with an id, what it holds is fetched as placeholders too, whereas
    // restoreServiceVersion only queues an Add task.
    if (entry.type != 0 && entry.fileId > 0)
        SyncFileHandler::fetchPlaceholders({{entry.fileId, path}}, true);
}

} // namespace qm
