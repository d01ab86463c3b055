/*
 * Takes one sample of machine load: memory and page-file figures from GlobalMemoryStatusEx, the
 * processor count, and the processor's busy share from two GetSystemTimes readings with a sleep on
 * the passed WaitClock between them. takeSystemPerfSnapshot first zeroes the struct and runs the
 * memory part first, so a memory failure skips the sleep. systemPerfSnapshotToJson then writes the
 * fields as compact JSON.
 */
#include "sdk/sysinfo/PerfSnapshot.h"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/system/SystemUtil.h"
#include "platform/win32.h"

namespace qm::sdk {
namespace {

// Floors the result at zero so the unsigned subtraction cannot wrap; for example, total 8 and
// available 9 gives 0.
std::uint64_t flooredDifference(std::uint64_t total, std::uint64_t available)
{
    return available > total ? 0 : total - available;
}

bool FillSystemMemorySnapshot(SystemPerfSnapshot& snapshot)
{
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx requires dwLength to be set before the call.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        spdlog::error("FillSystemMemorySnapshot: GlobalMemoryStatusEx failed, error: {}", lastErrorText(GetLastError()));
        return false;
    }
    snapshot.memoryLoadPercent = status.dwMemoryLoad;
    snapshot.totalPhysMemBytes = status.ullTotalPhys;
    snapshot.availPhysMemBytes = status.ullAvailPhys;
    snapshot.usedPhysMemBytes = flooredDifference(status.ullTotalPhys, status.ullAvailPhys);
    snapshot.totalPageFileBytes = status.ullTotalPageFile;
    snapshot.availPageFileBytes = status.ullAvailPageFile;
    snapshot.usedPageFileBytes = flooredDifference(status.ullTotalPageFile, status.ullAvailPageFile);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    snapshot.processorCount = info.dwNumberOfProcessors;
    return true;
}

struct CpuTimes {
    FILETIME idle{};
    FILETIME kernel{};
    FILETIME user{};
};

bool readTimes(CpuTimes& times, const char* which)
{
    if (GetSystemTimes(&times.idle, &times.kernel, &times.user))
        return true;
    spdlog::error("SampleSystemCpuUsagePercent: GetSystemTimes({}) failed, error: {}", which,
                  lastErrorText(GetLastError()));
    return false;
}

double elapsed(FILETIME before, FILETIME after)
{
    // FILETIME values count 100 ns ticks; the difference is taken in double.
    return static_cast<double>(fileTimeToUint64(after)) - static_cast<double>(fileTimeToUint64(before));
}

bool SampleSystemCpuUsagePercent(double& percent, unsigned int intervalMs, qm::WaitClock& clock)
{
    CpuTimes first;
    CpuTimes second;
    if (!readTimes(first, "first"))
        return false;
    // The wait goes through the passed clock rather than calling Sleep directly.
    clock.sleep(intervalMs);
    if (!readTimes(second, "second"))
        return false;
    const double idle = elapsed(first.idle, second.idle);
    // Kernel time from GetSystemTimes includes idle time, so idle/total is the idle share: idle
    // 300, kernel 400 and user 100 give a total of 500 and 40% busy.
    const double total = elapsed(first.kernel, second.kernel) + elapsed(first.user, second.user);
    // A total of zero or less returns 0 instead of dividing; the clamp keeps rounding within
    // 0..100.
    percent = total <= 0 ? 0 : std::clamp((1.0 - idle / total) * 100.0, 0.0, 100.0);
    return true;
}

} // namespace

unsigned int snapshotInterval(unsigned int argument)
{
    // 0 selects the 500 ms default; other values are raised to at least 100, so 50 becomes 100 and
    // 750 stays 750.
    if (argument == 0)
        return 500;
    return std::max(argument, 100u);
}

bool takeSystemPerfSnapshot(SystemPerfSnapshot& snapshot, unsigned int intervalMs, qm::WaitClock& clock)
{
    // Zeroed so that fields left unset by a failure read as 0.
    snapshot = SystemPerfSnapshot{};
    return FillSystemMemorySnapshot(snapshot) && SampleSystemCpuUsagePercent(snapshot.cpuUsagePercent, intervalMs, clock);
}

std::string systemPerfSnapshotToJson(const SystemPerfSnapshot& snapshot)
{
    // nlohmann::json sorts object keys, so the output is alphabetical whatever order is listed
    // here.
    const nlohmann::json value = {
        {"availPageFileBytes", snapshot.availPageFileBytes}, {"availPhysMemBytes", snapshot.availPhysMemBytes},
        {"cpuUsagePercent", snapshot.cpuUsagePercent},       {"memoryLoadPercent", snapshot.memoryLoadPercent},
        {"processorCount", snapshot.processorCount},         {"totalPageFileBytes", snapshot.totalPageFileBytes},
        {"totalPhysMemBytes", snapshot.totalPhysMemBytes},   {"usedPageFileBytes", snapshot.usedPageFileBytes},
        {"usedPhysMemBytes", snapshot.usedPhysMemBytes},
    };
    return value.dump();
}

} // namespace qm::sdk
