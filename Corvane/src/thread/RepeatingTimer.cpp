#include "Corvane/src/thread/RepeatingTimer.h"

#include <chrono>
#include <utility>

RepeatingTimer::RepeatingTimer(asio::io_context& ioContext, std::uint64_t intervalMs)
    : timer(ioContext), interval(intervalMs)
{
}

RepeatingTimer::~RepeatingTimer()
{
    stop();
}

void RepeatingTimer::setCallback(Callback function)
{
    callback = std::move(function);
}

void RepeatingTimer::setInterval(std::uint64_t intervalMs)
{
    interval = intervalMs;
}

void RepeatingTimer::start()
{
    if (running.exchange(true))
        return;
    schedule();
}

void RepeatingTimer::stop()
{
    running.store(false);
    timer.cancel();
}

void RepeatingTimer::schedule()
{
    // Setting the expiry cancels a wait that is still pending, so at most one wait is armed.
    timer.expires_after(std::chrono::milliseconds(interval));
    std::weak_ptr<int> guard = alive;
    timer.async_wait([this, guard](const std::error_code& error) {
        if (error || guard.expired())
            return;
        onTick();
    });
}

void RepeatingTimer::onTick()
{
    if (!running.load())
        return;
    if (callback) {
        const std::weak_ptr<int> guard = alive;
        callback(std::error_code());
        if (guard.expired())  // the callback deleted its own timer
            return;
    }
    schedule();
}
