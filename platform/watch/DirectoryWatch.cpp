/*
 * Implements folder change notification on top of inotify, with one DirectoryWatch per folder file
 * object kept in a process-wide registry. Each watch has a thread that runs run. The thread polls
 * the inotify and wake descriptors, reads events into events_ and turns up to kEventsPerPass of
 * them at a time into WatchChange records in batch_; publish then moves these under mutex_ into
 * changes_. arm stores the single pending read, and deliverLocked fills it from changes_, or
 * reports lost changes or a failure, and posts a completion to the port the folder is bound to.
 * Rename halves are paired by cookie through movedFrom_. shutDown, run from the folder's close
 * action, cancels the pending read and stops the thread.
 */
#include "platform/watch/DirectoryWatch.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/base/LastError.h"
#include "platform/files/FileFacts.h"
#include "platform/paths/WindowsNames.h"
#include "platform/text/CodePages.h"
#include "platform/watch/CompletionPort.h"
#include "platform/watch/WatchApi.h"
#include "platform/watch/WatchSuppression.h"
#include "platform/watch/WritesElsewhere.h"

namespace standin {
namespace {

// Changes kept while no read is armed; beyond this they count as lost.
constexpr std::size_t kMaxQueuedBytes = 1u << 20;
// Events read from the kernel ahead of their handling; beyond this they wait in the kernel.
constexpr std::size_t kMaxReadAheadEvents = 1u << 18;
// Events handled between two looks at the kernel's queue; their records go out as one batch.
constexpr int kEventsPerPass = 256;
// How often a held watch looks whether it was closed.
constexpr int kHeldCheckMs = 10;
// How long a rename's first half waits for its second before it counts as a move out of the tree.
constexpr int kMovePairingMs = 20;
// How often an idle watch looks whether its root was deleted.
constexpr int kRootCheckMs = 250;

// Values written to OVERLAPPED::Internal: pending when a read is armed, success or failed when it
// completes, and cancelled when shutDown ends it.
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr ULONG_PTR kStatusCancelled = 0xC0000120;
constexpr ULONG_PTR kStatusFailed = 0xC0000001;

// Set by holdWatchReaders. While it is true every watch thread stops reading inotify and only
// watches for shutdown, so events wait in the kernel.
std::atomic<bool> readersHeld{false};

struct WatchRegistry {
    std::mutex mutex;
    std::unordered_map<const FileObject*, std::shared_ptr<DirectoryWatch>> watches;
};

WatchRegistry& registry()
{
    static WatchRegistry* instance = new WatchRegistry(); // lives until the process ends
    return *instance;
}

// The path goes through windowsRelativePath, then each wide character is copied into a char16_t.
std::u16string recordName(const std::string& relative)
{
    const std::wstring wide = windowsRelativePath(relative);
    return std::u16string(wide.begin(), wide.end());
}

// Gives the filter bit an action needs in order to be reported: a modification needs last write,
// and any name change needs dir name or file name depending on the item's kind.
DWORD changeKind(DWORD action, bool directory)
{
    if (action == FILE_ACTION_MODIFIED)
        return FILE_NOTIFY_CHANGE_LAST_WRITE;
    return directory ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
}

// The actions after which the item still exists, so its times and size can go into the record.
bool reportsLiveItem(DWORD action)
{
    return action == FILE_ACTION_ADDED || action == FILE_ACTION_MODIFIED || action == FILE_ACTION_RENAMED_NEW_NAME;
}

} // namespace

void holdWatchReaders(bool held)
{
    readersHeld = held;
}

std::shared_ptr<DirectoryWatch> DirectoryWatch::of(const std::shared_ptr<FileObject>& folder, bool subtree, DWORD filter)
{
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // An existing watch is returned as it is, so the subtree and filter of a later call do not
    // change it.
    if (auto it = r.watches.find(folder.get()); it != r.watches.end())
        return it->second;
    std::shared_ptr<DirectoryWatch> watch(new DirectoryWatch(folder.get(), folder->linuxPath(), subtree, filter));
    // start sets the last error when it fails; the half-built watch is dropped here and its
    // destructor closes the descriptors.
    if (!watch->start())
        return nullptr;
    r.watches[folder.get()] = watch;
    const FileObject* raw = folder.get();
    // The close action takes the watch out of the registry under the lock, but calls shutDown only
    // after the lock is released. The thread join therefore never holds up registry users.
    folder->addCloseAction([raw] {
        std::shared_ptr<DirectoryWatch> closing;
        {
            auto& reg = registry();
            std::lock_guard<std::mutex> regLock(reg.mutex);
            auto it = reg.watches.find(raw);
            if (it == reg.watches.end())
                return;
            closing = std::move(it->second);
            reg.watches.erase(it);
        }
        closing->shutDown();
    });
    return watch;
}

DirectoryWatch::DirectoryWatch(const FileObject* folder, std::string linuxPath, bool subtree, DWORD filter)
    : folder_(folder),
      linuxPath_(std::move(linuxPath)),
      filter_(filter),
      inotifyFd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      tree_(inotifyFd_, linuxPath_, subtree),
      events_(kMaxReadAheadEvents)
{
}

DirectoryWatch::~DirectoryWatch()
{
    // The thread is stopped before its descriptors are closed, so it never polls a closed
    // descriptor.
    shutDown();
    if (inotifyFd_ >= 0)
        ::close(inotifyFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    if (rootFd_ >= 0)
        ::close(rootFd_);
}

bool DirectoryWatch::start()
{
    if (inotifyFd_ < 0 || wakeFd_ < 0) {
        // errno is saved before logging, since spdlog may change it.
        const int err = errno;
        spdlog::warn("Cannot watch {}: {}", linuxPath_, std::strerror(err));
        // Running out of inotify instances or watches (EMFILE, ENOSPC) is reported as a quota
        // error.
        SetLastError(err == EMFILE || err == ENOSPC ? ERROR_NOT_ENOUGH_QUOTA : win32ErrorFromErrno(err));
        return false;
    }
    if (!tree_.start()) {
        const int err = errno;
        if (err == ENOSPC) {
            spdlog::warn("Cannot watch {}: no more inotify watches", linuxPath_);
            SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        } else {
            setLastErrorFromErrno(err);
        }
        return false;
    }
    // If this open fails, rootFd_ stays negative and checkRoot skips the deletion check.
    rootFd_ = ::open(linuxPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The thread starts only after every step above has succeeded, so a failed start leaves no
    // thread to join.
    thread_ = std::thread([this] { run(); });
    return true;
}

void DirectoryWatch::shutDown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The work runs once; later calls, such as the destructor's after the close action, return
        // here.
        if (closed_)
            return;
        closed_ = true;
        if (pending_) {
            std::shared_ptr<CompletionPort> port;
            ULONG_PTR key = 0;
            // The pending read ends as cancelled with no bytes; if the folder is bound to a port,
            // the port gets an ERROR_OPERATION_ABORTED packet for it.
            pending_->overlapped->Internal = kStatusCancelled;
            pending_->overlapped->InternalHigh = 0;
            if (boundPort(folder_, port, key))
                port->post(CompletionPort::Packet{0, key, pending_->overlapped, ERROR_OPERATION_ABORTED});
            pending_.reset();
        }
        changes_.clear();
    }
    const std::uint64_t one = 1;
    // The eventfd write wakes the thread from poll. mutex_ was released first because run's
    // isClosed and publish take it, and the join below would otherwise deadlock.
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The thread also notices the flag at its next event; nothing more to do.
    }
    // The join is skipped when shutDown runs on the watch's own thread, since a thread cannot join
    // itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

BOOL DirectoryWatch::arm(const ReadRequest& request)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (pending_) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED); // one read at a time
        return FALSE;
    }
    // A failure is reported only once the queued changes and any pending loss report have been
    // delivered.
    if (failure_ != 0 && changes_.empty() && !overflow_) {
        SetLastError(failure_);
        return FALSE;
    }
    // The read is marked pending before deliverLocked, which may complete it at once when changes
    // are already queued.
    request.overlapped->Internal = kStatusPending;
    request.overlapped->InternalHigh = 0;
    pending_ = request;
    deliverLocked();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void DirectoryWatch::deliverLocked()
{
    if (!pending_ || closed_)
        return;
    DWORD bytes = 0;
    DWORD error = 0;
    // Lost changes come first: the read completes successfully with 0 bytes, which tells the
    // caller changes were lost.
    if (overflow_) {
        overflow_ = false;
    } else if (!changes_.empty()) {
        // queuedBytes_ is recounted afterwards from the changes_ that remain.
        bytes = writeRecords(changes_, pending_->buffer, pending_->length, pending_->informationClass);
        if (bytes == 0) { // not even one record fits: the caller learns that changes were lost
            changes_.clear();
        }
        queuedBytes_ = 0;
        for (const auto& change : changes_)
            queuedBytes_ += recordSize(change, ReadDirectoryNotifyExtendedInformation);
    } else if (failure_ != 0) {
        // failure_ stays set, so every later read fails with it once nothing else is queued.
        error = failure_;
    } else {
        return; // nothing to report yet
    }
    OVERLAPPED* overlapped = pending_->overlapped;
    pending_.reset();
    // The OVERLAPPED fields are set even when the folder is bound to no port; then they are the
    // only place the result shows.
    overlapped->Internal = error == 0 ? kStatusSuccess : kStatusFailed;
    overlapped->InternalHigh = bytes;
    std::shared_ptr<CompletionPort> port;
    ULONG_PTR key = 0;
    if (boundPort(folder_, port, key))
        port->post(CompletionPort::Packet{bytes, key, overlapped, error});
}

