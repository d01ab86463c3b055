// The processes of the machine as the stand-in sees them: read from /proc.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

namespace standin {

struct ProcessRecord {
    DWORD id = 0;
    DWORD parentId = 0;
    // Base name of the process's program file ("explorer.exe"); for a process whose program
    // cannot be read, the base name of its first argument, else its kernel name.
    std::string exeName;
};

// Every process of this emulated machine, in ascending id: the calling process and those started
// with the same machine root (QM_MACHINE_ROOT, or none for the default machine). A process in the
// middle of laying out its new program is waited for until its environment tells (a bounded
// while). A process whose environment cannot be read (another user's, one ended) belongs to the
// machine of the nearest ancestor that tells; when none does, it is listed.
std::vector<ProcessRecord> listProcesses();

// One process; false when it does not exist (any more).
bool readProcessRecord(DWORD id, ProcessRecord& record);

// The effective user id of a process; false when it cannot be read.
bool processUserId(DWORD id, unsigned& uid);

} // namespace standin
