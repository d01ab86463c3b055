// Serves the application pipe: connects one client at a time and hands each of its lines to
// the signal station.
#pragma once

#include "platform/win32.h"

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

class PipeMessenger;

class NamedPipeThread : public ThreadInstance, public SingletonInstance<NamedPipeThread> {
protected:
    void run() override;

private:
    bool serveClient(PipeMessenger& messenger, HANDLE pipe);
    friend class SingletonInstance<NamedPipeThread>;
    NamedPipeThread();
};
