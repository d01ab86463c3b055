#include "platform/journal/RecorderPresence.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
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

std::string newFlushFile()
{
    static std::atomic<unsigned long> counter{0};
    return recorderFlushFolder() + "/" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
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

std::string recorderStampPath()
{
    makeMachineFolders("journal", 0700);
    return machineFile("journal/recorder.seen");
}

bool waitUntilRecorderHeard(const timespec& changed)
{
    struct stat stamp {};
    if (::stat(machineFile("journal/recorder.seen").c_str(), &stamp) != 0)
        return false;
    const timespec& seen = stamp.st_mtim;
    if (seen.tv_sec > changed.tv_sec || (seen.tv_sec == changed.tv_sec && seen.tv_nsec > changed.tv_nsec))
        return false;
    if (!recorderRuns())
        return false;
    waitForRecorder();
    return true;
}

bool waitForRecorder()
{
    if (!recorderRuns())
        return true;
    const std::string marker = newFlushFile();
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        spdlog::warn("The journal recorder cannot be asked to catch up: {} cannot be created (errno {})", marker, errno);
        return false;
    }
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRecorderWaitMs);
    for (int round = 1; ::access(marker.c_str(), F_OK) == 0; ++round) {
        const bool late = std::chrono::steady_clock::now() > deadline;
        if (late || (round % 100 == 0 && !recorderRuns())) {
            ::unlink(marker.c_str());
            spdlog::warn("The journal recorder did not catch up with the changes before {} ({})", marker,
                         late ? "time-out" : "it stopped");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace standin
