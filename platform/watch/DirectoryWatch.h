// The change watch of one open folder handle: an inotify instance over the folder (and its
// subtree), a thread that turns inotify events into Windows change records, the records kept
// between reads, and the one read armed at a time. The thread reads the kernel's events in
// bulk before it looks at the items, and hands the records over in batches, so a burst of
// changes wakes the reader of the port once per batch rather than once per record.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/FileFacts.h"
#include "platform/files/FileObject.h"
#include "platform/watch/InotifyQueue.h"
#include "platform/watch/NotifyRecords.h"
#include "platform/watch/WatchTree.h"

namespace standin {

// For tests: while held, watches read no events (the kernel's queue fills as under a reader
// that falls behind) and hand over no records.
void holdWatchReaders(bool held);

class DirectoryWatch {
public:
    struct ReadRequest {
        void* buffer = nullptr;
        DWORD length = 0;
        OVERLAPPED* overlapped = nullptr;
        int informationClass = 0;
    };

    // The watch of an open folder, created at its first read with the read's subtree flag and
    // filter (later reads keep them, as the changes are already being collected). Null with the
    // last error set when the folder cannot be watched.
    static std::shared_ptr<DirectoryWatch> of(const std::shared_ptr<FileObject>& folder, bool subtree, DWORD filter);

    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Arms one read; it completes on the folder's port at once when changes are waiting.
    // FALSE with the last error set when a read is armed already or the folder is gone.
    BOOL arm(const ReadRequest& request);

private:
    DirectoryWatch(const FileObject* folder, std::string linuxPath, bool subtree, DWORD filter);
    bool start();
    void shutDown();
    bool isClosed();
    void run();
    void handleSome();
    void handleEvent(const InotifyEvent& event);
    // A write (IN_MODIFY), the close of a file written to (IN_CLOSE_WRITE) or an attribute
    // change (IN_ATTRIB) of the item.
    void dataChanged(const std::string& relative, std::uint32_t mask);
    void created(const std::string& relative);
    void removed(const std::string& relative, bool directory);
    void movedTo(const std::string& relative, std::uint32_t cookie);
    void flushMovedOut();
    // Records a change; `live` holds the item's facts for the actions that describe it as it is now.
    void report(DWORD action, const std::string& relative, const WatchTree::Item* known, const FileFacts* live);
    void publish();
    void queueLocked(WatchChange&& change);
    void loseChanges();
    void fail(DWORD error);
    void checkRoot();
    void deliverLocked();

    const FileObject* folder_;
    std::string linuxPath_;
    DWORD filter_;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    int rootFd_ = -1; // to notice the root's removal, which inotify does not report while it is open
    WatchTree tree_;
    std::thread thread_;

    struct MovedFrom {
        std::uint32_t cookie = 0;
        std::string relative;
        WatchTree::Item item;
    };
    std::optional<MovedFrom> movedFrom_; // thread only
    InotifyQueue events_;                // thread only
    std::vector<WatchChange> batch_;     // thread only: records not yet handed over

    std::mutex mutex_;
    std::deque<WatchChange> changes_;
    std::size_t queuedBytes_ = 0;
    bool overflow_ = false;
    DWORD failure_ = 0;
    bool closed_ = false;
    std::optional<ReadRequest> pending_;
};

} // namespace standin
