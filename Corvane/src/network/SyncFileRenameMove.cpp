// Telling the server about a local rename or move of a placeholder. A refusal takes the item
// out of sync with the server's message as its Explorer state; the local change stays.
#include <list>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSides.h"
#include "Corvane/src/syncfile/CaseTwins.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr SyncDiskCall kRenameCall{"syncFileRename", "/api/file/rename", true, true, "Rename request: {}", nullptr,
                                   "Rename response is empty.", "Rename request failed.{}"};
constexpr SyncDiskCall kMoveCall{"syncFileMove", "/api/file/mod_pid", true, true, "Move request: {}", nullptr,
                                 "Move response is empty.", "Move request failed.{}"};
constexpr int kRefusedIcon = 102;

// "FileName", "FileId" and "Type" of a confirmed item, with the local file's size.
fileInfo_t confirmedRecord(const nlohmann::json& info, const std::string& path)
{
    fileInfo_t record;
    record.filename = info.at("FileName").get<std::string>();
    record.fileId = info.at("FileId").get<std::int64_t>();
    record.type = info.at("Type").get<std::int32_t>();
    record.size = getFileSize(path);
    return record;
}

SyncTask confirmedTask(std::int32_t kind, const std::string& path, const std::string& secondPath, fileInfo_t info)
{
    SyncTask task;
    task.kind = kind;
    task.path = path;
    task.secondPath = secondPath;
    task.info = std::move(info);
    return task;
}

// The rename's record: the item from "data"."Info", its times from "data".
fileInfo_t renamedRecord(const nlohmann::json& data, const std::string& path)
{
    fileInfo_t record = confirmedRecord(data.at("Info"), path);
    record.createAt = data.at("FormatCreateAt").get<std::string>();
    record.updateAt = data.at("FormatUpdateAt").get<std::string>();
    return record;
}

// One record per entry of "data"."Info", all read before any is applied.
std::vector<fileInfo_t> movedRecords(const nlohmann::json& info, const std::string& path)
{
    std::vector<fileInfo_t> records;
    for (const nlohmann::json& entry : info) {
        fileInfo_t record = confirmedRecord(entry, path);
        record.createAt = entry.at("CreateAt").get<std::string>();
        record.updateAt = entry.at("UpdateAt").get<std::string>();
        records.push_back(std::move(record));
    }
    return records;
}

// The folder, and those above it inside its sync folder that the service does not hold yet
// (made while the program was stopped, or just now), are made on the service first, top down:
// an item moved into a new folder must never go to a parent the service does not know. False
// when one could not be made.
bool madeOnService(const std::string& folder)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    if (store->getSandboxId(folder) > 0 || SyncFileHandler::getPlaceholderFileId(folder) > 0)
        return true;
    if (store->getSandboxRoot(folder).empty() || !isDirectory(folder) || !madeOnService(getParentPath(folder)))
        return false;
    spdlog::info("The new folder goes to the service before the item moved into it: {}", folder);
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = folder;
    int code = -1;
    NetworkManager::getInstance()->requestUpload(&code, task);
    return SyncFileHandler::getPlaceholderFileId(folder) > 0;
}

// After a refused move: whether the folder the item was moved into is gone from the service
// (another device deleted it meanwhile, its push lost or not yet here). Its delete then applies
// here as its push would: what the user did not change in it goes, and the moved item stays and
// goes on by its move into the folder made again (LocalDelete.cpp). The user's move stands.
void applyGoneFolder(const std::string& folder)
{
    const std::int64_t id = SyncFileHandler::getPlaceholderFileId(folder);
    if (id <= 0)
        return;
    const ServiceFacts service = ServiceEntryLook().at(folder);
    if (service.state == ServiceFacts::State::Unread ||
        (service.state == ServiceFacts::State::Listed && service.entry.fileId == id))
        return;
    spdlog::warn("The folder the item was moved into is gone from the service; its delete applies here and the "
                 "folder is made again for the moved item: {}",
                 folder);
    SyncTask task;
    task.kind = SyncTaskKind::Delete;
    task.path = folder;
    task.info.fileId = id;
    task.info.type = 1;
    SyncTaskQueue::push(task);
}

