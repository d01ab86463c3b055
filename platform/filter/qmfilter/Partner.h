// The filter runs as a pair of processes that hold the same descriptors: the worker
// (FilterService), which does the filter's work, and the keeper, which only holds them. The
// kernel keeps a fanotify group, its marks and its held accesses for as long as any process
// holds a descriptor of it, so a killed worker loses nothing: the keeper starts a new worker at
// once with the same group, and a killed keeper is started again by the worker. The change
// journal recorder's group is held the same way, so changes made in between are queued, not
// lost. The machine root's filter lock is one open file shared by both: the filter runs (for the
// stand-in) while either lives.
//
// Only an orderly end (no sync root left, the machine root removed, SIGTERM to either) ends both:
// the one that ends tells the other over their link.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace standin {

// What the pair holds in common (-1 for what it does not hold).
struct HeldDescriptors {
    int lock = -1;      // the machine root's filter lock
    int group = -1;     // the pre-content group
    int recorder = -1;  // the change journal recorder's group
};

// The other process of the pair, seen from one of them.
class Partner {
public:
    Partner() = default;
    ~Partner();
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    // Starts the other process as role ("worker" or "keeper") with the held descriptors;
    // false (one log line) when it could not be started.
    bool start(const char* role, const HeldDescriptors& held, const std::string& machineRoot);
    // Takes the partner that started this process: its pid and this end of the link.
    void adopt(pid_t pid, int link);

    pid_t pid() const { return pid_; }
    // Readable when the partner said something or its end of the link closed.
    int link() const { return link_; }
    // Readable once the partner's process has ended (-1 when it could not be watched).
    int endedDescriptor() const { return pidfd_; }

    // What a readable link brought: the partner said the filter ends, or its end closed (it died).
    enum class Heard { Nothing, End, Gone };
    Heard hear();
    // Tells the partner that the filter ends (it ends too).
    void tellEnd();
    // Waits (bounded) until the partner's process is gone: its descriptors, locks included, are
    // then closed.
    void awaitGone(std::chrono::milliseconds limit);

private:
    void release();

    pid_t pid_ = 0;
    int link_ = -1;
    int pidfd_ = -1;
};

// Whether the machine root still names the filter lock the pair holds: false once the machine
// root (or its filter folder) was removed, even when a late write made the folder again.
bool lockStillNamed(const HeldDescriptors& held, const std::string& lockPath);

// The descriptors and partner given to a process started by Partner::start (argv after the
// machine root: role, partner pid, link, lock, group, recorder); false when they do not parse.
bool parsePartnerArguments(int argc, char** argv, pid_t& partner, int& link, HeldDescriptors& held);

// The keeper's life: holds the descriptors and starts a new worker each time one ends, until
// told the filter ends, the machine root is removed, or SIGTERM. The exit code of the program.
int runKeeper(const std::string& machineRoot, const HeldDescriptors& held, pid_t worker, int link);

} // namespace standin
