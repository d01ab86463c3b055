// Calls a callback every interval inside an asio I/O context between start and stop. The next
// tick is armed only after the callback has returned, so ticks never overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

class RepeatingTimer {
public:
    using Callback = std::function<void(const std::error_code&)>;

    RepeatingTimer(asio::io_context& ioContext, std::uint64_t intervalMs);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void setCallback(Callback function);
    // Takes effect at the next scheduling.
    void setInterval(std::uint64_t intervalMs);
    // The timer itself is armed and cancelled only on the I/O context's thread, or before that
    // context runs; only the running flag may be read from elsewhere.
    void start();
    void stop();

private:
    void schedule();
    void onTick();

    asio::steady_timer timer;
    std::uint64_t interval;
    Callback callback;
    std::atomic<bool> running{false};
    // Expires with the object: a tick already queued when the timer is deleted does nothing.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
