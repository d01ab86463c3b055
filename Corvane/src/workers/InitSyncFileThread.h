// The one-pass initial sync of a sync root that is new to this machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"
#include "Corvane/src/workers/RootsPreparation.h"

class InitSyncFileThread : public ThreadInstance, public SingletonInstance<InitSyncFileThread> {
public:
    // Cancels the scans and returns only when run has returned.
    void stop() override;

    // Set before the thread is started.
    void setRootPath(const std::string& path);
    void setRoots(std::map<std::int64_t, std::string> folders);
    // Run at the start of each try of the pass, before anything else of it (instead of fixed roots).
    void setPreparation(qm::RootsPreparation prepare);

protected:
    void run() override;

private:
    friend class SingletonInstance<InitSyncFileThread>;
    InitSyncFileThread();

    std::string rootPath;                       // stored, not read by run
    std::map<std::int64_t, std::string> roots;  // cloud folder id -> local sync folder, UTF-8
    qm::RootsPreparation preparation = [](std::map<std::int64_t, std::string>&) { return true; };
};
