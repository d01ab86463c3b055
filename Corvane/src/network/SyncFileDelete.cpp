// Telling the server about items deleted locally.
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/ServiceEntryLook.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr SyncDiskCall kDeleteCall{"syncFileDelete", "/api/restful/goapi/v1/sync-disk/file/delete", true, false,
                                   "Delete request: {}", nullptr, "Delete response is empty.",
                                   "Delete request failed.{}"};
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// Whether the service still holds the version of the item that its row names, or nothing at
// all at its path (then the service refuses the delete and the row stays). A newer version the
// listing shows stays there and comes back here. Nothing is deleted when the listing cannot be
// read.
bool holdsRowsVersion(const std::string& path, const SandboxObject& row, ServiceEntryLook& look)
{
    const ServiceEntry entry = look.at(path, row);
    switch (entry.state) {
    case ServiceEntryState::RowsVersion:
    case ServiceEntryState::Absent:
        return true;
    case ServiceEntryState::OtherVersion:
        spdlog::info("Delete not sent, the service changed the item meanwhile: {}", path);
        restoreServiceVersion(path, entry.entry);
        return false;
    default:
        spdlog::error("Delete not sent, the service's entry could not be read: {}", path);
        return false;
    }
}

// A sync folder itself, or an item the engine keeps a row of under that row's own spelling
// whose version the service still holds. The service may compare names as Windows does, so a
// path that differs from the row only by case or by a trailing dot or blank would name the real
// item there: it is not the row's item.
bool isKnownItem(const std::string& path, const std::vector<std::string>& roots, ServiceEntryLook& look, int& type)
{
    const std::string root = SyncDataStore::sandboxRootAmong(roots, path);
    type = 1;
    if (path == root)
        return true;
    const SandboxObject row = SyncDataStore::getFileRecord(path, roots);
    if (row.file_path.empty() || row.file_path != SyncDataStore::relativePath(root, path)) {
        spdlog::info("Delete skipped, no synced item has this path. path={}", path);
        return false;
    }
    type = static_cast<int>(row.dir);
    return holdsRowsVersion(path, row, look);
}

// The events of items the server holds, in their order, with backslashed paths; the type bit
// of each comes from its row, so a folder's rows below it go with it.
std::list<FileChangeEvent> knownItems(const std::list<FileChangeEvent>& events)
{
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    ServiceEntryLook look;
    std::list<FileChangeEvent> known;
    for (const FileChangeEvent& event : events) {
        FileChangeEvent local = event;
        local.path = toBackslashes(event.path);
        if (serverPathOf(local.path).empty()) {
            spdlog::error("Delete skipped, the path is outside every sync folder. path={}", local.path);
            continue;
        }
        int type = 0;
        if (!isKnownItem(local.path, roots, look, type))
            continue;
        local.attributes = type == 1 ? (local.attributes | kDirectoryAttribute) : (local.attributes & ~kDirectoryAttribute);
        known.push_back(std::move(local));
    }
    return known;
}

} // namespace

// A batch the service refused (one of its items gone there meanwhile refuses them all) is sent
// again item by item, so the items it still holds are deleted.
void SyncDiskRequests::requestSyncFileDelete(std::list<FileChangeEvent>& events)
{
    const std::list<FileChangeEvent> known = knownItems(events);
    if (known.empty())
        return;
    if (sendSyncFileDelete(known) != DeleteOutcome::Refused || known.size() == 1)
        return;
    spdlog::warn("Delete of {} items refused, each is sent on its own.", known.size());
    for (const FileChangeEvent& event : known)
        sendSyncFileDelete({event});
}

SyncDiskRequests::DeleteOutcome SyncDiskRequests::sendSyncFileDelete(const std::list<FileChangeEvent>& events)
{
    nlohmann::json paths = nlohmann::json::array();
    for (const FileChangeEvent& event : events)
        paths.push_back(serverPathOf(event.path));
    const std::optional<std::string> reply =
        sendSyncDiskCall(kDeleteCall, {}, syncDiskBody({{"filePathList", std::move(paths)}}));
    return reply ? parseDeleteResponse(*reply, events) : DeleteOutcome::Failed;
}

SyncDiskRequests::DeleteOutcome SyncDiskRequests::parseDeleteResponse(const std::string& reply,
                                                                       const std::list<FileChangeEvent>& events)
{
    const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "Delete response is invalid.");
    if (!object)
        return DeleteOutcome::Failed;
    if (replyCode(*object) != 0) {
        const std::string message = replyMessage(*object);
        if (message.empty())
            spdlog::error("error message is empty.delete response: {}", reply);
        else
            spdlog::error("delete response: {}", message);
        return DeleteOutcome::Refused;
    }
    for (const FileChangeEvent& event : events) {
        SyncTask task;
        task.kind = SyncTaskKind::ServerDelete;
        task.path = event.path;
        task.info.filename = getFileName(event.path);
        task.info.type = (event.attributes & kDirectoryAttribute) != 0 ? 1 : 0;
        SyncFileHandler::applyTaskResult(task, 0);
    }
    return DeleteOutcome::Deleted;
}

} // namespace qm
