// Base of every long-running worker: a named thread body with stop, pause and running flags.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// How a program runs its workers. The sync program uses the defaults; the transfer worker
// always waits for its thread and keeps its thread procedure silent about exceptions.
struct ThreadOptions {
    bool alwaysJoin = false;    // start waits for the thread to end, whatever the caller asks
    bool logExceptions = true;  // an exception that leaves run is logged
};

class ThreadInstance {
public:
    explicit ThreadInstance(std::string threadName, ThreadOptions threadOptions = {});
    ThreadInstance(const ThreadInstance&) = delete;
    ThreadInstance& operator=(const ThreadInstance&) = delete;

    // Clears the stop and pause requests and runs run() on a new thread, joined when join is
    // set, else detached. While a previous run is still inside, no second thread is made: that
    // run continues, and if it was already leaving for a stop, it is run once more.
    void start(bool join);
    // Asks run() to stop: sets paused, then stopRequested, then wakes the thread.
    virtual void stop();

    // Notifies the condition under the mutex the run body waits with (its own by default), so
    // a flag set just before is never missed.
    virtual void wake();
    bool isStopped() const { return stopRequested.load(); }
    bool isPaused() const { return paused.load(); }
    void setPaused(bool value);
    // For a run body that must mark itself finished before it returns.
    void setRunning(bool value) { running.store(value); }
    // Polls every 50 ms until the thread procedure has finished; no time-out.
    void waitUntilFinished();

protected:
    ~ThreadInstance() = default;

    // The thread body, called once per start on the new thread.
    virtual void run() = 0;

    std::mutex mutex;
    std::condition_variable condition;
    std::string name;
    std::unique_ptr<std::thread> thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> running{false};

private:
    void threadProc(std::uint64_t generation);
    void runGuarded(const std::string& threadName);
    bool finishPass(std::uint64_t generation);

    const ThreadOptions options;
    // Guarded by mutex: the thread that start made last, and whether it must run again.
    std::uint64_t currentGeneration = 0;
    bool restartRequested = false;
};
