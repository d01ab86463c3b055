// Reconciles what changed in the sync folders while the program was not running, then keeps
// the change-journal positions fresh until it is stopped.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>

#include "Corvane/src/thread/RepeatingTimer.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"
#include "Corvane/src/workers/RootsPreparation.h"

class OfflineSyncThread : public ThreadInstance, public SingletonInstance<OfflineSyncThread> {
public:
    // Stops the I/O context and the scan, and returns only when run has returned.
    void stop() override;

    // Set before the thread is started.
    void setRootPath(const std::string& path);
    void setRoots(std::map<std::int64_t, std::string> folders);
    // Run at the start of each try of the pass, before anything else of it (instead of fixed roots).
    void setPreparation(qm::RootsPreparation prepare);

    // Every 10 minutes: the newest journal position of each sync folder is stored.
    void onUsnTimer();

protected:
    void run() override;

private:
    friend class SingletonInstance<OfflineSyncThread>;
    OfflineSyncThread();

    // Restarts the I/O context for this run; false when a stop came first.
    bool restartContext();

    // Restarted when run begins; a stop after that leaves it stopped and ends the loop. The
    // restart and the stop are ordered by the mutex.
    std::mutex contextMutex;
    asio::io_context ioContext;
    std::string rootPath;                       // the folder that holds the sync folders, UTF-8
    std::map<std::int64_t, std::string> roots;  // cloud folder id -> local sync folder, UTF-8
    qm::RootsPreparation preparation = [](std::map<std::int64_t, std::string>&) { return true; };
    RepeatingTimer* usnTimer = nullptr;
};
