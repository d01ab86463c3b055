// Process-wide flags of the sync engine. All start false.
#pragma once

#include <atomic>

// Set while the main sync root is registered and connected and the workers run; placeholder
// operations do nothing while it is clear.
extern std::atomic<bool> providerRunning;
// Set while an upload request is under way; cleared by its reply when the task queue is empty
// and by the stop of the sync task thread.
extern std::atomic<bool> uploadInProgress;
// Cancel flags of the scanning workers, tested between items. Each scan clears its own flag
// when it starts; the stop operations of the reconciliation threads set them.
extern std::atomic<bool> cancelFetchPlaceholders;
extern std::atomic<bool> cancelUnsyncedScan;
// Set by the offline sync thread's stop and never cleared: the offline reconciliation runs at
// most once per process.
extern std::atomic<bool> offlineSyncQuit;
