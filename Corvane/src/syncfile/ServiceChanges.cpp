#include "Corvane/src/syncfile/ServiceChanges.h"

#include <utility>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace qm {
namespace {

constexpr std::uint32_t kDirectoryAttribute = 0x10;

SyncTask confirmedTask(std::int32_t kind, const std::string& path, const std::string& secondPath, fileInfo_t info)
{
    SyncTask task;
    task.kind = kind;
    task.path = path;
    task.secondPath = secondPath;
    task.info = std::move(info);
    return task;
}

} // namespace

ServiceChanges::DeleteOutcome ServiceChanges::deleteItems(const std::list<FileChangeEvent>& events)
{
    const DeleteOutcome outcome = SyncDiskRequests::sendSyncFileDelete(events);
    if (outcome != DeleteOutcome::Deleted)
        return outcome;
    for (const FileChangeEvent& event : events) {
        fileInfo_t info;
        info.filename = getFileName(event.path);
        info.type = (event.attributes & kDirectoryAttribute) != 0 ? 1 : 0;
        SyncFileHandler::applyTaskResult(confirmedTask(SyncTaskKind::ServerDelete, event.path, {}, std::move(info)), 0);
    }
    return outcome;
}

ServiceChanges::SentOutcome ServiceChanges::rename(std::int64_t fileId, const std::string& path)
{
    SyncDiskRequests::RenameReply reply = SyncDiskRequests::renameOnService(fileId, path);
    if (reply.outcome == SentOutcome::Done)
        applyRenamed(path, std::move(reply.record));
    return reply.outcome;
}

ServiceChanges::Moved ServiceChanges::move(const SyncTask& task, std::int64_t fileId)
{
    SyncDiskRequests::MoveReply reply =
        SyncDiskRequests::moveOnService(task, fileId, SyncFileHandler::getParentFileId(task.path));
    if (reply.outcome != SentOutcome::Done)
        return {reply.outcome, std::nullopt, reply.message};
    return {reply.outcome, applyMoved(std::move(reply.records), task), {}};
}

void ServiceChanges::applyRenamed(const std::string& path, fileInfo_t record)
{
    SyncFileHandler::applyTaskResult(confirmedTask(SyncTaskKind::ServerRename, path, {}, std::move(record)), 0);
}

std::optional<std::string> ServiceChanges::applyMoved(std::vector<fileInfo_t> records, const SyncTask& task)
{
    if (records.empty())
        return std::nullopt;
    const std::string movedName = records.front().filename;
    // Moved under another name than the item has here (its rename follows): its row names it
    // where the service holds it, and the item stays not in sync, until that rename is answered.
    // A stop in between leaves the rename for the next start to find and send; a row at the
    // local name would let the start's listing take the service's name back.
    if (!movedName.empty() && movedName != getFileName(task.path)) {
        const std::string servicePath = getParentPath(task.path) + "\\" + movedName;
        SyncDataStore::getInstance()->moveFileData(
            confirmedTask(SyncTaskKind::ServerMove, servicePath, task.secondPath, std::move(records.front())));
        SyncFileChangeHandler::getInstance()->followNewPath(task.secondPath, task.path);
        return movedName;
    }
    for (fileInfo_t& record : records)
        SyncFileHandler::applyTaskResult(
            confirmedTask(SyncTaskKind::ServerMove, task.path, task.secondPath, std::move(record)), 0);
    return movedName;
}

} // namespace qm
