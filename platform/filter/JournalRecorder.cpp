#include "platform/filter/JournalRecorder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/filter/ChangeJournaler.h"
#include "platform/filter/FolderEntries.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

constexpr unsigned kGroupFlags = FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_FID | FAN_REPORT_TARGET_FID |
                                 FAN_UNLIMITED_QUEUE | FAN_UNLIMITED_MARKS | FAN_CLOEXEC | FAN_NONBLOCK;
// Each folder of the drives is watched itself: the changes of its entries, of its files' data and
// attributes (its children), and of its own attributes. A mark on the whole file system would
// make every write of every program on it pay for the recorder.
constexpr std::uint64_t kFolderMask = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_MODIFY | FAN_ATTRIB | FAN_CLOSE_WRITE |
                                      FAN_ONDIR | FAN_EVENT_ON_CHILD;
constexpr unsigned kFolderMarkFlags = FAN_MARK_DONT_FOLLOW | FAN_MARK_ONLYDIR;
// A placeholder file is watched itself as well: a folder's mark hears only of the changes made
// through the names that folder holds, the file's own mark of those through any of its names
// (and of a name made or removed elsewhere, which changes its link count).
constexpr std::uint64_t kFileMask = FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ATTRIB;
constexpr int kMaxDepth = 512;
constexpr std::size_t kReadBytes = 256 * 1024;
// Records are written at most this often while events keep coming (each write rewrites the
// file table), and at once when a program waits for them.
constexpr auto kCommitGap = std::chrono::milliseconds(50);
// A program that asks whether a recorder runs holds its lock for an instant; a recorder that
// runs holds it for good.
constexpr auto kLockPatience = std::chrono::milliseconds(500);
// After a read that found events the recorder lets more gather before it waits again: every
// write on the file system would otherwise wake it, and the writer pays for each wake-up.
constexpr auto kGatherPause = std::chrono::milliseconds(2);
constexpr auto kStopDrain = std::chrono::milliseconds(200);

bool holdsMachineRoot(const std::string& folder, const std::string& root)
{
    return folder == "/" || root == folder || root.rfind(folder + "/", 0) == 0;
}

std::vector<RecordedDrive> recordedDrives()
{
    const std::string root = machineRoot();
    std::vector<RecordedDrive> drives;
    for (const auto& [letter, folder] : driveTable()) {
        struct stat st {};
        RecordedDrive drive{letter, folder, {}};
        if (holdsMachineRoot(folder, root) || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            !fsidOfPath(folder, drive.root.fsid))
            continue;
        drive.root.ino = st.st_ino;
        drives.push_back(drive);
    }
    return drives;
}

int millisecondsUntil(std::chrono::steady_clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
}

// The recorder's lock, tried again for a moment: a look by another program at the moment a
// worker replaces a killed one must not leave the machine without a recorder.
int takeRecorderLockSoon()
{
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        const int lock = takeRecorderLock();
        if (lock >= 0 || std::chrono::steady_clock::now() >= deadline)
            return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

JournalRecorder::JournalRecorder() = default;

JournalRecorder::~JournalRecorder()
{
    stop();
}

bool JournalRecorder::start(int keptGroup)
{
    if (thread_.joinable())
        return true;
    const std::vector<RecordedDrive> drives = recordedDrives();
    const std::string flushPath = recorderFlushFolder();
    FsObject flush;
    struct stat st {};
    if (drives.empty() || ::stat(flushPath.c_str(), &st) != 0 || !fsidOfPath(flushPath, flush.fsid)) {
        spdlog::warn("The change journal is not recorded: the machine root has no drive folder of its own");
        return false;
    }
    flush.ino = st.st_ino;
    keptGroup_ = keptGroup >= 0;
    group_ = keptGroup_ ? keptGroup : ::fanotify_init(kGroupFlags, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (group_ < 0) {
        spdlog::warn("The change journal is not recorded: the kernel refused a notification group that reports file "
                     "identities ({}; it needs CAP_SYS_ADMIN and Linux 5.17 or later)", std::strerror(errno));
        return false;
    }
    std::vector<std::string> folders{flushPath};
    for (const auto& drive : drives)
        folders.push_back(drive.folder);
    if (!openFileSystems(folders) || !watch(flushPath, FAN_CREATE)) {
        release();
        return false;
    }
    lock_ = takeRecorderLockSoon();
    if (lock_ < 0) {
        spdlog::warn("The change journal is not recorded here: another recorder runs for the machine root");
        release();
        return false;
    }
    machineRoot_ = machineRoot();
    journaler_ = std::make_unique<ChangeJournaler>(drives, flush, flushPath);
    journaler_->resolvePlacesWith(
        [this](std::uint64_t fsid, const file_handle& item) { return pathOfHandle(fsid, item); });
    journaler_->watchFoldersWith([this](const std::string& path) { watch(path, kFolderMask); },
                                 [this](const std::string& path) { unwatchTree(path, 0); });
    journaler_->watchFilesWith([this](const std::string& path) {
        return ::fanotify_mark(group_, FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW, kFileMask, AT_FDCWD, path.c_str()) == 0;
    });
    journaler_->rescan();
    journaler_->commit();
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    buffer_.resize(kReadBytes / sizeof(unsigned long long));
    thread_ = std::thread([this] { run(); });
    return true;
}

void JournalRecorder::stop()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        if (::write(stopEvent_, &one, sizeof one) != sizeof one)
            spdlog::error("The journal recorder cannot be told to stop");
        thread_.join();
    }
    release();
}