// A synced folder the user removed before another item took its name (`rm -rf fb; mv fa fb`) is
// weighed as a deletion held at the start is: it goes whole while the service holds just what its
// rows name; what the service changed or added in it keeps the folder there (its unchanged items
// are deleted), and the replacing item then takes a copy's name.
Action weighReplacedFolder(const SandboxObject& row, const std::string& path, ServiceFacts& service,
                           std::vector<std::string>& unchanged)
{
    ServiceEntryLook look;
    service = look.at(path);
    const Action action = decide(Intent::Replace, row, DiskFacts{}, service);
    if (action != Action::Send || service.entry.type == 0)
        return action;
    bool answered = true;
    if (look.unchangedTree(service.entry.fileId, path, unchanged, answered))
        return Action::Send;
    return answered ? Action::ConflictCopy : Action::Wait;
}

FileChangeEvent typedRemoval(const std::string& path, std::int64_t dir)
{
    constexpr std::uint32_t kDirectoryAttribute = 0x10;
    FileChangeEvent event = removalEvent(path);
    if (dir != 0)
        event.attributes |= kDirectoryAttribute;
    return event;
}

// The service's records of a move applied here; the item's name on the service, nullopt for none.
std::optional<std::string> applyMoved(std::vector<fileInfo_t> records, const SyncTask& task)
{
    if (records.empty())
        return std::nullopt;
    const std::string movedName = records.front().filename;
    for (fileInfo_t& record : records)
        SyncFileHandler::applyTaskResult(
            confirmedTask(SyncTaskKind::ServerMove, task.path, task.secondPath, std::move(record)), 0);
    return movedName;
}

// After a refused rename or move: the item itself at the path's name on the service, or in its
// folder under another name (the service took the request of an earlier run, and a kill cut off
// its answer). Its record, as the answer would have given it; nullopt for anything else.
std::optional<fileInfo_t> alreadyThere(const ServiceFacts& service, std::int64_t fileId)
{
    if (service.state == ServiceFacts::State::Listed && service.entry.fileId == fileId)
        return service.entry;
    if (service.renamed.fileId == fileId)
        return service.renamed;
    return std::nullopt;
}

// After a refused rename, what the service holds at the name decides. The item itself: the rename
// is done, and its row follows. Another item (another device made the name meanwhile, its push
// lost or not yet here): that item keeps the name and comes here, and the renamed file moves
// aside as its conflict copy, still the same item. The copy's path, for its rename; empty when
// nothing more is to be sent.
std::string settleRefusedRename(const std::string& path, std::int64_t fileId)
{
    if (SyncFileHandler::getPlaceholderFileId(path) != fileId)
        return {};
    const ServiceFacts service = ServiceEntryLook().at(path, fileId);
    if (service.state == ServiceFacts::State::Listed && service.entry.fileId == fileId) {
        spdlog::info("The service holds the item at its new name already: {}", path);
        SyncFileHandler::applyTaskResult(confirmedTask(SyncTaskKind::ServerRename, path, {}, service.entry), 0);
        return {};
    }
    if (isDirectory(path) || service.state != ServiceFacts::State::Listed ||
        decide(Intent::Replace, SandboxObject(), DiskFacts{}, service) != Action::ConflictCopy)
        return {};
    spdlog::warn("Renamed onto a name another item of the service holds; that item keeps it: {}", path);
    const std::string copy = keepConflictCopy(path, false);
    if (!copy.empty())
        bringBackServiceItem(path, service.entry);
    return copy;
}

} // namespace

