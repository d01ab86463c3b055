/*
 * Runs user-requested jobs off the requesting thread. keepOffline only pushes Hydrate tasks onto
 * SyncTaskQueue, so the hydration itself happens when that queue's worker takes them. freeUpSpace
 * dehydrates directly on its own thread. traverse wraps the unsynced scan between the comparing
 * and idle states. Every launcher captures its arguments by value, because the detached thread
 * outlives the caller's references.
 */
#include "Corvane/src/jobs/ThreadManager.h"

#include <thread>

#include <QDir>
#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SettledState.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"

namespace {

// Files lying directly in the folder that holds the sync folders are never acted on.
bool isDirectlyInCachePath(const std::string& path)
{
    // Both sides go through toBackslashes, so forward- and back-slash spellings compare equal.
    // Otherwise the comparison is an exact, case-sensitive string match.
    return toBackslashes(getParentPath(path)) == toBackslashes(SyncDataStore::getInstance()->getCachePath());
}

bool isActionableFile(const std::string& path)
{
    return !isTemporaryFile(path) && !isDirectlyInCachePath(path);
}

void showState(enumSyncStateType state)
{
    emit qm::SignalStation::getInstance()->signalsChangeSyncStateUI(state, QString());
}

} // namespace

// A folder contributes whatever collectHydratable gathers. A single file is taken only if it is
// already an in-sync placeholder, not temporary and not directly in the cache path.
void ThreadManager::keepOffline(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        const std::string text = path.toStdString();
        if (isDirectory(text))
            qm::SyncFileHandler::collectHydratable(QDir(path), files);
        else if (CloudFiles::isInSyncPlaceholder(text) && isActionableFile(text))
            files.append(path);
    }
    for (const QString& file : files) {
        spdlog::info("保持离线可用:{}", file.toStdString());
        SyncTask task;
        task.kind = SyncTaskKind::Hydrate;
        task.path = file.toStdString();
        SyncTaskQueue::push(task);
    }
}

void ThreadManager::freeUpSpace(const QStringList& paths)
{
    QStringList files;
    for (const QString& path : paths) {
        const std::string text = path.toStdString();
        // A folder first gets setPopulation(..., true), then its dehydratable files are collected.
        if (isDirectory(text)) {
            qm::SyncFileHandler::setPopulation(text, true);
            qm::SyncFileHandler::collectDehydratable(QDir(path), files);
        } else if (!CloudFiles::isInSyncPlaceholder(text)) {
            spdlog::error("未同步文件：{}", text);
        } else if (isActionableFile(text)) {
            files.append(path);
        }
    }
    // Files are dehydrated one after another on this thread. Nothing is queued.
    for (const QString& file : files) {
        spdlog::info("不占用电脑空间:{}", file.toStdString());
        CloudFiles::dehydratePlaceholder(file.toStdString());
    }
}

// The comparing state stays shown for the whole scan, then the settled idle state replaces it. The
// log names only the first folder (the lowest key), or nothing for an empty map.
void ThreadManager::traverse(const std::map<std::int64_t, std::string>& folders)
{
    showState(SyncStateComparing);
    qm::SyncFileHandler::scanUnsyncedFiles(folders);
    qm::showSettledState(SyncStateIdle);
    spdlog::info("------traversal dir thread finish.{}", folders.empty() ? std::string() : folders.begin()->second);
}

void ThreadManager::startKeepOffline(const QStringList& paths)
{
    std::thread([paths] { keepOffline(paths); }).detach();
}

void ThreadManager::startFreeUpSpace(const QStringList& paths)
{
    std::thread([paths] { freeUpSpace(paths); }).detach();
}

void ThreadManager::startFetchPlaceholders(const std::map<std::int64_t, std::string>& folders)
{
    // Runs fetchPlaceholders with `false` on its own thread. cancelFetchPlaceholders can end it
    // early.
    std::thread([folders] { qm::SyncFileHandler::fetchPlaceholders(folders, false); }).detach();
}

void ThreadManager::startTraversal(const std::map<std::int64_t, std::string>& folders)
{
    std::thread([folders] { traverse(folders); }).detach();
}

void ThreadManager::initSandboxDir(const std::string& rootPath, bool resume)
{
    // Watched before the sync pass starts, so that no change made during the pass is missed.
    qm::watchBeforePass(SyncDataStore::getInstance()->getCachePath());
    qm::Brevan::getInstance()->initSandboxDir(rootPath, resume);
}

void ThreadManager::startInitSandboxDir(const std::wstring& rootPath, bool resume)
{
    // Converted to UTF-8 before the thread starts, so the thread owns its own copy of the path.
    const std::string root = wideToUtf8(rootPath);
    std::thread([root, resume] { initSandboxDir(root, resume); }).detach();
}

// The `::` is needed because this member function has the same name as the global flag. Without
// it, the name would refer to the function rather than the flag.
void ThreadManager::cancelFetchPlaceholders()
{
    ::cancelFetchPlaceholders.store(true);
}

void ThreadManager::cancelTraversal()
{
    // Returns at once. The scan keeps running until it next tests the flag between items.
    cancelUnsyncedScan.store(true);
}
