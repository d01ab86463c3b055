// Applies the queued Explorer states of items that failed to synchronise.
#pragma once

#include <map>
#include <string>

#include "Corvane/src/model/CustomState.h"
#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class CustomStateThread : public ThreadInstance, public SingletonInstance<CustomStateThread> {
protected:
    void run() override;

private:
    friend class SingletonInstance<CustomStateThread>;
    CustomStateThread();

    // Pending state per path, ordered by the path's bytes; guarded by mutex.
    std::map<std::string, CustomState> pendingStates;
};
