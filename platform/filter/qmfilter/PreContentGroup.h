// The filter's fanotify group of class pre-content: marks on single dehydrated placeholders
// (FAN_PRE_ACCESS | FAN_OPEN_PERM), the permission events they raise, and the answers.
//
// What the kernel does around it: a mark only catches opens made after it (so the stand-in
// marks a placeholder before it has a name); an access waits until the group answers, for as
// long as it takes; an mmap raises one event for the whole mapping and its page faults none, so
// the whole range is filled before the answer; when the group goes away (the process killed),
// every waiting access is let through and reads what is on disk: the zeros of a dehydrated
// placeholder. The marks go with the group, so a new filter marks again; the group lives while
// either process of the filter pair holds it (Partner.h).
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace standin {

struct AccessEvent {
    int fd = -1;           // the file, opened by the kernel for the filter (its use raises no event)
    pid_t pid = 0;         // the process that asked
    int pidfd = -1;        // readable once that process has ended (-1 when none came)
    std::uint64_t mask = 0;
    std::uint64_t offset = 0;  // the range of a FAN_PRE_ACCESS event, page-aligned
    std::uint64_t count = 0;
};

class PreContentGroup {
public:
    PreContentGroup() = default;
    ~PreContentGroup();
    PreContentGroup(const PreContentGroup&) = delete;
    PreContentGroup& operator=(const PreContentGroup&) = delete;

    // Opens the group and checks that a pre-content mark is allowed on the folder; on failure
    // reason says why (rights, kernel, file system).
    bool open(const std::string& probeFolder, std::string& reason);
    // Takes a group opened by an earlier process of the filter pair (its marks and held
    // accesses with it).
    void adopt(int fd) { group_ = fd; }
    int descriptor() const { return group_; }
    // Denies with EIO every access an ended holder of the group had read and not answered. An
    // answer names the event by the descriptor number it had in the reader's process, unknown
    // here, so every number below descriptorLimit is tried; done before this process reads
    // any event (its own events' numbers would then collide).
    int denyOrphans(int descriptorLimit);
    // Gives the group a descriptor above every other the process holds. When the process ends
    // (killed too), the kernel closes its files highest first, and this group must go first:
    // its closing lets the held readers through, and the closing of the recorder's group waits
    // until no reader is held.
    void moveToTop();

    bool mark(int fd);
    bool markPath(const std::string& linuxPath, int& err);
    bool unmark(int fd);

    // The events waiting now (none when the queue is empty).
    std::vector<AccessEvent> readEvents();
    // Answers and closes the event's descriptors; err 0 allows, else denies with that errno.
    void answer(AccessEvent& event, int err);

    static std::string refusalReason(int err, const std::string& folder);

private:
    int group_ = -1;
};

} // namespace standin
