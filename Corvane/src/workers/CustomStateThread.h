// Applies the queued Explorer states of items that failed to synchronise.
#pragma once

#include <map>
#include <string>

#include "Corvane/src/model/CustomState.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class CustomStateThread : public ThreadInstance, public SingletonInstance<CustomStateThread> {
public:
    // Queues the state for the path (UTF-8), replacing one still pending for it, and wakes the
    // thread. Callable from any thread.
    void setState(const std::string& path, const CustomState& state);
    // The base stop; the states still pending are dropped, whether or not the thread runs.
    void stop() override;

protected:
    void run() override;

private:
    friend class SingletonInstance<CustomStateThread>;
    CustomStateThread();

    // Waits for the next pending state (smallest path first); false on a stop.
    bool takeNextState(std::string& path, CustomState& state);

    // Pending state per path, ordered by the path's bytes; guarded by mutex.
    std::map<std::string, CustomState> pendingStates;
};
