// Serves the application pipe: connects one client at a time and hands each of its lines to
// the signal station.
#pragma once

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class NamedPipeThread : public ThreadInstance, public SingletonInstance<NamedPipeThread> {
protected:
    void run() override;

private:
    friend class SingletonInstance<NamedPipeThread>;
    NamedPipeThread();
};
