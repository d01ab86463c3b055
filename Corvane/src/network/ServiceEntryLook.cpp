#include "Corvane/src/network/ServiceEntryLook.h"

#include <list>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/ServerEntryMatch.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr std::int64_t kPageSize = 1000;

// A row written from a push has no content tag; its write time is then the service's own update
// time, which a newer version changes even when its size stays.
bool isRowsVersion(const fileInfo_t& entry, const SandboxObject& row)
{
    if (entry.fileId != row.id || entry.type != static_cast<std::int32_t>(row.dir))
        return false;
    if (row.dir != 0)
        return true;
    return !isNewerServerVersion(entry, row) && (!row.hash.empty() || row.mtime == entry.updateAt);
}

} // namespace

ServiceEntry ServiceEntryLook::at(const std::string& path, const SandboxObject& row)
{
    ServiceEntry look;
    // A folder that is gone here (deleted with the item) is known by its row.
    const std::int64_t folderId = isDirectory(getParentPath(path))
                                      ? SyncFileHandler::getParentFileId(path)
                                      : SyncDataStore::getInstance()->getFileRecord(getParentPath(path)).id;
    if (folderId <= 0) {
        spdlog::error("The service's entry cannot be looked up, its folder is unknown: {}", path);
        return look;
    }
    if (!listFolder(folderId))
        return look;
    const std::string name = getFileName(path);
    look.state = ServiceEntryState::Absent;
    for (const fileInfo_t& entry : listed[folderId]) {
        if (entry.filename != name)
            continue;
        look.entry = entry;
        look.state = isRowsVersion(entry, row) ? ServiceEntryState::RowsVersion : ServiceEntryState::OtherVersion;
        break;
    }
    return look;
}

bool ServiceEntryLook::listFolder(std::int64_t folderId)
{
    if (listed.count(folderId) != 0)
        return true;
    std::vector<fileInfo_t> entries;
    for (std::int64_t page = 1;; ++page) {
        bool read = false;
        bool more = false;
        SyncDiskRequests::requestSyncFileList(
            folderId, page, [&](const std::list<fileInfo_t>& pageEntries, const std::int64_t& total) {
                read = true;
                more = !pageEntries.empty() && page * kPageSize < total;
                entries.insert(entries.end(), pageEntries.begin(), pageEntries.end());
            });
        if (!read)
            return false;
        if (!more)
            break;
    }
    listed[folderId] = std::move(entries);
    return true;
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

} // namespace qm
