#include "Corvane/src/workers/MonitorThread.h"

#include <spdlog/spdlog.h>

MonitorThread::MonitorThread() : ThreadInstance("Monitor") {}

void MonitorThread::stop()
{
    ThreadInstance::stop();
    // Not built yet: DirectoryMonitor::closeAll on the monitor singleton.
}

void MonitorThread::run()
{
    // Not built yet: the directory monitor loop.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
