// Runs the directory monitor over the watched sync folders.
#pragma once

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
};
