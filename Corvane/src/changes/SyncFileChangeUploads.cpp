// The change handler's upload side: new and changed items, and files that got a new name.
#include <chrono>
#include <memory>

#include <asio/bind_executor.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SafeTargets.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace qm {
namespace {

constexpr auto kRepeatWindow = std::chrono::milliseconds(1000);
constexpr auto kUploadDelay = std::chrono::seconds(2);

SyncTask uploadTask(const std::string& path)
{
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = path;
    return task;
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
    if (!waitingUploads.insert(path).second)
        return;
    auto timer = std::make_shared<asio::steady_timer>(ioContext, kUploadDelay);
    timer->async_wait(asio::bind_executor(strand, [this, timer, path](const std::error_code& error) {
        onUploadTimer(path, error);
    }));
}

void SyncFileChangeHandler::onUploadTimer(const std::string& path, const std::error_code& error)
{
    waitingUploads.erase(path);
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
    spdlog::error("File not readable: {}", path);
    uploadTask(path).markFailed();
}

} // namespace qm
