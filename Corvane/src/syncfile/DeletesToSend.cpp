#include "Corvane/src/syncfile/DeletesToSend.h"

#include <string>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/network/SyncDiskCall.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/ServiceChanges.h"
#include "Corvane/src/syncfile/ServiceEntryLook.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"
#include "platform/files/FileTypes.h"

namespace qm {
namespace {

// The deletes to send, and the service's folders that come back once they are sent.
struct KnownItems {
    std::list<FileChangeEvent> events;
    std::vector<std::pair<std::string, fileInfo_t>> comeBack;
};

FileChangeEvent typedEvent(FileChangeEvent event, int type)
{
    event.attributes =
        type == 1 ? (event.attributes | FILE_ATTRIBUTE_DIRECTORY) : (event.attributes & ~FILE_ATTRIBUTE_DIRECTORY);
    return event;
}

// A folder the user saw goes whole only while the service's folder holds just what its rows
// name. What the service changed or added below it meanwhile stays and comes back with the
// folder; the items it still holds as the user saw them are deleted one by one.
void addFolderDelete(const FileChangeEvent& event, const fileInfo_t& entry, ServiceEntryLook& look, KnownItems& known)
{
    std::vector<std::string> unchanged;
    bool answered = true;
    const bool whole = look.unchangedTree(entry.fileId, event.path, unchanged, answered);
    if (!answered) {
        spdlog::error("Delete not sent, the service's folder could not be read: {}", event.path);
        return;
    }
    if (whole) {
        known.events.push_back(typedEvent(event, 1));
        return;
    }
    spdlog::info("Delete of the folder not sent whole, the service changed or added items in it meanwhile: they "
                 "come back, {} unchanged ones are deleted. {}",
                 unchanged.size(), event.path);
    for (const std::string& path : unchanged) {
        FileChangeEvent item = event;
        item.path = path;
        known.events.push_back(typedEvent(item, static_cast<int>(SyncDataStore::getInstance()->getFileRecord(path).dir)));
    }
    known.comeBack.emplace_back(event.path, entry);
}

// A name made again after its delete holds an edit: it goes up by its own upload.
void uploadInstead(const std::string& path)
{
    spdlog::info("Delete not sent, the name holds an item again, which is uploaded: {}", path);
    SyncTaskQueue::pushUpload(path);
}

// The row of the item at the path, under that row's own spelling: the service may compare names
// as Windows does, so a path that differs from the row only by case or by a trailing dot or blank
// would name the real item there, which is not the row's item.
SandboxObject rowAt(const std::string& path, const std::vector<std::string>& roots)
{
    const SandboxObject row = SyncDataStore::getFileRecord(path, roots);
    const std::string root = SyncDataStore::sandboxRootAmong(roots, path);
    return row.file_path == SyncDataStore::relativePath(root, path) ? row : SandboxObject();
}

// An item deleted after its rename or move (or a folder's above it), which the service has not
// taken: the service still holds it at its old path, where the delete goes, with nothing of it on
// the disk there (a new item at the old name is another one). The item's own unsent move is
// folded in: renamed then deleted is one delete of the item. False when no unsent move leads to
// the path.
bool movedAwayBefore(FileChangeEvent& event, const std::vector<std::string>& roots, SandboxObject& row,
                     DiskFacts& disk)
{
    const std::string held = UnsentMoves::servicePathOf(event.path);
    if (held == event.path)
        return false;
    row = rowAt(held, roots);
    if (row.file_path.empty())
        return false;
    UnsentMoves::takeOnto(event.path);
    spdlog::info("Deleted after a rename or move the service has not taken: the item is deleted where the service "
                 "holds it, {}: {}",
                 held, event.path);
    event.path = held;
    disk = DiskFacts{};
    return true;
}

// Adds the event when its item is a sync folder itself, or an item the engine keeps a row of,
// as the decision of both sides' state answers.
void addKnownItem(FileChangeEvent& event, const std::vector<std::string>& roots, ServiceEntryLook& look,
                  KnownItems& known)
{
    if (event.path == SyncDataStore::sandboxRootAmong(roots, event.path)) {
        known.events.push_back(typedEvent(event, 1));
        return;
    }
    SandboxObject row = rowAt(event.path, roots);
    DiskFacts disk;
    if (!row.file_path.empty())
        disk = diskFactsAt(event.path, row);
    else if (!movedAwayBefore(event, roots, row, disk)) {
        spdlog::info("Delete skipped, no synced item has this path. path={}", event.path);
        return;
    }
    const ServiceFacts service = look.atRowsPlace(event.path);
    switch (decide(Intent::Delete, row, disk, service)) {
    case Action::Send:
        if (row.dir != 0)
            addFolderDelete(event, service.entry, look, known);
        else
            known.events.push_back(typedEvent(event, static_cast<int>(row.dir)));
        return;
    case Action::Forget:
        spdlog::info("Delete not sent, the service no longer holds the item: {}", event.path);
        SyncDataStore::getInstance()->deleteFileRecord(event.path, static_cast<int>(row.dir));
        return;
    case Action::BringBack:
        spdlog::info("Delete not sent, the service changed the item meanwhile: {}", event.path);
        known.comeBack.emplace_back(event.path, service.entry);
        return;
    case Action::KeepLocal:
        uploadInstead(event.path);
        return;
    case Action::Nothing:
        if (disk.leftByUser)
            spdlog::info("Delete not sent, the item the service holds at the name was moved away by the user: {}",
                         event.path);
        else
            spdlog::info("Delete not sent, the service's version is back at the path: {}", event.path);
        return;
    default:
        spdlog::error("Delete not sent, the service's entry could not be read: {}", event.path);
        return;
    }
}

// The events of items the server holds, in their order, with backslashed paths; the type bit
// of each comes from its row, so a folder's rows below it go with it. An event whose item the
// service holds at another path (its move unsent) names that path from then on.
KnownItems knownItems(std::list<FileChangeEvent>& events, ServiceEntryLook& look)
{
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    KnownItems known;
    for (FileChangeEvent& event : events) {
        FileChangeEvent local = event;
        local.path = toBackslashes(event.path);
        if (serverPathOf(local.path).empty()) {
            spdlog::error("Delete skipped, the path is outside every sync folder. path={}", local.path);
            continue;
        }
        addKnownItem(local, roots, look, known);
        if (local.path != toBackslashes(event.path))
            event.path = local.path;
    }
    return known;
}

} // namespace

// A batch the service refused (one of its items gone there meanwhile refuses them all) is sent
// again item by item, so the items it still holds are deleted.
void sendLocalDeletes(std::list<FileChangeEvent>& events)
{
    ServiceEntryLook look;
    sendLocalDeletes(events, look);
}

void sendLocalDeletes(std::list<FileChangeEvent>& events, ServiceEntryLook& look)
{
    const KnownItems known = knownItems(events, look);
    using Outcome = ServiceChanges::DeleteOutcome;
    if (!known.events.empty() && ServiceChanges::deleteItems(known.events) == Outcome::Refused &&
        known.events.size() > 1) {
        spdlog::warn("Delete of {} items refused, each is sent on its own.", known.events.size());
        for (const FileChangeEvent& event : known.events)
            ServiceChanges::deleteItems({event});
    }
    for (const auto& [path, entry] : known.comeBack)
        bringBackServiceItem(path, entry);
}

} // namespace qm