// An item renamed or moved over another synced item (`mv a b`, `rm -rf fb; mv fa fb`) takes its
// place: the service's item its row names at that name is deleted first, so that the item can
// take the name, but only while the service still holds the version the row names (a folder, the
// items its rows name and nothing else).
std::string SyncDiskRequests::takeReplacedName(const std::string& path, std::int64_t fileId)
{
    SyncDataStore* store = SyncDataStore::getInstance();
    const SandboxObject row = store->getFileRecord(path);
    if (row.id <= 0 || row.id == fileId)
        return path;
    ServiceFacts service = ServiceEntryLook().at(path);
    // The service holds the item itself at the name (its rename or move reached the service before
    // a kill cut off the answer): the row of the name is stale, nothing is replaced.
    if (service.state == ServiceFacts::State::Listed && service.entry.fileId == fileId) {
        store->deleteFileRecord(path, static_cast<int>(row.dir));
        return path;
    }
    std::vector<std::string> unchanged;
    Action action = Action::Wait;
    if (row.dir != 0)
        action = weighReplacedFolder(row, path, service, unchanged);
    else if (isDirectory(path))
        return path;
    else
        action = decide(Intent::Replace, row, DiskFacts{}, service);
    switch (action) {
    case Action::Send:
        spdlog::info("Renamed over the synced {} of id {}, which is deleted first: {}",
                     row.dir != 0 ? "folder" : "file", row.id, path);
        sendSyncFileDelete({typedRemoval(path, row.dir)});
        return path;
    case Action::Forget:
        store->deleteFileRecord(path, static_cast<int>(row.dir));
        return path;
    case Action::ConflictCopy: {
        // The service's version keeps the name and comes back; the user's item takes the copy's.
        std::list<FileChangeEvent> removals;
        for (const std::string& item : unchanged)
            removals.push_back(typedRemoval(item, store->getFileRecord(item).dir));
        if (!removals.empty())
            sendSyncFileDelete(removals);
        const std::string copy = keepConflictCopy(path, false);
        if (!copy.empty())
            bringBackServiceItem(path, service.entry);
        return copy;
    }
    default:
        spdlog::error("Rename not sent, the service's item at the name could not be read: {}", path);
        return {};
    }
}

void SyncDiskRequests::requestSyncFileRename(const std::string& newPath)
{
    const std::string target = toBackslashes(newPath);
    if (!acceptSyncPath(target))
        return;
    const std::int64_t fileId = SyncFileHandler::getPlaceholderFileId(target);
    if (fileId == 0 || refuseCaseTwin(target, fileId))
        return;
    const std::string path = takeReplacedName(target, fileId);
    if (path.empty() || renameOnService(fileId, path))
        return;
    const std::string copy = settleRefusedRename(path, fileId);
    if (!copy.empty())
        renameOnService(fileId, copy);
}

bool SyncDiskRequests::renameOnService(std::int64_t fileId, const std::string& path)
{
    const nlohmann::json body{{"RequestSource", 1}, {"driveId", 0},     {"duplicate", 1},
                              {"fileId", fileId},   {"fileName", getFileName(path)},
                              {"operatePlace", 1}};
    const std::optional<std::string> reply = sendSyncDiskCall(kRenameCall, {}, syncDiskBody(body));
    return !reply || parseRenameResponse(*reply, path);
}

bool SyncDiskRequests::parseRenameResponse(const std::string& reply, const std::string& path)
{
    const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "Rename response is invalid.");
    if (!object)
        return true;
    if (replyCode(*object) != 0) {
        noteRefusal();
        const std::string message = replyMessage(*object);
        CloudFiles::markNotSupported(path, 0, message, kRefusedIcon);
        spdlog::error("Rename response: {}", message);
        return false;
    }
    fileInfo_t record;
    try {
        record = renamedRecord(object->at("data"), path);
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("Rename response is invalid. {}", error.what());
        return true;
    }
    SyncFileHandler::applyTaskResult(confirmedTask(SyncTaskKind::ServerRename, path, {}, std::move(record)), 0);
    return true;
}