bool DirectoryWatch::isClosed()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

void DirectoryWatch::run()
{
    pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!isClosed()) {
        // While readers are held, only the wake descriptor is polled, every kHeldCheckMs, so
        // shutdown still ends the thread promptly.
        if (readersHeld) {
            if (::poll(&fds[1], 1, kHeldCheckMs) > 0)
                return;
            continue;
        }
        // With events still buffered, poll returns at once. Otherwise it waits up to 20 ms while a
        // rename half waits for its pair, and 250 ms otherwise so checkRoot still runs.
        const int idleMs = movedFrom_ ? kMovePairingMs : kRootCheckMs;
        const int ready = ::poll(fds, 2, events_.empty() ? idleMs : 0);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[1].revents != 0)
            return;
        // A quiet pairing window with nothing buffered means the rename's other half is not
        // coming: the item was moved out of the tree.
        if (ready == 0 && events_.empty() && movedFrom_)
            flushMovedOut();
        if (fds[0].revents & POLLIN)
            events_.drain(inotifyFd_);
        handleSome();
        checkRoot();
    }
}

void DirectoryWatch::handleSome()
{
    InotifyEvent event;
    // A pass handles at most 256 events, so the kernel queue is read again between passes and
    // records reach a waiting read in batches.
    for (int handled = 0; handled < kEventsPerPass && events_.take(event); ++handled)
        handleEvent(event);
    publish();
}

