/*
 * Defines the engine's process-wide atomic flags, all starting false, so any thread can set or
 * test them without a lock.
 */
#include "Corvane/src/flags/EngineFlags.h"

std::atomic<bool> providerRunning{false};
std::atomic<bool> uploadInProgress{false};
std::atomic<bool> cancelFetchPlaceholders{false};
std::atomic<bool> cancelUnsyncedScan{false};
std::atomic<bool> offlineSyncQuit{false};
