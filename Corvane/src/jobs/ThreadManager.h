// Starts the engine's one-off jobs on detached threads: each launcher copies its argument,
// starts the job and returns at once.
#pragma once

#include <QStringList>

#include "Corvane/src/thread/SingletonInstance.h"

class ThreadManager : public SingletonInstance<ThreadManager> {
    friend class SingletonInstance<ThreadManager>;

public:
    // Hydrates and pins the selected items, so they stay available offline.
    void startKeepOffline(const QStringList& paths);
    // Dehydrates and unpins the selected items, so they take no local space.
    void startFreeUpSpace(const QStringList& paths);

private:
    ThreadManager() = default;
};
