/*
 * Answers memory, processor and CPU-time queries from /proc/meminfo, sysconf and /proc/stat.
 * procFile prefers the machine root's copy of a proc file. failing lets the "systemLoadFails" fact
 * force a named call to fail. memoryInfo parses meminfo into a map of byte counts, which
 * GlobalMemoryStatusEx turns into its fields. GetSystemTimes reads the first line of stat and
 * scales clock ticks into FILETIME units.
 */
#include "platform/system/SystemLoad.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"
#include "platform/machine/MachineRoot.h"

namespace {

bool failing(const char* call)
{
    // True only when the fact is an array holding the call's exact name as a string. Any other
    // shape, or non-string entries, never forces a failure.
    const nlohmann::json fails = standin::machineFact("systemLoadFails");
    if (!fails.is_array())
        return false;
    for (const auto& entry : fails)
        if (entry.is_string() && entry.get<std::string>() == call)
            return true;
    return false;
}

// The machine root's copy when there is one, else the host's file.
std::ifstream procFile(const char* name)
{
    // The copy wins whenever it opens. Otherwise the host's /proc file is used.
    std::ifstream fixture(standin::machineFile(std::string("proc/") + name));
    if (fixture)
        return fixture;
    return std::ifstream(std::string("/proc/") + name);
}

// "Name:  value kB" lines, in bytes.
std::map<std::string, DWORDLONG> memoryInfo()
{
    // Keys are the text before the colon: "MemTotal:  16384 kB" stores MemTotal = 16777216.
    std::map<std::string, DWORDLONG> values;
    std::ifstream in = procFile("meminfo");
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        unsigned long long value = 0;
        std::string unit;
        // Lines whose value isn't a number are skipped. A line with no unit leaves unit empty and
        // its value is stored unscaled.
        if (rest >> value) {
            rest >> unit;
            values[line.substr(0, colon)] = unit == "kB" ? value * 1024 : value;
        }
    }
    return values;
}

void setFileTime(LPFILETIME time, unsigned long long hundredNs)
{
    // A null target is skipped, so callers may ask for any subset of the times.
    if (time == nullptr)
        return;
    time->dwLowDateTime = static_cast<DWORD>(hundredNs & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(hundredNs >> 32);
}

} // namespace

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status)
{
    // dwLength is checked before any file is read.
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto values = memoryInfo();
    // MemTotal and MemAvailable are required. Any other key that is missing reads as 0 through the
    // lambda below.
    if (failing("GlobalMemoryStatusEx") || values.count("MemTotal") == 0 || values.count("MemAvailable") == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const auto value = [&values](const char* name) {
        const auto found = values.find(name);
        return found != values.end() ? found->second : 0;
    };
    // Zeroes everything after dwLength, keeping the caller's dwLength and leaving
    // ullAvailExtendedVirtual at 0.
    std::memset(reinterpret_cast<char*>(status) + sizeof(DWORD), 0, sizeof(MEMORYSTATUSEX) - sizeof(DWORD));
    status->ullTotalPhys = value("MemTotal");
    status->ullAvailPhys = value("MemAvailable");
    // Clamped to 0 when available is not below total. Example: total 8 GiB, available 2 GiB gives
    // used 6 GiB and load lround(75.0) = 75.
    const DWORDLONG used = status->ullAvailPhys < status->ullTotalPhys ? status->ullTotalPhys - status->ullAvailPhys : 0;
    status->dwMemoryLoad = status->ullTotalPhys == 0
                               ? 0
                               : static_cast<DWORD>(std::lround(100.0 * static_cast<double>(used) /
                                                               static_cast<double>(status->ullTotalPhys)));
    status->ullTotalPageFile = value("CommitLimit");
    const DWORDLONG committed = value("Committed_AS");
    // Clamped to 0 when Committed_AS exceeds CommitLimit.
    status->ullAvailPageFile = committed < status->ullTotalPageFile ? status->ullTotalPageFile - committed : 0;
    status->ullTotalVirtual = value("VmallocTotal");
    // Nothing is subtracted, so available virtual memory always equals the total.
    status->ullAvailVirtual = status->ullTotalVirtual;
    return TRUE;
}

void GetSystemInfo(LPSYSTEM_INFO info)
{
    if (info == nullptr)
        return;
    std::memset(info, 0, sizeof(SYSTEM_INFO));
    info->wProcessorArchitecture = 9; // x64
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->dwAllocationGranularity = 65536;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
    // Sets the low n bits: 4 processors give 0xF, and a count of 64 or more gives all bits set.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                   : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
}

BOOL GetSystemTimes(LPFILETIME idleTime, LPFILETIME kernelTime, LPFILETIME userTime)
{
    std::ifstream in = procFile("stat");
    std::string label;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    // Only the aggregate first line is read, in the field order user, nice, system, idle, iowait,
    // irq, softirq. A first token other than "cpu" fails.
    if (failing("GetSystemTimes") || !(in >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq) ||
        label != "cpu") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    // The number of 100-ns units per tick; a non-positive sysconf answer falls back to 100 ticks
    // per second. At 100 ticks/s, unit is 100000, so 500 idle ticks become 50000000 (5 s).
    const unsigned long long unit = 10000000ULL / static_cast<unsigned long long>(perSecond > 0 ? perSecond : 100);
    const unsigned long long allIdle = idle + iowait;
    setFileTime(idleTime, allIdle * unit);
    setFileTime(kernelTime, (system + irq + softirq + allIdle) * unit);
    setFileTime(userTime, (user + nice) * unit);
    return TRUE;
}
