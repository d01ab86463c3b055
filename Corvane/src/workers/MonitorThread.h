// Runs the directory monitor over the watched sync folders. Its stop returns once the loop has
// ended.
#pragma once

#include <mutex>

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class MonitorThread : public ThreadInstance, public SingletonInstance<MonitorThread> {
public:
    void stop() override;

protected:
    void run() override;

private:
    friend class SingletonInstance<MonitorThread>;
    MonitorThread();

    // Keeps stop from closing a monitor that the ending run is destroying.
    std::mutex monitorMutex;
};
