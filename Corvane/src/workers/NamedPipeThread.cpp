#include "Corvane/src/workers/NamedPipeThread.h"

#include <spdlog/spdlog.h>

NamedPipeThread::NamedPipeThread() : ThreadInstance("Pipe") {}

void NamedPipeThread::run()
{
    // Not built yet: the pipe server loop.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
