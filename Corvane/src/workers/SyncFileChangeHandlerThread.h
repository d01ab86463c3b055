// Runs the event loop of the local change handler for the life of the process.
#pragma once

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class SyncFileChangeHandlerThread : public ThreadInstance, public SingletonInstance<SyncFileChangeHandlerThread> {
protected:
    void run() override;

private:
    friend class SingletonInstance<SyncFileChangeHandlerThread>;
    SyncFileChangeHandlerThread();
};
