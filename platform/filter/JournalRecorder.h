// The machine's change journal recorder: follows every program's changes under the drives of
// the machine root through the kernel's file-system notices and appends to each drive's journal
// the records the file system would have written (ChangeJournaler.h), whether or not the sync
// program runs.
//
// One notification group reports identities and names (no descriptors) with an unlimited queue
// and holds a mark on each folder of the drives (the folders made or moved in are marked as they
// come, what a new folder already holds by then is journaled from a walk of it), so it sees
// every program's changes there while programs elsewhere pay nothing for it. Each placeholder
// file is marked itself too, so a write through a name of it anywhere on its file system is
// heard (ChangeJournaler.h). A drive whose folder holds the machine root
// (the host's "/" as Z:) is not recorded: it is not one of the machine's own drives, and its
// journal would record the recorder's own writes. While it runs, the recorder holds the lock
// that tells the stand-in a recorder runs, and answers flush requests (RecorderPresence.h).
//
// Needs CAP_SYS_ADMIN and a kernel that reports renames with both places (5.17 or later) on
// file systems that give file handles (ext4). Events that are lost all the same (the kernel's
// queue overflowed) give every recorded journal a new id, which tells readers records may be
// missing, and the drives are walked again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct file_handle;

namespace standin {

class ChangeJournaler;

class JournalRecorder {
public:
    JournalRecorder();
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    // Starts recording the machine's drives on a thread of its own; false (one log line saying
    // why) when the kernel or rights do not allow it, or another recorder runs for the machine.
    // keptGroup: the group of an earlier recorder of the machine, kept open by another process,
    // with its marks and the events queued since (-1: a new group).
    bool start(int keptGroup = -1);
    // The notification group (-1 when not started), for another process to keep.
    int group() const { return group_; }
    // Journals what is still queued, then ends the thread. Safe to call when not started.
    void stop();

private:
    // Keeps a descriptor on each file system of the folders (handles are opened through it).
    bool openFileSystems(const std::vector<std::string>& folders);
    // Watches one folder (not what lies below it); false when the kernel refused.
    bool watch(const std::string& folder, std::uint64_t mask);
    // Stops watching the folder and every folder below it (moved out of the drives).
    void unwatchTree(const std::string& folder, int depth);
    void run();
    void loop();
    void release();
    bool readEvents();
    std::uint64_t inodeOfHandle(std::uint64_t fsid, const ::file_handle& handle) const;
    std::string pathOfHandle(std::uint64_t fsid, const ::file_handle& handle) const;
    // A descriptor of the item a handle names (O_PATH), -1 when it is gone or its file system unknown.
    int openHandle(std::uint64_t fsid, const ::file_handle& handle) const;

    std::string machineRoot_; // journals go nowhere once it is removed
    int group_ = -1;
    bool keptGroup_ = false;  // its marks are there already
    int stopEvent_ = -1;
    int lock_ = -1;
    std::unique_ptr<ChangeJournaler> journaler_;
    std::vector<std::pair<std::uint64_t, int>> fileSystems_; // fsid -> a descriptor on it
    bool refusalLogged_ = false;
    std::vector<unsigned long long> buffer_;
    std::thread thread_;
};

} // namespace standin
