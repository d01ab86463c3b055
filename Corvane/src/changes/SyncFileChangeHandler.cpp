#include "Corvane/src/changes/SyncFileChangeHandler.h"

#include <algorithm>
#include <chrono>

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/LeftOutItems.h"
#include "Corvane/src/syncfile/RefusedNames.h"
#include "Corvane/src/syncfile/RenamePlan.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SentChanges.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"

namespace qm {
namespace {

constexpr auto kFlushDelay = std::chrono::seconds(2);
const char* const kNotSupportedText = "不支持同步到云";
constexpr int kNotSupportedIcon = 103;

// An item removed just before another took its name (`rm b; mv a b`): its removal, with what
// was removed below it, is sent now, before the rename that needs the name.
void sendRemovalBefore(std::list<FileChangeEvent>& removals, const std::string& path)
{
    std::list<FileChangeEvent> removed;
    for (auto it = removals.begin(); it != removals.end();) {
        if (!isSubPathOf(path, it->path)) {
            ++it;
            continue;
        }
        if (it->path == path)
            removed.push_back(*it);
        it = removals.erase(it);
    }
    if (!removed.empty())
        sendDeletes(removed);
}

} // namespace

SyncFileChangeHandler* SyncFileChangeHandler::getInstance()
{
    static SyncFileChangeHandler* const instance = new SyncFileChangeHandler();
    return instance;
}

SyncFileChangeHandler::SyncFileChangeHandler()
    : strand(asio::make_strand(ioContext)),
      work(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(ioContext.get_executor())),
      renameTimer(ioContext, 2000),
      removalTimer(ioContext),
      moveTimer(ioContext),
      renamePlanTimer(ioContext)
{
    renameTimer.setCallback([this](const std::error_code&) { asio::post(strand, [this] { checkPendingRenames(); }); });
}

void SyncFileChangeHandler::run()
{
    ioContext.run();
}

void SyncFileChangeHandler::postEvent(const FileChangeEvent& event)
{
    asio::post(strand, [this, event] { handleFileChange(event); });
}

void SyncFileChangeHandler::ownChangeBegun(OwnChangeEvents::Intent intent)
{
    asio::post(strand, [this, intent = std::move(intent)]() mutable { ownChanges.open(std::move(intent)); });
}

void SyncFileChangeHandler::ownChangeDone(std::uint64_t number)
{
    asio::post(strand, [this, number] {
        // What the change took may hold a write of the user's made just after its mark: a file
        // left not in sync goes the way of any change.
        for (const std::string& path : ownChanges.close(number, Clock::now())) {
            FileChangeEvent modified;
            modified.action = 3; // FILE_ACTION_MODIFIED
            modified.path = path;
            if (pathExists(path) && !isDirectory(path))
                handleFileChange(modified);
        }
    });
}

void SyncFileChangeHandler::handleFileChange(const FileChangeEvent& event)
{
    const std::string& path = event.path;
    if (ownChanges.take(event.action, path, Clock::now()))
        return;
    if (SyncDataStore::getInstance()->getSandboxRoot(path).empty()) {
        if (getParentPath(path) == SyncDataStore::getInstance()->getCachePath())
            CloudFiles::markNotSupported(path, 0, kNotSupportedText, kNotSupportedIcon);
        return;
    }
    // An item whose name the platform refuses is left alone; the user is told once.
    if (event.action != 2 && event.action != 4 && reportRefusedName(path))
        return;
    // A hidden file, a link, a temporary item and what lies in a temporary folder go no further.
    if (const LeftOut left = leftOutOf(path); left != LeftOut::No) {
        if (left == LeftOut::Temporary)
            markTemporary(path);
        return;
    }
    if (CloudFiles::isInSyncPlaceholder(path))
        return;
    switch (event.action) {
    case 4:
        oldName = event;
        return;
    case 2:
        onRemoved(event);
        return;
    case 5:
        if (const std::int64_t id = SyncFileHandler::getPlaceholderFileId(path); id != 0) {
            sendRemovalBefore(removals, path);
            // The name's synced item may have been renamed away in the same burst (a swap):
            // such renames are planned together once the changes are quiet.
            if (const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path); row.id > 0 && row.id != id) {
                plannedRenames.emplace_back(oldName, event);
                oldName = FileChangeEvent();
                armFlush(renamePlanTimer, &SyncFileChangeHandler::flushRenamePlan);
                return;
            }
            sendRename(path, oldName.action == 4 ? oldName.path : std::string());
            // Only now do uploads name the new path: the service has the item there.
            followRename(event);
        } else if (isDirectory(path)) {
            followRename(event);
            collectChange(path);
        } else {
            followRename(event);
            onRenamedFile(event);
        }
        return;
    case 1:
        noteNameWithoutData(event);
        onAdded(event);
        if (!isPairedMove(event))
            collectChange(path);
        return;
    default:
        collectChange(path);
    }
}

void SyncFileChangeHandler::armFlush(asio::steady_timer& timer, void (SyncFileChangeHandler::*job)())
{
    // Setting the expiry cancels the wait still pending; that wait then flushes nothing, so
    // the gathered events are flushed only once the changes have been quiet for the delay.
    timer.expires_after(kFlushDelay);
    timer.async_wait(asio::bind_executor(strand, [this, job](const std::error_code& error) {
        if (!error)
            (this->*job)();
    }));
}

