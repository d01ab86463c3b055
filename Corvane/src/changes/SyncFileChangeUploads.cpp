// The change handler's upload side: new and changed items, and files that got a new name.
#include <chrono>
#include <memory>

#include <asio/bind_executor.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/LeftOutItems.h"
#include "Corvane/src/targets/SafeTargets.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/PathAfterMove.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr auto kRepeatWindow = std::chrono::milliseconds(1000);
constexpr auto kUploadDelay = std::chrono::seconds(2);
// A file written within this time is still being written (a download, a log): its upload waits
// until the writes pause for that long, so that it is not sent in pieces...
constexpr auto kQuietTime = std::chrono::seconds(2);
// ...but not longer than this from its first change: a file written without pause goes up in
// versions this far apart, each the engine's own.
constexpr auto kLongestWait = std::chrono::seconds(60);

SyncTask uploadTask(const std::string& path)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    return task;
}

// How long ago the file at the path was last written; zero for a write time ahead of the clock,
// and the quiet time for an item that cannot be read (its wait ends and tells what became of it).
std::chrono::nanoseconds sinceLastWrite(const std::string& path)
{
    const UploadedFile facts = UploadedFile::factsOf(path);
    if (!facts.isFile())
        return kQuietTime;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t nowTicks = fileTimeToUint64(now);
    if (nowTicks < facts.writeTicks())
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds((nowTicks - facts.writeTicks()) * 100);
}

} // namespace

void SyncFileChangeHandler::onRenamedFile(const FileChangeEvent& event)
{
    renameTimer.stop();
    pendingRenames.push_back(event);
    renameTimer.start();
}

void SyncFileChangeHandler::checkPendingRenames()
{
    for (auto it = pendingRenames.begin(); it != pendingRenames.end();) {
        if (it->action == 5 && !pathExists(it->path)) {
            // Gone or renamed again: its own events tell what became of it.
            it = pendingRenames.erase(it);
        } else if (it->action == 5 && !isDirectory(it->path) && canOpenForRead(it->path)) {
            SyncTaskQueue::push(uploadTask(it->path));
            it = pendingRenames.erase(it);
        } else {
            ++it;
        }
    }
    if (pendingRenames.empty())
        renameTimer.stop();
}

void SyncFileChangeHandler::collectChange(const std::string& path)
{
    if (skipLink(path))
        return;
    std::vector<std::string> list{path};
    if (isDirectory(path))
        expandFolder(path, list);
    processBatch(list);
}

void SyncFileChangeHandler::expandFolder(const std::string& folder, std::vector<std::string>& list)
{
    const std::string cachePath = SyncDataStore::getInstance()->getCachePath();
    for (auto& entry : DirIterator(folder)) {
        const std::string name = entry.name();
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        if (path == cachePath || skipLink(path))
            continue;
        // A temporary item is marked instead, and nothing of a temporary folder goes up.
        if (isTemporaryFile(path)) {
            markTemporary(path);
            continue;
        }
        list.push_back(path);
        if (isDirectory(path))
            expandFolder(path, list);
    }
}

void SyncFileChangeHandler::processBatch(const std::vector<std::string>& list)
{
    std::set<std::string> batch(list.begin(), list.end());
    const Clock::time_point now = Clock::now();
    if (batch == lastBatch && now - lastBatchTime < kRepeatWindow)
        return;
    lastBatch = std::move(batch);
    lastBatchTime = now;
    std::vector<std::string> files;
    for (const std::string& path : list) {
        if (isDirectory(path))
            SyncTaskQueue::push(uploadTask(path));
        else
            files.push_back(path);
    }
    // A file the engine is making itself is skipped; the files after it still count.
    for (const std::string& path : files) {
        if (!ownChanges.take(1, path, Clock::now()))
            scheduleUpload(path);
    }
}

void SyncFileChangeHandler::scheduleUpload(const std::string& path)
{
    // A file whose wait runs already (a new folder's walk and the file's own events, or its
    // add and its writes) is queued once, when that wait ends: the upload sends what it holds then.
    const auto waiting = std::make_shared<WaitingUpload>(WaitingUpload{path, Clock::now()});
    if (waitingUploads.emplace(path, waiting).second)
        armUploadWait(waiting, kUploadDelay);
}

