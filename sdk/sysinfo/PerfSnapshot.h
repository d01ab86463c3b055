// One sample of the machine's load: memory figures and the processor's busy share over an
// interval.
#pragma once

#include <cstdint>
#include <string>

#include "CommonPart/system/WaitClock.h"

namespace qm::sdk {

struct SystemPerfSnapshot {
    double cpuUsagePercent = 0;
    std::uint32_t processorCount = 0;
    std::uint32_t memoryLoadPercent = 0;
    std::uint64_t totalPhysMemBytes = 0;
    std::uint64_t availPhysMemBytes = 0;
    std::uint64_t usedPhysMemBytes = 0;
    std::uint64_t totalPageFileBytes = 0;
    std::uint64_t availPageFileBytes = 0;
    std::uint64_t usedPageFileBytes = 0;
};

// The sampling interval of an argument: 500 for 0, at least 100.
unsigned int snapshotInterval(unsigned int argument);
// The memory part, then the processor part (two readings `intervalMs` apart on the clock);
// false, with the error line, when either fails.
bool takeSystemPerfSnapshot(SystemPerfSnapshot& snapshot, unsigned int intervalMs, qm::WaitClock& clock);
// Compact JSON, members in alphabetical order.
std::string systemPerfSnapshotToJson(const SystemPerfSnapshot& snapshot);

} // namespace qm::sdk
