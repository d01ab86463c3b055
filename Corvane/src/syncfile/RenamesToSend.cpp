// Telling the server about a local rename or move of a placeholder. What the service holds at
// the new name is weighed before the request; after a refusal, what the service holds decides
// what it means. A refusal that stands takes the item out of sync with the server's message as
// its Explorer state; the local change stays.
#include "Corvane/src/syncfile/RenamesToSend.h"

#include <list>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/RequestOutcome.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSides.h"
#include "Corvane/src/syncfile/CaseTwins.h"
#include "Corvane/src/syncfile/KeptChanges.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/ServiceChanges.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

using SentOutcome = SyncDiskRequests::SentOutcome;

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
    sendUpload(&code, task);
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
Action weighReplacedFolder(const SandboxObject& row, const std::string& path, const DiskFacts& disk,
                           ServiceFacts& service, std::vector<std::string>& unchanged)
{
    ServiceEntryLook look;
    service = look.at(path);
    const Action action = decide(Intent::Replace, row, disk, service);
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
        ServiceChanges::applyRenamed(path, service.entry);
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

// An item renamed or moved over another synced item (`mv a b`, `rm -rf fb; mv fa fb`) takes its
// place: the service's item its row names at that name is deleted first, so that the item can
// take the name, but only while the service still holds the version the row names (a folder, the
// items its rows name and nothing else). The path the item takes; empty when nothing may be sent.
std::string takeReplacedName(const std::string& path, std::int64_t fileId)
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
    // The row may name an item the user moved away from the name, still held there by the service.
    DiskFacts disk;
    disk.leftByUser = UnsentMoves::awayFrom(path).has_value();
    std::vector<std::string> unchanged;
    Action action = Action::Wait;
    if (row.dir != 0)
        action = weighReplacedFolder(row, path, disk, service, unchanged);
    else if (isDirectory(path))
        return path;
    else
        action = decide(Intent::Replace, row, disk, service);
    switch (action) {
    case Action::Send:
        spdlog::info("Renamed over the synced {} of id {}, which is deleted first: {}",
                     row.dir != 0 ? "folder" : "file", row.id, path);
        ServiceChanges::deleteItems({typedRemoval(path, row.dir)});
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
            ServiceChanges::deleteItems(removals);
        const std::string copy = keepConflictCopy(path, false);
        if (!copy.empty())
            bringBackServiceItem(path, service.entry);
        return copy;
    }
    default:
        if (!disk.leftByUser) {
            spdlog::error("Rename not sent, the service's item at the name could not be read: {}", path);
            return {};
        }
        spdlog::info("Rename waits until the service takes the user's rename or move of the item that held the "
                     "name: {}",
                     path);
        notePassingFailure();
        return {};
    }
}

// After a refused move: the item itself in the folder it was moved into (the service took the
// request of an earlier run) is recorded as the answer would have given it, its name on the
// service returned. Otherwise the refusal stands, and the folder may be gone from the service.
std::optional<std::string> settleRefusedMove(const SyncTask& task, const std::string& message)
{
    const std::int64_t fileId = SyncFileHandler::getPlaceholderFileId(task.path);
    if (fileId == 0) {
        SyncDiskRequests::markRefused(task.path, message);
        return std::nullopt;
    }
    if (std::optional<fileInfo_t> record = alreadyThere(ServiceEntryLook().at(task.path, fileId), fileId)) {
        spdlog::info("The service holds the item in the folder it was moved into already: {}", task.path);
        return ServiceChanges::applyMoved({std::move(*record)}, task);
    }
    SyncDiskRequests::markRefused(task.path, message);
    applyGoneFolder(getParentPath(task.path));
    return std::nullopt;
}

// Sends the move of the item of that id into the folder of task.path, a refusal settled; the
// service's name of the moved item, nullopt when the move went nowhere.
std::optional<std::string> moveSettled(const SyncTask& task, std::int64_t fileId)
{
    const ServiceChanges::Moved reply = ServiceChanges::move(task, fileId);
    return reply.outcome == SentOutcome::Refused ? settleRefusedMove(task, reply.message) : reply.name;
}

// After a refused move, another item of the service may hold the name in that folder (another
// device made it meanwhile, its push lost or not yet here): that item keeps the name and comes
// here, and the moved item becomes its conflict copy, still the same item, renamed on the service
// where it stands and then moved. The moved name; nullopt when it is not that.
std::optional<std::string> moveAsConflictCopy(SyncTask& task, std::int64_t fileId)
{
    if (task.secondPath.empty() || !pathExists(task.path))
        return std::nullopt;
    const std::string copy = settleRefusedRename(task.path, fileId);
    if (copy.empty())
        return std::nullopt;
    // The copy's name where the item still stands on the service, then the move under it.
    const std::string renamed = getParentPath(task.secondPath) + "\\" + getFileName(copy);
    if (ServiceChanges::rename(fileId, renamed) == SentOutcome::Refused ||
        SyncDataStore::getInstance()->getFileRecord(renamed).id != fileId)
        return std::nullopt;
    task.path = copy;
    task.secondPath = renamed;
    return moveSettled(task, fileId);
}

} // namespace

void tellServiceOfRename(const std::string& newPath)
{
    const std::string target = toBackslashes(newPath);
    if (!acceptSyncPath(target))
        return;
    const std::int64_t fileId = SyncFileHandler::getPlaceholderFileId(target);
    if (fileId == 0 || refuseCaseTwin(target, fileId))
        return;
    const std::string path = takeReplacedName(target, fileId);
    if (path.empty() || ServiceChanges::rename(fileId, path) != SentOutcome::Refused)
        return;
    const std::string copy = settleRefusedRename(path, fileId);
    if (!copy.empty())
        ServiceChanges::rename(fileId, copy);
}

void tellServiceOfMove(SyncTask& task)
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
    std::optional<std::string> movedName = moveSettled(task, fileId);
    if (!movedName && fileId != 0)
        movedName = moveAsConflictCopy(task, fileId);
    // Moved under a new name: the item takes that name on the service too.
    if (fileId != 0 && movedName && *movedName != getFileName(task.path))
        tellServiceOfRename(task.path);
}

} // namespace qm
