#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"

TEST(WorkerThreads, StoppingWorkersThatNeverRanIsHarmlessAndSetsTheirFlags)
{
    struct Case {
        const char* what;
        std::function<ThreadInstance*()> instance;
        std::function<bool()> flagsAsStopLeavesThem;
    };
    const Case cases[] = {
        {"pipe", [] { return NamedPipeThread::getInstance(); }, [] { return true; }},
        {"sync", [] { return SyncTaskThread::getInstance(); }, [] { return !uploadInProgress.load(); }},
        {"custom state", [] { return CustomStateThread::getInstance(); }, [] { return true; }},
        {"change handler", [] { return SyncFileChangeHandlerThread::getInstance(); }, [] { return true; }},
        {"monitor", [] { return MonitorThread::getInstance(); }, [] { return true; }},
        {"websocket", [] { return WebSocketThread::getInstance(); }, [] { return true; }},
        {"offline sync", [] { return OfflineSyncThread::getInstance(); },
         [] { return offlineSyncQuit.load() && cancelFetchPlaceholders.load() && !cancelUnsyncedScan.load(); }},
        {"init sync file", [] { return InitSyncFileThread::getInstance(); },
         [] { return cancelFetchPlaceholders.load() && cancelUnsyncedScan.load() && !offlineSyncQuit.load(); }},
    };
    for (const auto& c : cases) {
        uploadInProgress = true;
        offlineSyncQuit = false;
        cancelFetchPlaceholders = false;
        cancelUnsyncedScan = false;
        ThreadInstance* worker = c.instance();
        ASSERT_NE(worker, nullptr) << c.what;
        EXPECT_EQ(c.instance(), worker) << c.what;
        const auto before = std::chrono::steady_clock::now();
        worker->stop();  // nothing runs, so even the stops that wait for their run return at once
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << c.what;
        EXPECT_TRUE(worker->isStopped()) << c.what;
        EXPECT_TRUE(worker->isPaused()) << c.what;
        EXPECT_TRUE(c.flagsAsStopLeavesThem()) << c.what;
    }
    offlineSyncQuit = false;
    cancelFetchPlaceholders = false;
    cancelUnsyncedScan = false;
    uploadInProgress = false;
}
