#include "platform/cloudfiles/TransferMark.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace standin {
namespace {

// The start time of a running process from /proc/<pid>/stat (field 22); 0 when the process is
// gone or has ended and waits to be reaped.
unsigned long long startTimeOf(long long pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return 0;
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X")
        return 0;
    // Fields 4 to 21 lie between the state and the start time.
    std::string skipped;
    for (int field = 4; field <= 21; ++field)
        fields >> skipped;
    unsigned long long started = 0;
    return fields >> started ? started : 0;
}

// The start time of this process, read once per process (a child made by fork reads its own).
unsigned long long ownStartTime(long long pid)
{
    // Every thread that reads it reads the same value; the time is stored before the pid.
    static std::atomic<unsigned long long> started{0};
    static std::atomic<long long> readFor{0};
    if (readFor.load(std::memory_order_acquire) == pid)
        return started.load(std::memory_order_relaxed);
    const unsigned long long now = startTimeOf(pid);
    if (now != 0) {
        started.store(now, std::memory_order_relaxed);
        readFor.store(pid, std::memory_order_release);
    }
    return now;
}

} // namespace

TransferMark markOfThisProcess(const timespec& writeTime)
{
    TransferMark mark;
    mark.pid = static_cast<long long>(::getpid());
    mark.started = ownStartTime(mark.pid);
    mark.writeTime = writeTime;
    return mark;
}

bool markHolderRuns(const TransferMark& mark)
{
    if (!mark.present())
        return false;
    const unsigned long long started = startTimeOf(mark.pid);
    return started != 0 && started == mark.started;
}

} // namespace standin
