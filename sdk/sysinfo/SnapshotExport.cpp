// getSystemPerfSnapshot: the machine's memory and processor load as JSON text.
#include <cstring>
#include <exception>
#include <string>

#include <spdlog/spdlog.h>

#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"
#include "sdk/sysinfo/PerfSnapshot.h"

// A failed snapshot and any std::exception both give an empty strdup copy instead of null; every
// result comes from strdup, so it is released with free.
const char* getSystemPerfSnapshot(unsigned int intervalMs)
{
    try {
        qm::sdk::logEntry("getSystemPerfSnapshot");
        qm::sdk::SystemPerfSnapshot snapshot;
        // The sample spans the interval that snapshotInterval derives from intervalMs, timed on
        // the system wait clock.
        if (!qm::sdk::takeSystemPerfSnapshot(snapshot, qm::sdk::snapshotInterval(intervalMs), qm::systemWaitClock()))
            return ::strdup("");
        const std::string text = qm::sdk::systemPerfSnapshotToJson(snapshot);
        spdlog::info("getSystemPerfSnapshot: {}", text);
        return ::strdup(text.c_str());
    } catch (const std::exception& e) {
        spdlog::error("getSystemPerfSnapshot failed: {}", e.what());
        return ::strdup("");
    }
}
