/*
 * Holds the monitor's folder list and the counters that tell callers when the loop has armed it.
 * Adding or removing a folder closes the completion port, and the loop, finding no port, rebuilds
 * every watch. addedCount counts additions, and armedCount records how many of them the last
 * rebuild covered; waitUntilArmed and watchesArmed compare the two. closeAll retires the watches
 * and sets closed, which ends every wait.
 */
#include "Corvane/src/monitor/DirectoryMonitor.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "Corvane/src/changes/SyncFileChangeHandler.h"

DirectoryMonitor::DirectoryMonitor()
    : sink([](const FileChangeEvent& event) { qm::SyncFileChangeHandler::getInstance()->postEvent(event); })
{
}

DirectoryMonitor::~DirectoryMonitor()
{
    // closeAll sets closed first, so each waiter's predicate turns true and the waiter leaves.
    closeAll();
    // A caller still waiting for its watch leaves before the members it waits on go.
    std::unique_lock<std::mutex> guard(lock);
    armedChanged.wait(guard, [this] { return armWaiters == 0; });
}

bool DirectoryMonitor::addWatchPath(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // A folder inside one already watched adds nothing. A watched folder inside the new one is
    // kept, so both are armed.
    for (const QString& listed : folders) {
        if (isSubPathOf(listed.toStdString(), folder.toStdString()))
            return false;
    }
    folders.append(folder);
    // The count and the closed port make the loop rebuild, and the notify wakes the loop from its
    // idle wait on an empty list.
    ++addedCount;
    closePort();
    armedChanged.notify_all();
    return true;
}

bool DirectoryMonitor::waitUntilArmed(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> guard(lock);
    // The count includes this caller's own addition: after three additions it waits until a
    // rebuild has covered all three.
    const std::uint64_t wanted = addedCount;
    ++armWaiters;
    const bool armed = armedChanged.wait_for(guard, bound, [&] { return closed || armedCount >= wanted; });
    --armWaiters;
    const bool done = armed && !closed;
    // Lets the destructor, which waits for armWaiters to reach zero, see the decrement.
    armedChanged.notify_all();
    return done;
}

bool DirectoryMonitor::removeWatchPath(const QString& folder)
{
    std::lock_guard<std::mutex> guard(lock);
    const int before = folders.size();
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&folder](const QString& listed) {
                                     return isSubPathOf(folder.toStdString(), listed.toStdString());
                                 }),
                  folders.end());
    // The loop then re-arms only the remaining folders; addedCount is unchanged, so no waiter is
    // held back.
    closePort();
    return folders.size() != before;
}

bool DirectoryMonitor::watchesArmed(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(lock);
    // Any addition not yet covered by a rebuild counts as unarmed, even when it was for another
    // folder.
    if (closed || armedCount < addedCount)
        return false;
    // Both sides go through normalPath, so differing forms of the same path still match.
    const std::string wanted = normalPath(folder);
    return std::any_of(folders.begin(), folders.end(), [&wanted](const QString& watched) {
        return isSubPathOf(normalPath(watched.toStdString()), wanted);
    });
}

void DirectoryMonitor::closeAll()
{
    std::lock_guard<std::mutex> guard(lock);
    retireWatches();
    closePort();
    closed = true;
    armedChanged.notify_all();
}

void DirectoryMonitor::setEventSink(EventSink eventSink)
{
    std::lock_guard<std::mutex> guard(lock);
    sink = std::move(eventSink);
}

QStringList DirectoryMonitor::watchedFolders()
{
    std::lock_guard<std::mutex> guard(lock);
    return folders;
}

void DirectoryMonitor::closePort()
{
    // If the loop is blocked on this port, its wait fails; it finds no port on its next turn and
    // rebuilds.
    if (completionPort == nullptr)
        return;
    CloseHandle(completionPort);
    completionPort = nullptr;
}

void DirectoryMonitor::retireWatches()
{
    for (auto& entry : watches) {
        // Each context is closed and then kept alive in retired rather than freed.
        entry.second->close();
        retired.push_back(std::move(entry.second));
    }
    watches.clear();
}

namespace qm {

void watchBeforePass(const std::string& folder)
{
    // The wait is bounded to one second; on the time-out the pass still runs and only a warning is
    // logged.
    constexpr auto kArmBound = std::chrono::seconds(1);
    DirectoryMonitor* monitor = DirectoryMonitor::getInstance();
    monitor->addWatchPath(QString::fromStdString(folder));
    if (!monitor->waitUntilArmed(kArmBound))
        spdlog::warn("Monitoring path not armed before the pass:{}", folder);
}

bool monitorWatches(const std::map<std::int64_t, std::string>& folders)
{
    // watched stays false when no monitor exists; with a monitor, an empty map gives true from
    // all_of.
    bool watched = false;
    DirectoryMonitor::withExistingInstance([&](DirectoryMonitor& monitor) {
        watched = std::all_of(folders.begin(), folders.end(),
                              [&monitor](const auto& folder) { return monitor.watchesArmed(folder.second); });
    });
    return watched;
}

} // namespace qm