void DirectoryWatch::handleEvent(const InotifyEvent& event)
{
    const std::uint32_t mask = event.mask;
    // The kernel dropped events. A waiting rename half can no longer be paired reliably, and the
    // reader is told that changes were lost.
    if (mask & IN_Q_OVERFLOW) {
        spdlog::warn("Directory watch of {} lost changes: the event queue overflowed", linuxPath_);
        movedFrom_.reset();
        loseChanges();
        return;
    }
    // The kernel removed a watch; when it was the root's watch, the whole watch has ended.
    if (mask & IN_IGNORED) {
        if (tree_.isRoot(event.wd))
            fail(ERROR_ACCESS_DENIED);
        tree_.forgetWatch(event.wd);
        return;
    }
    std::vector<std::string> names;
    if (tree_.namesOfFile(event.wd, names)) {
        // A write through any of the file's names, also one outside the tree.
        for (const auto& name : names)
            dataChanged(name, mask);
        return;
    }
    std::string folder;
    // Events from descriptors the tree does not know are dropped.
    if (!tree_.folderOf(event.wd, folder))
        return;
    // A subfolder's own deletion or move reaches the watch through its parent's events; only the
    // root's ends the watch.
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (tree_.isRoot(event.wd))
            fail(ERROR_ACCESS_DENIED);
        return;
    }
    const std::string relative = joinRelative(folder, event.name);
    // Any event other than the matching IN_MOVED_TO first settles the waiting rename half as a
    // removal, so records keep the kernel's order.
    if (movedFrom_ && !((mask & IN_MOVED_TO) && event.cookie == movedFrom_->cookie))
        flushMovedOut();
    if (mask & IN_CREATE) {
        created(relative);
    } else if (mask & IN_DELETE) {
        removed(relative, mask & IN_ISDIR);
    } else if ((mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) && !(mask & IN_ISDIR)) {
        dataChanged(relative, mask);
    } else if (mask & IN_MOVED_FROM) {
        WatchTree::Item item;
        // The item is taken from the tree now, because the old path cannot be looked at once the
        // move is done.
        if (const auto* known = tree_.item(relative))
            item = *known;
        else
            item.directory = mask & IN_ISDIR;
        movedFrom_ = MovedFrom{event.cookie, relative, item};
    } else if (mask & IN_MOVED_TO) {
        movedTo(relative, event.cookie);
    }
}

