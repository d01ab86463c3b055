#include "tools/Drovan/TransferManager.h"

#include <chrono>
#include <thread>

namespace {
constexpr std::chrono::milliseconds kIdleStep{200};
} // namespace

// The worker waits for its thread in every start, and its thread procedure keeps quiet about
// exceptions.
TransferManager::TransferManager() : ThreadInstance("Transfer", ThreadOptions{true, false}) {}

void TransferManager::run()
{
    while (!stopRequested.load())
        std::this_thread::sleep_for(kIdleStep);
}
