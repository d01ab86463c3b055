// Clients of the application pipe that try to keep it from the others, beside one ordinary
// client that measures how long it waits: a slow one (one line now and then, never finished),
// one that writes requests without end and never reads a reply, and a silent one that connects
// again the moment it is let go. Each runs on its own thread until stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace stationtest {

class PipeCrowd {
public:
    PipeCrowd();
    ~PipeCrowd();
    PipeCrowd(const PipeCrowd&) = delete;
    PipeCrowd& operator=(const PipeCrowd&) = delete;

    void stop();

    // The ordinary client's figures: requests answered, requests that got no answer, and the
    // longest time from the start of a request (opening the pipe) to its answer.
    int served() const { return served_.load(); }
    int unanswered() const { return unanswered_.load(); }
    std::chrono::milliseconds longestWait() const { return std::chrono::milliseconds(longestMs_.load()); }

    // Opens the application pipe as the extensions do: at once, or after waiting for it (at
    // most the limit). INVALID_HANDLE_VALUE when it cannot.
    static HANDLE openWaiting(std::chrono::milliseconds limit);

private:
    void slow();
    void nonReading();
    void silent();
    void ordinary();
    // False once stop() was called; otherwise after the pause.
    bool pause(std::chrono::milliseconds length);

    std::atomic<bool> stopped_{false};
    std::mutex mutex_;
    std::condition_variable stopping_;
    std::atomic<int> served_{0};
    std::atomic<int> unanswered_{0};
    std::atomic<long long> longestMs_{0};
    std::vector<std::thread> threads_;
};

} // namespace stationtest