void DirectoryWatch::dataChanged(const std::string& relative, std::uint32_t mask)
{
    const WatchTree::Item* known = tree_.item(relative);
    const WatchTree::Item before = known != nullptr ? *known : WatchTree::Item{};
    WatchTree::Item item;
    FileFacts facts;
    // A file that can no longer be looked at is gone; its deletion event will report it.
    if (!tree_.refresh(relative, item, facts))
        return;
    // A write tells of itself. The close of a file written to tells what no write did: the data
    // changed through a shared mapping (its size or write time moved since the last look). An
    // attribute change tells the same (a write time set), or a write through a name outside the
    // tree that the machine's filter counted on the file; a file with names elsewhere is watched
    // itself from then on.
    const bool unseen = known == nullptr || before.size != item.size ||
                        before.lastWriteTime.dwLowDateTime != item.lastWriteTime.dwLowDateTime ||
                        before.lastWriteTime.dwHighDateTime != item.lastWriteTime.dwHighDateTime;
    // Writes through names outside the tree are looked for only on attribute events.
    const bool writtenElsewhere =
        (mask & IN_ATTRIB) && tree_.noteWritesElsewhere(relative, writesElsewhereOf(tree_.linuxPath(relative)));
    if ((mask & IN_MODIFY) || unseen || writtenElsewhere)
        report(FILE_ACTION_MODIFIED, relative, &item, &facts);
}

void DirectoryWatch::created(const std::string& relative)
{
    const auto* known = tree_.item(relative);
    const std::uint64_t knownInode = known != nullptr ? known->inode : 0;
    WatchTree::Item item;
    FileFacts facts;
    if (!tree_.refresh(relative, item, facts)) {
        report(FILE_ACTION_ADDED, relative, &item, nullptr); // already gone again; its removal follows
        return;
    }
    // The same inode already in the tree means the item was reported when its folder was scanned.
    if (knownInode != 0 && knownInode == item.inode)
        return; // reported when its folder was found
    report(FILE_ACTION_ADDED, relative, &item, &facts);
    if (!item.directory || !tree_.subtree())
        return;
    // Items made before the new folder was watched are reported as the system would have.
    std::vector<WatchTree::Found> found;
    // Adds the new folder and its contents to the tree. Items already inside are listed in found
    // and reported as additions after the folder itself.
    const bool complete = tree_.addFolder(relative, &found);
    for (const auto& entry : found)
        report(FILE_ACTION_ADDED, entry.relative, tree_.item(entry.relative), &entry.facts);
    // Running out of watches leaves part of the new folder unwatched, so the reader is told that
    // changes were lost.
    if (!complete) {
        spdlog::warn("Directory watch of {} lost changes: no more inotify watches", linuxPath_);
        loseChanges();
    }
}

void DirectoryWatch::removed(const std::string& relative, bool directory)
{
    WatchTree::Item item;
    if (const auto* known = tree_.item(relative))
        item = *known;
    else
        item.directory = directory;
    // The directory flag goes into the attributes, so the record shows a removed folder even when
    // the tree had no entry for it.
    if (item.directory)
        item.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    report(FILE_ACTION_REMOVED, relative, &item, nullptr);
    tree_.removeItems(relative);
}

void DirectoryWatch::movedTo(const std::string& relative, std::uint32_t cookie)
{
    FileFacts facts;
    if (movedFrom_ && movedFrom_->cookie == cookie) {
        const MovedFrom from = *movedFrom_;
        movedFrom_.reset();
        // For example, "a/x" to "a/y" gives an old-name and new-name pair, while "a/x" to "b/x"
        // gives a removal and an addition.
        const bool sameFolder = relativeParent(from.relative) == relativeParent(relative);
        report(sameFolder ? FILE_ACTION_RENAMED_OLD_NAME : FILE_ACTION_REMOVED, from.relative, &from.item, nullptr);
        tree_.moveItems(from.relative, relative);
        WatchTree::Item item = from.item;
        const bool live = tree_.refresh(relative, item, facts);
        report(sameFolder ? FILE_ACTION_RENAMED_NEW_NAME : FILE_ACTION_ADDED, relative, &item, live ? &facts : nullptr);
        return;
    }
    // Moved in from outside the tree: only the item itself is reported.
    WatchTree::Item item;
    const bool live = tree_.refresh(relative, item, facts);
    report(FILE_ACTION_ADDED, relative, &item, live ? &facts : nullptr);
    // A folder moved in from outside is watched from now on, but its contents are not reported.
    if (item.directory && tree_.subtree() && !tree_.addFolder(relative, nullptr)) {
        spdlog::warn("Directory watch of {} lost changes: no more inotify watches", linuxPath_);
        loseChanges();
    }
}

