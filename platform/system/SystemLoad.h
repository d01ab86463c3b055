// Memory status, processor count and processor times, from /proc/meminfo, sysconf and
// /proc/stat. Copies named "proc/meminfo" and "proc/stat" in the machine root replace the
// host's files (a test may rewrite them between samples). The machine fact "systemLoadFails",
// a list of function names, makes those calls fail (ERROR_NOT_SUPPORTED).
//   memory: total = MemTotal, available = MemAvailable, load = round(used / total x 100),
//           page file = commit limit (CommitLimit), available = CommitLimit - Committed_AS.
//   times:  idle = idle + iowait, kernel = system + irq + softirq + idle (kernel time includes
//           idle time), user = user + nice; clock ticks turned into 100-ns units.
#pragma once

#include "platform/base/WinTypes.h"

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// dwLength must hold the structure's size (else ERROR_INVALID_PARAMETER).
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
void GetSystemInfo(LPSYSTEM_INFO info);
BOOL GetSystemTimes(LPFILETIME idleTime, LPFILETIME kernelTime, LPFILETIME userTime);
