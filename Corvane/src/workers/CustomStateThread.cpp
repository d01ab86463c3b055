#include "Corvane/src/workers/CustomStateThread.h"

#include <spdlog/spdlog.h>

CustomStateThread::CustomStateThread() : ThreadInstance("Custom state") {}

void CustomStateThread::run()
{
    // Not built yet: the loop that applies the pending states.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
