// Watches the sync folders for local changes: every folder is opened for overlapped change
// notification and bound to one completion port, which the monitor thread waits on. Each
// reported change goes to the local change handler as a FileChangeEvent.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/monitor/WatchContext.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"
#include "platform/win32.h"

class DirectoryMonitor : public SingletonInstance<DirectoryMonitor> {
    friend class SingletonInstance<DirectoryMonitor>;

public:
    using EventSink = std::function<void(const FileChangeEvent&)>;

    ~DirectoryMonitor();

    // False for an empty text and for a folder that equals or lies inside a watched one.
    bool addWatchPath(const QString& folder);
    // Removes the folder and every watched folder inside it; true when one was removed.
    bool removeWatchPath(const QString& folder);
    // Closes every armed folder and the port; the folder list stays.
    void closeAll();
    // The monitor loop; returns once the owner thread is asked to stop.
    void monitor(const ThreadInstance& owner);
    // Waits, at most the bound, until the loop has armed every folder added so far, so that a
    // pass started next misses no change made after it looked; false on the time-out or a close.
    bool waitUntilArmed(std::chrono::milliseconds bound);
    // Whether every folder added so far is armed and one of them is or holds `folder`.
    bool watchesArmed(const std::string& folder);

    // Where the events go: the local change handler unless a caller (a test) says otherwise.
    void setEventSink(EventSink sink);
    QStringList watchedFolders();

private:
    DirectoryMonitor();

    // One wait on the port and the handling of its packet.
    void waitForChanges(HANDLE port);
    void handleCompletion(ULONG_PTR key, DWORD bytes);
    void postRecords(const WatchContext& context, DWORD bytes);
    // Drops the previous watches and arms every listed folder again.
    void rebuild(const ThreadInstance& owner);
    bool armFolder(const QString& folder);
    void dropFolder(const QString& folder);
    // Both under lock.
    void closePort();
    void retireWatches();

    std::mutex lock;
    // Wakes the idle loop on an added folder, and the callers waiting for their folder's watch.
    std::condition_variable armedChanged;
    std::uint64_t addedCount = 0;
    std::uint64_t armedCount = 0;
    int armWaiters = 0;
    bool closed = false;
    HANDLE completionPort = nullptr;
    QStringList folders;
    std::map<HANDLE, std::unique_ptr<WatchContext>> watches;
    // Closed contexts are kept until the next rebuild, since the system may still complete
    // their cancelled reads into them.
    std::vector<std::unique_ptr<WatchContext>> retired;
    EventSink sink;
};

namespace qm {

// Adds a sync folder to the monitor and waits until its watch is armed, so that the pass that
// follows and the monitor between them see every change.
void watchBeforePass(const std::string& folder);
// Whether a running monitor has armed a watch over each sync folder of the map (by id); false
// when none runs.
bool monitorWatches(const std::map<std::int64_t, std::string>& folders);

} // namespace qm