void SyncFileChangeHandler::onRemoved(const FileChangeEvent& event)
{
    removals.push_back(event);
    armFlush(removalTimer, &SyncFileChangeHandler::flushRemovals);
}

void SyncFileChangeHandler::onAdded(const FileChangeEvent& event)
{
    if (removals.empty())
        return;
    pairMove(event);
    armFlush(removalTimer, &SyncFileChangeHandler::flushRemovals);
    armFlush(moveTimer, &SyncFileChangeHandler::flushMoves);
}

void SyncFileChangeHandler::pairMove(const FileChangeEvent& event)
{
    const std::int64_t cloudId = SyncFileHandler::getPlaceholderFileId(event.path);
    if (cloudId == 0)
        return;
    for (auto it = removals.begin(); it != removals.end(); ++it) {
        // The same file, or the same cloud item: a file moved over another one is reported with
        // the file id the replaced one had at that place.
        if (it->fileId != event.fileId && SyncDataStore::getInstance()->getFileRecord(it->path).id != cloudId)
            continue;
        FileChangeEvent move = event;
        move.secondPath = it->path;
        moves.push_back(move);
        removals.erase(it);
        return;
    }
}

bool SyncFileChangeHandler::isPairedMove(const FileChangeEvent& event) const
{
    for (const FileChangeEvent& move : moves) {
        if (move.fileId == event.fileId)
            return true;
    }
    return false;
}

void SyncFileChangeHandler::noteNameWithoutData(const FileChangeEvent& added)
{
    if (added.fileId != 0 && (added.attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) &&
        !(added.attributes & FILE_ATTRIBUTE_DIRECTORY))
        namesWithoutData[added.fileId] = added.path;
}

std::vector<std::string> SyncFileChangeHandler::removalsWaitingForData()
{
    // A name that holds its data now, or is gone, waits for nothing any more.
    for (auto it = namesWithoutData.begin(); it != namesWithoutData.end();)
        it = CloudFiles::isDehydrated(it->second) ? std::next(it) : namesWithoutData.erase(it);
    std::set<std::string> waiting;
    for (const FileChangeEvent& removal : removals) {
        const auto other = removal.fileId != 0 ? namesWithoutData.find(removal.fileId) : namesWithoutData.end();
        if (other == namesWithoutData.end() || other->second == removal.path)
            continue;
        if (waiting.insert(removal.path).second && waitingRemovals.count(removal.path) == 0)
            spdlog::info("Delete waits until the data of the removed file is on the disk under its other name {}: {}",
                         other->second, removal.path);
    }
    waitingRemovals = waiting;
    return std::vector<std::string>(waiting.begin(), waiting.end());
}

bool SyncFileChangeHandler::movesOutWait(const std::string& removed)
{
    const bool waits = std::any_of(moves.begin(), moves.end(),
                                   [&removed](const FileChangeEvent& move) {
                                       return isSubPathOf(removed, move.secondPath);
                                   }) ||
                       UnsentMoves::outOf(removed);
    if (!waits)
        removalsAfterMoves.erase(removed);
    else if (removalsAfterMoves.insert(removed).second)
        spdlog::info("Delete waits until the items moved out of it are moved on the service: {}", removed);
    return waits;
}

void SyncFileChangeHandler::flushRemovals()
{
    const std::vector<std::string> waiting = removalsWaitingForData();
    const auto waits = [this, &waiting](const std::string& path) {
        for (const std::string& removed : waiting)
            if (isSubPathOf(path, removed))
                return true;
        return movesOutWait(path);
    };
    // A name that holds an item again is weighed on its own when the delete goes (an edit goes up,
    // the service's version back stays); it hides nothing still gone below it.
    std::list<FileChangeEvent> kept;
    std::list<FileChangeEvent> sent;
    std::list<FileChangeEvent> gone;
    std::set<std::string> seen;
    for (const FileChangeEvent& removal : removals)
        if (seen.insert(removal.path).second)
            (waits(removal.path) ? kept : pathExists(removal.path) ? sent : gone).push_back(removal);
    // What waits is looked at again after the delay.
    removals = std::move(kept);
    if (!removals.empty())
        armFlush(removalTimer, &SyncFileChangeHandler::flushRemovals);
    for (const FileChangeEvent& removal : gone) {
        bool insideAnother = false;
        for (const FileChangeEvent& other : gone)
            insideAnother = insideAnother || (other.path != removal.path && isSubPathOf(other.path, removal.path));
        if (!insideAnother)
            sent.push_back(removal);
    }
    if (!sent.empty())
        sendDeletes(sent);
}

void SyncFileChangeHandler::flushRenamePlan()
{
    std::vector<std::string> paths;
    for (const auto& [old, renamed] : plannedRenames)
        paths.push_back(renamed.path);
    sendRenamePlan(paths);
    // Only now do uploads name the new paths: the service has the items there.
    for (const auto& [old, renamed] : plannedRenames) {
        oldName = old;
        followRename(renamed);
    }
    plannedRenames.clear();
}

void SyncFileChangeHandler::flushMoves()
{
    for (const FileChangeEvent& move : moves) {
        SyncTask task;
        task.kind = SyncTaskKind::ServerMove;
        task.path = move.path;
        task.secondPath = move.secondPath;
        SyncTaskQueue::push(task);
    }
    moves.clear();
}

} // namespace qm
