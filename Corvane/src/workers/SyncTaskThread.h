// Takes the queued sync tasks one by one and carries them out.
#pragma once

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class SyncTaskThread : public ThreadInstance, public SingletonInstance<SyncTaskThread> {
public:
    void stop() override;

protected:
    void run() override;

private:
    friend class SingletonInstance<SyncTaskThread>;
    SyncTaskThread();
};
