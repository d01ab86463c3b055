#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "Corvane/src/workers/WebSocketThread.h"
#include "tests/support/TestMachine.h"

// The bodies reach the machine (database, folders): each test has its own.
using WorkerThreads = qmtest::MachineTest;

TEST_F(WorkerThreads, StoppingWorkersThatNeverRanIsHarmlessAndSetsTheirFlags)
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

namespace {

// A log sink that records the lines and, given a line to hold, holds the thread which logs it
// until it is opened.
class GateSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit GateSink(std::string heldLine = {}) : heldLine_(std::move(heldLine)) {}

    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
    }
    // Waits until a line has been logged (the worker's last line, after which it touches
    // nothing of the test), whatever other threads log after it.
    bool waitUntilLogged(const std::string& line)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override
    {
        const std::string text(message.payload.data(), message.payload.size());
        std::unique_lock<std::mutex> lock(mutex_);
        lines_.push_back(text);
        changed_.notify_all();
        if (heldLine_.empty() || text != heldLine_)
            return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
    }
    void flush_() override {}

private:
    const std::string heldLine_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool held_ = false;
    bool open_ = false;
};

// Holds the worker that shows its first sync state (on entering its body) until it is opened: a
// way to keep a worker's body inside run() for as long as a test needs.
class StateGate {
public:
    StateGate()
    {
        connection_ = QObject::connect(
            qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
            qm::SignalStation::getInstance(), [this](enumSyncStateType, QString) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (held_)
                    return;
                held_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
            },
            Qt::DirectConnection);
    }
    ~StateGate()
    {
        open();
        QObject::disconnect(connection_);
    }
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    QMetaObject::Connection connection_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool open_ = false;
};

} // namespace

// The stops of these two workers return only after their body has returned: a stop that comes
// while the body is inside waits for it.
TEST_F(WorkerThreads, WaitingStopsWaitForARunningBody)
{
    struct Case {
        const char* name;
        std::function<ThreadInstance*()> instance;
    };
    const Case cases[] = {
        {"Offline sync", [] { return OfflineSyncThread::getInstance(); }},
        {"Init sync file", [] { return InitSyncFileThread::getInstance(); }},
    };
    const auto previous = spdlog::default_logger();
    // A detached worker thread may still be inside its last log call when the test moves on:
    // the loggers of this test live until the program ends.
    static auto* kept = new std::vector<std::shared_ptr<spdlog::logger>>;
    for (const auto& c : cases) {
        auto sink = std::make_shared<GateSink>();
        kept->push_back(std::make_shared<spdlog::logger>("gate", sink));
        spdlog::set_default_logger(kept->back());
        StateGate gate;
        ThreadInstance* worker = c.instance();
        worker->start(false);
        ASSERT_TRUE(gate.waitUntilHeld()) << c.name;

        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            worker->stop();
            stopped = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(stopped.load()) << c.name << ": the stop returned while the body was still inside";
        gate.open();
        stopper.join();
        EXPECT_TRUE(stopped.load()) << c.name;
        EXPECT_TRUE(sink->waitUntilLogged(std::string("[Thread] ------------") + c.name + " thread quit."))
            << c.name;
    }
    spdlog::set_default_logger(previous);
    offlineSyncQuit = false;
    cancelFetchPlaceholders = false;
    cancelUnsyncedScan = false;
}
