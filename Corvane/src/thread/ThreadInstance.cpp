#include "Corvane/src/thread/ThreadInstance.h"

#include <chrono>
#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

ThreadInstance::ThreadInstance(std::string threadName, ThreadOptions threadOptions)
    : name(std::move(threadName)), options(threadOptions)
{
}

void ThreadInstance::start(bool join)
{
    std::unique_lock<std::mutex> lock(mutex);
    const bool wasStopping = stopRequested.exchange(false);
    paused.store(false);
    if (running.load()) {
        // The previous run is still inside and simply continues. It may already have seen the
        // stop and be on its way out; then it is run once more when it returns, so a start
        // right after a stop always leaves the worker running.
        if (wasStopping)
            restartRequested = true;
        return;
    }
    thread.reset();
    restartRequested = false;
    const std::uint64_t generation = ++currentGeneration;
    // Set before the thread exists, so the thread's own clearing always comes later.
    running.store(true);
    std::thread worker;
    try {
        worker = std::thread(&ThreadInstance::threadProc, this, generation);
    } catch (const std::exception& e) {
        running.store(false);
        spdlog::error("[Thread] {} thread could not be started: {}", name, e.what());
        return;
    }
    if (join || options.alwaysJoin) {
        lock.unlock();
        worker.join();
        return;
    }
    worker.detach();
    thread = std::make_unique<std::thread>(std::move(worker));
}

void ThreadInstance::stop()
{
    paused.store(true);
    stopRequested.store(true);
    wake();
}

void ThreadInstance::wake()
{
    std::lock_guard<std::mutex> lock(mutex);
    condition.notify_all();
}

void ThreadInstance::setPaused(bool value)
{
    paused.store(value);
    wake();
}

void ThreadInstance::waitUntilFinished()
{
    while (running.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

void ThreadInstance::threadProc(std::uint64_t generation)
{
    // Once running is cleared the object may be started again (or, in tests, destroyed), so
    // the last log line uses a copy of the name.
    const std::string threadName = name;
    bool again = true;
    while (again) {
        spdlog::info("[Thread] {} thread running.------------", threadName);
        runGuarded(threadName);
        again = finishPass(generation);
        spdlog::info("[Thread] ------------{} thread quit.", threadName);
    }
}

void ThreadInstance::runGuarded(const std::string& threadName)
{
    try {
        run();
    } catch (const std::exception& e) {
        if (options.logExceptions)
            spdlog::error("[Thread] {},{} ", threadName, e.what());
    } catch (...) {
        if (options.logExceptions)
            spdlog::error("[Thread] {},{} ", threadName, "unknown exception");
    }
}

bool ThreadInstance::finishPass(std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A run body that cleared running itself may already have been followed by a new thread,
    // which now owns the flags.
    if (generation != currentGeneration)
        return false;
    if (restartRequested && !stopRequested.load()) {
        restartRequested = false;
        return true;
    }
    restartRequested = false;
    running.store(false);
    return false;
}