void SyncDiskRequests::requestSyncFileMove(SyncTask& task)
{
    if (!pathExists(task.path) || !acceptSyncPath(task.path))
        return;
    // An item without a cloud identity is still sent, with "FileId" 0.
    const std::int64_t fileId = SyncFileHandler::getPlaceholderFileId(task.path);
    if (refuseCaseTwin(task.path, fileId))
        return;
    // Moved onto a synced file of another folder, the item replaces it as a rename would.
    if (fileId != 0)
        task.path = takeReplacedName(task.path, fileId);
    if (task.path.empty())
        return;
    if (!madeOnService(getParentPath(task.path))) {
        spdlog::error("Move not sent, the folder it was moved into is not on the service: {}", task.path);
        return;
    }
    std::optional<std::string> movedName = moveOnService(task, fileId);
    if (!movedName && fileId != 0)
        movedName = moveAsConflictCopy(task, fileId);
    // Moved under a new name: the item takes that name on the service too.
    if (fileId != 0 && movedName && *movedName != getFileName(task.path))
        requestSyncFileRename(task.path);
}

std::optional<std::string> SyncDiskRequests::moveOnService(const SyncTask& task, std::int64_t fileId)
{
    const nlohmann::json body{{"RequestSource", 1},
                              {"event", "fileMove"},
                              {"fileIdList", {{{"FileId", fileId}}}},
                              {"fileNum", 1},
                              {"operatePlace", 1},
                              {"parentFileId", SyncFileHandler::getParentFileId(task.path)}};
    const std::optional<std::string> reply = sendSyncDiskCall(kMoveCall, {}, syncDiskBody(body));
    return reply ? parseMoveResponse(*reply, task) : std::nullopt;
}

std::optional<std::string> SyncDiskRequests::moveAsConflictCopy(SyncTask& task, std::int64_t fileId)
{
    if (task.secondPath.empty() || !pathExists(task.path))
        return std::nullopt;
    const std::string copy = settleRefusedRename(task.path, fileId);
    if (copy.empty())
        return std::nullopt;
    // The copy's name where the item still stands on the service, then the move under it.
    const std::string renamed = getParentPath(task.secondPath) + "\\" + getFileName(copy);
    if (!renameOnService(fileId, renamed) || SyncDataStore::getInstance()->getFileRecord(renamed).id != fileId)
        return std::nullopt;
    task.path = copy;
    task.secondPath = renamed;
    return moveOnService(task, fileId);
}

std::optional<std::string> SyncDiskRequests::parseMoveResponse(const std::string& reply, const SyncTask& task)
{
    std::vector<fileInfo_t> records;
    try {
        const std::optional<nlohmann::json> object = readSyncDiskReply(reply, "JSON parsing error:");
        if (!object)
            return std::nullopt;
        if (replyCode(*object) != 0) {
            noteRefusal();
            const std::string message = replyMessage(*object);
            spdlog::error("Move response: {}", message);
            const std::int64_t fileId = SyncFileHandler::getPlaceholderFileId(task.path);
            if (fileId == 0) {
                CloudFiles::markNotSupported(task.path, 0, message, kRefusedIcon);
                return std::nullopt;
            }
            if (std::optional<fileInfo_t> record = alreadyThere(ServiceEntryLook().at(task.path, fileId), fileId)) {
                spdlog::info("The service holds the item in the folder it was moved into already: {}", task.path);
                return applyMoved({std::move(*record)}, task);
            }
            CloudFiles::markNotSupported(task.path, 0, message, kRefusedIcon);
            applyGoneFolder(getParentPath(task.path));
            return std::nullopt;
        }
        const nlohmann::json& info = object->at("data").at("Info");
        if (!info.is_array()) {
            spdlog::error("Info is not an array");
            return std::nullopt;
        }
        records = movedRecords(info, task.path);
    } catch (const nlohmann::json::exception& error) {
        spdlog::error("JSON parsing error: {}", error.what());
        return std::nullopt;
    } catch (const std::exception& error) {
        spdlog::error("Error processing sync tasks: {}", error.what());
        return std::nullopt;
    }
    return applyMoved(std::move(records), task);
}

} // namespace qm