void SyncFileChangeHandler::armUploadWait(const std::shared_ptr<WaitingUpload>& waiting, Clock::duration delay)
{
    auto timer = std::make_shared<asio::steady_timer>(ioContext, delay);
    timer->async_wait(asio::bind_executor(strand, [this, timer, waiting](const std::error_code& error) {
        onUploadTimer(waiting, error);
    }));
}

void SyncFileChangeHandler::onUploadTimer(const std::shared_ptr<WaitingUpload>& waiting, const std::error_code& error)
{
    const std::string path = waiting->path;
    // Still being written (a download, a log): the wait goes on until the writes have paused for
    // the quiet time, so that the upload does not read the file half written.
    if (!error && Clock::now() - waiting->since < kLongestWait) {
        const auto written = sinceLastWrite(path);
        if (written < kQuietTime) {
            armUploadWait(waiting, kQuietTime - written);
            return;
        }
    }
    const auto found = waitingUploads.find(path);
    if (found != waitingUploads.end() && found->second == waiting)
        waitingUploads.erase(found);
    if (error == asio::error::operation_aborted)
        return;
    if (error) {
        spdlog::error("Timer error for {}: {}", path, error.message());
        return;
    }
    // The engine made the file an in-sync placeholder meanwhile (its own copy or download).
    if (CloudFiles::isInSyncPlaceholder(path))
        return;
    if (canOpenForRead(path)) {
        SyncTaskQueue::push(uploadTask(path));
        return;
    }
    // Removed again (a build's short-lived file): nothing to send and nothing failed.
    if (!pathExists(path)) {
        spdlog::debug("Not uploaded, the item is gone: {}", path);
        return;
    }
    spdlog::error("File not readable: {}", path);
    uploadTask(path).markFailed();
}

void SyncFileChangeHandler::followNewPath(const std::string& oldPath, const std::string& newPath)
{
    SyncTaskQueue::followNewPath(oldPath, newPath);
    asio::post(strand, [this, oldPath, newPath] { uploadsFollow(oldPath, newPath, true); });
}

void SyncFileChangeHandler::followRename(const FileChangeEvent& newName)
{
    const bool paired = oldName.action == 4 && oldName.fileId != 0 && oldName.fileId == newName.fileId;
    const std::string oldPath = oldName.path;
    oldName = FileChangeEvent();
    if (!paired)
        return;
    SyncTaskQueue::followNewPath(oldPath, newName.path);
    // A folder without identity is walked as a new one (collectChange).
    uploadsFollow(oldPath, newName.path, SyncFileHandler::getPlaceholderFileId(newName.path) != 0);
}

void SyncFileChangeHandler::uploadsFollow(const std::string& oldPath, const std::string& newPath, bool walkFolder)
{
    std::vector<std::shared_ptr<WaitingUpload>> moved;
    for (auto it = waitingUploads.begin(); it != waitingUploads.end();) {
        std::string path = pathAfterMove(it->first, oldPath, newPath);
        if (path.empty()) {
            ++it;
            continue;
        }
        it->second->path = std::move(path);
        moved.push_back(it->second);
        it = waitingUploads.erase(it);
    }
    for (const auto& waiting : moved)
        waitingUploads.emplace(waiting->path, waiting);
    if (!moved.empty()) {
        spdlog::info("Uploads follow the new path {} of {}: {} waiting", newPath, oldPath, moved.size());
        // No wait runs at the old paths any more: an item made there at once (an editor's save
        // through a backup name) is a change of its own, not a repeat of the last batch.
        lastBatch.clear();
    }
    if (walkFolder && isDirectory(newPath))
        queueUnsentBelow(newPath);
}

void SyncFileChangeHandler::queueUnsentBelow(const std::string& folder)
{
    std::vector<std::string> list;
    expandFolder(folder, list);
    for (const std::string& path : list) {
        if (isDirectory(path)) {
            if (SyncFileHandler::getPlaceholderFileId(path) == 0)
                SyncTaskQueue::push(uploadTask(path));
        } else if (!isTemporaryFile(path) && !isHiddenPath(path) && !CloudFiles::isInSyncPlaceholder(path)) {
            scheduleUpload(path);
        }
    }
}

} // namespace qm
