#include "Corvane/src/workers/MonitorThread.h"

#include <spdlog/spdlog.h>

#include "Corvane/src/monitor/DirectoryMonitor.h"

MonitorThread::MonitorThread() : ThreadInstance("Monitor") {}

void MonitorThread::stop()
{
    ThreadInstance::stop();
    {
        std::lock_guard<std::mutex> guard(monitorMutex);
        DirectoryMonitor::getInstance()->closeAll();
    }
    // The closed port ends the loop's wait at once; waiting for it keeps a quick restart from
    // adding its folder to the monitor that the ending run is about to destroy.
    waitUntilFinished();
}

void MonitorThread::run()
{
    DirectoryMonitor* monitor = DirectoryMonitor::getInstance();
    while (!isStopped()) {
        spdlog::info("Monitor thread opened.");
        monitor->monitor(*this);
    }
    std::lock_guard<std::mutex> guard(monitorMutex);
    DirectoryMonitor::destroyInstance();
}
