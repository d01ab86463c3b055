// Takes the queued sync tasks one by one and carries them out: uploads through the upload
// service, everything else through the task executor. It waits on its condition with the queue
// mutex, so a push, a pause or a stop always reaches it.
#pragma once

#include <chrono>

#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class SyncTaskThread : public ThreadInstance, public SingletonInstance<SyncTaskThread> {
public:
    // Also ends the local wait of the upload in flight (the one of the upload path).
    void stop() override;
    void wake() override;
    // The wait predicate; the caller holds the queue mutex.
    bool hasWork() const;

    // The first wait after the service held an upload (code 4015); each further one doubles,
    // up to the longest. Tests shorten them.
    static void setHeldDelays(std::chrono::milliseconds first, std::chrono::milliseconds longest);

protected:
    void run() override;

private:
    friend class SingletonInstance<SyncTaskThread>;
    SyncTaskThread();

    // The head task; false when the thread was paused (or stopped) instead, or when the wait
    // ended for a change tried again after a pause.
    bool waitForTask(SyncTask& task);
    void waitWhilePaused();
    void runTask(const SyncTask& task);
    void runUpload(const SyncTask& task);
    void showQueueEmpty();
    // Waits before the held upload is sent again; a push, a pause or a stop ends the wait.
    void holdBack();

    std::chrono::milliseconds nextHeldDelay{0};
};