void JournalRecorder::release()
{
    for (const auto& [fsid, fd] : fileSystems_)
        ::close(fd);
    fileSystems_.clear();
    for (int* fd : {&group_, &stopEvent_, &lock_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    journaler_.reset();
}

bool JournalRecorder::openFileSystems(const std::vector<std::string>& folders)
{
    for (const auto& folder : folders) {
        std::uint64_t fsid = 0;
        if (!fsidOfPath(folder, fsid))
            continue;
        bool known = false;
        for (const auto& [other, fd] : fileSystems_)
            known = known || other == fsid;
        if (!known)
            fileSystems_.emplace_back(fsid, ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return true;
}

bool JournalRecorder::watch(const std::string& folder, std::uint64_t mask)
{
    if (::fanotify_mark(group_, FAN_MARK_ADD | kFolderMarkFlags, mask, AT_FDCWD, folder.c_str()) == 0)
        return true;
    // A folder removed before it could be watched has nothing left to tell.
    if (errno != ENOENT && errno != ENOTDIR && !refusalLogged_) {
        spdlog::warn("The change journal misses changes: the kernel refused to watch {} ({})", folder,
                     std::strerror(errno));
        refusalLogged_ = true;
    }
    return false;
}

void JournalRecorder::unwatchTree(const std::string& folder, int depth)
{
    if (::fanotify_mark(group_, FAN_MARK_REMOVE | kFolderMarkFlags, kFolderMask, AT_FDCWD, folder.c_str()) != 0 ||
        depth >= kMaxDepth)
        return;
    for (const FolderEntry& entry : entriesOf(folder)) {
        if (entry.type == DT_DIR)
            unwatchTree(folder + "/" + entry.name, depth + 1);
    }
}

void JournalRecorder::run()
{
    try {
        loop();
    } catch (const std::exception& error) {
        spdlog::error("The journal recorder stopped: {}", error.what());
    }
    // Nothing is recorded any more: the stand-in stops waiting for this recorder.
    ::close(lock_);
    lock_ = -1;
}

void JournalRecorder::loop()
{
    auto lastCommit = std::chrono::steady_clock::now();
    bool gathered = false;
    for (;;) {
        pollfd fds[2] = {{group_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
        // After a read that found events, the next read looks again at once.
        const int wait = gathered ? 0 : journaler_->hasWork() ? millisecondsUntil(lastCommit + kCommitGap) : -1;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
            spdlog::error("The journal recorder stopped: its events cannot be awaited ({})", std::strerror(errno));
            return;
        }
        const bool stopping = (fds[1].revents & POLLIN) != 0;
        gathered = readEvents();
        if (!gathered)
            journaler_->caughtUp();
        // What is queued when asked to stop is journaled; other programs' events that keep
        // coming on the file system do not hold the stop up.
        const auto drainEnd = std::chrono::steady_clock::now() + kStopDrain;
        while (stopping && std::chrono::steady_clock::now() < drainEnd && readEvents()) {
        }
        if (stopping)
            journaler_->caughtUp(); // no event read after this one: what walks found gets its close
        // A machine that was removed is not made again by a late write of its journals.
        if (::access(machineRoot_.c_str(), F_OK) != 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        // A program waits for the flush: the next one may follow at once, so no pause after it.
        const bool asked = journaler_->flushAsked();
        if (journaler_->hasWork() && (stopping || asked || now - lastCommit >= kCommitGap)) {
            journaler_->commit();
            lastCommit = now;
        }
        if (stopping)
            return;
        if (gathered && !asked)
            std::this_thread::sleep_for(kGatherPause);
    }
}

bool JournalRecorder::readEvents()
{
    const ssize_t got = ::read(group_, buffer_.data(), buffer_.size() * sizeof(unsigned long long));
    if (got <= 0)
        return false;
    const auto events = parseRecorderEvents(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(got),
                                            [this](std::uint64_t fsid, const file_handle& handle) {
                                                return inodeOfHandle(fsid, handle);
                                            });
    for (const auto& event : events)
        journaler_->handle(event);
    return true;
}

int JournalRecorder::openHandle(std::uint64_t fsid, const file_handle& handle) const
{
    for (const auto& [known, mountFd] : fileSystems_) {
        if (known == fsid && mountFd >= 0)
            return ::open_by_handle_at(mountFd, const_cast<file_handle*>(&handle), O_PATH | O_CLOEXEC);
    }
    return -1;
}

std::uint64_t JournalRecorder::inodeOfHandle(std::uint64_t fsid, const file_handle& handle) const
{
    if (const std::uint64_t ino = inodeOfPlainHandle(handle))
        return ino;
    const int fd = openHandle(fsid, handle);
    struct stat st {};
    const bool found = fd >= 0 && ::fstat(fd, &st) == 0;
    if (fd >= 0)
        ::close(fd);
    return found ? st.st_ino : 0;
}

std::string JournalRecorder::pathOfHandle(std::uint64_t fsid, const file_handle& handle) const
{
    const int fd = openHandle(fsid, handle);
    if (fd < 0)
        return {};
    const std::string path = currentPathOf(fd);
    ::close(fd);
    return path;
}

} // namespace standin