void DirectoryWatch::flushMovedOut()
{
    // Callers call this only while movedFrom_ is set.
    const MovedFrom from = *movedFrom_;
    movedFrom_.reset();
    report(FILE_ACTION_REMOVED, from.relative, &from.item, nullptr);
    tree_.removeItems(from.relative);
}

void DirectoryWatch::report(DWORD action, const std::string& relative, const WatchTree::Item* known,
                            const FileFacts* live)
{
    const bool directory = known != nullptr && known->directory;
    // A record is dropped when the filter lacks this action's kind; for example, a folder's
    // addition needs FILE_NOTIFY_CHANGE_DIR_NAME.
    if (!(filter_ & changeKind(action, directory)))
        return;
    // Modifications, additions and removals of a path that isWatchEventSuppressed names are
    // dropped; rename records are not checked.
    if (action == FILE_ACTION_MODIFIED &&
        isWatchEventSuppressed(tree_.linuxPath(relative), FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE))
        return;
    if ((action == FILE_ACTION_ADDED || action == FILE_ACTION_REMOVED) &&
        isWatchEventSuppressed(tree_.linuxPath(relative), FILE_NOTIFY_CHANGE_FILE_NAME))
        return;
    WatchChange change;
    change.action = action;
    change.name = recordName(relative);
    if (known != nullptr) {
        change.fileId = known->inode;
        change.attributes = known->attributes;
    }
    // parentId stays unset when the tree has no entry for the parent.
    if (const auto* parent = tree_.item(relativeParent(relative)))
        change.parentId = parent->inode;
    // Times and size are written only for items that still exist and whose current facts were
    // read.
    if (reportsLiveItem(action) && live != nullptr) {
        change.creationTime = live->creationTime;
        change.lastWriteTime = live->lastWriteTime;
        change.lastAccessTime = live->lastAccessTime;
        change.size = live->size;
    }
    // Records wait in batch_ until publish, so mutex_ is taken once per pass rather than once per
    // record.
    batch_.push_back(std::move(change));
}

// Hands the records made since the last call to the waiting read, or keeps them for the next.
void DirectoryWatch::publish()
{
    if (batch_.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& change : batch_) {
        // After close, the rest of the batch is dropped.
        if (closed_)
            break;
        queueLocked(std::move(change));
    }
    batch_.clear();
    deliverLocked();
}

void DirectoryWatch::queueLocked(WatchChange&& change)
{
    const DWORD action = change.action;
    // Only the newest record is compared: writes to x, y, x give three records, while x, x, x give
    // one.
    if (action == FILE_ACTION_MODIFIED && !changes_.empty() && changes_.back().action == action &&
        changes_.back().name == change.name)
        return; // one record for a burst of writes
    queuedBytes_ += recordSize(change, ReadDirectoryNotifyExtendedInformation);
    changes_.push_back(std::move(change));
    if (queuedBytes_ <= kMaxQueuedBytes)
        return;
    // Over 1 MiB queued, a waiting read takes records first. Only when that is not enough is
    // everything dropped, and the next read is told of the loss.
    deliverLocked(); // an armed read takes its share first
    if (queuedBytes_ <= kMaxQueuedBytes)
        return;
    spdlog::warn("Directory watch of {} lost changes: too many changes waiting", linuxPath_);
    overflow_ = true;
    changes_.clear();
    queuedBytes_ = 0;
}

void DirectoryWatch::loseChanges()
{
    // Records not yet published are dropped too, since they came before the loss.
    batch_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    overflow_ = true;
    changes_.clear();
    queuedBytes_ = 0;
    deliverLocked();
}

void DirectoryWatch::checkRoot()
{
    struct stat st {};
    // An open folder with a link count of 0 has been deleted.
    if (rootFd_ >= 0 && ::fstat(rootFd_, &st) == 0 && st.st_nlink == 0)
        fail(ERROR_ACCESS_DENIED);
}

void DirectoryWatch::fail(DWORD error)
{
    // publish is called before mutex_ is taken, because publish takes the mutex itself.
    publish(); // the changes seen before the folder went come first
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first failure counts, so the warning is logged once.
    if (failure_ != 0)
        return;
    spdlog::warn("Directory watch of {} ended: the folder was deleted or moved", linuxPath_);
    failure_ = error;
    deliverLocked();
}

} // namespace standin
