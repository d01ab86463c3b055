/*
 * Tells whether the journal recorder runs by whether its holder lock is held, and waits for the
 * recorder through a handshake. waitForRecorder creates a uniquely named file in the flush folder,
 * then looks until the recorder removes it. It gives up at a deadline, or when the recorder is
 * seen to have stopped. Deletions in the folder are watched with inotify so a waiter wakes at
 * once, with short sleeps when no watch can be set.
 */
#include "platform/journal/RecorderPresence.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/machine/HolderLock.h"
#include "platform/machine/MachineRoot.h"

namespace standin {
namespace {

std::string lockPath()
{
    makeMachineFolders("journal", 0700);
    return machineFile("journal/recorder.lock");
}

// The longest a waiter sleeps between two looks at its flush file: a removal wakes it at once.
constexpr int kRemovalLookMs = 10;

std::string newFlushFile()
{
    // The process id and a per-process counter keep the flush files of concurrent waiters apart.
    static std::atomic<unsigned long> counter{0};
    return recorderFlushFolder() + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Waits a moment for a removal in the flush folder (or just a moment).
void awaitRemoval(int removals)
{
    if (removals < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    pollfd ready{removals, POLLIN, 0};
    if (::poll(&ready, 1, kRemovalLookMs) > 0) {
        alignas(inotify_event) char events[4096];
        // Any deletion in the folder wakes the waiter, not only its own. The pending events are
        // drained, and the caller then looks at its own marker again.
        while (::read(removals, events, sizeof events) > 0) {
        }
    }
}

} // namespace

bool recorderRuns()
{
    return holderLockHeld(machineFile("journal/recorder.lock"));
}

int takeRecorderLock()
{
    const int fd = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && !takeHolderLock(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string recorderFlushFolder()
{
    const std::string folder = machineFile("journal/flush");
    makeMachineFolders("journal/flush", 0700);
    return folder;
}

bool waitForRecorder()
{
    if (!recorderRuns())
        return true;
    const std::string marker = newFlushFile();
    // Told of the marker's removal as it happens (a look every millisecond when it cannot be).
    int removals = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (removals >= 0 && ::inotify_add_watch(removals, recorderFlushFolder().c_str(), IN_DELETE) < 0) {
        ::close(removals);
        removals = -1;
    }
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::warn("The journal recorder cannot be asked to catch up: {} cannot be created (errno {})", marker, errno);
        ::close(removals);
        return false;
    }
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRecorderWaitMs);
    for (int round = 1; ::access(marker.c_str(), F_OK) == 0; ++round) {
        const bool late = std::chrono::steady_clock::now() > deadline;
        // Every 100th round also checks that the recorder still holds its lock, so a stopped
        // recorder is not waited on until the deadline. In both cases the marker is removed so
        // none is left behind.
        if (late || (round % 100 == 0 && !recorderRuns())) {
            ::unlink(marker.c_str());
            spdlog::warn("The journal recorder did not catch up with the changes before {} ({})", marker,
                         late ? "time-out" : "it stopped");
            ::close(removals);
            return false;
        }
        awaitRemoval(removals);
    }
    ::close(removals);
    return true;
}

} // namespace standin
