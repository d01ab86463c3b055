/*
 * Tests of RepeatingTimer driven by an asio io_context. Each test sets a callback, calls start,
 * then lets io.run process the timer's waits and checks how many calls came, when they came, and
 * what stop, a second start, a missing callback, setInterval and deletion do. io.run returns only
 * once the context has no work left, so most tests end by calling stop inside the callback.
 * Intervals are in milliseconds, as the test timings show.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include "Corvane/src/thread/RepeatingTimer.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RepeatingTimer, TicksAtItsIntervalAndArmsTheNextTickOnlyAfterTheCallback)
{
    // Two threads run the context, so overlapping ticks would show as concurrent calls.
    asio::io_context io;
    RepeatingTimer timer(io, 20);
    std::mutex mutex;
    std::vector<Clock::time_point> begins;
    std::vector<Clock::time_point> ends;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    timer.setCallback([&](const std::error_code& error) {
        EXPECT_FALSE(error);
        const int now = ++inside;
        int highest = maxInside.load();
        // Raises maxInside to now unless a higher value is already stored; on failure
        // compare_exchange_weak reloads highest, so the loop ends once highest >= now.
        while (now > highest && !maxInside.compare_exchange_weak(highest, now)) {
        }
        const auto begin = Clock::now();
        // With a 20 ms interval, a wait armed before this call would be due while the call still
        // runs, and the second thread would enter the callback at the same time, pushing maxInside
        // to 2.
        std::this_thread::sleep_for(30ms);  // longer than the interval
        std::lock_guard<std::mutex> lock(mutex);
        begins.push_back(begin);
        ends.push_back(Clock::now());
        --inside;
        // begins.size() is read under the lock, so exactly one call sees 5 and stops the timer.
        if (begins.size() == 5)
            timer.stop();  // the wait armed after this call fires without calling again
    });

    const auto started = Clock::now();
    timer.start();
    std::thread second([&] { io.run(); });
    // The main thread is the second runner; both run calls return once the stopped timer leaves no
    // work.
    io.run();
    second.join();

    ASSERT_EQ(begins.size(), 5u);
    EXPECT_EQ(maxInside.load(), 1);
    // The first tick comes no sooner than about one interval after start.
    EXPECT_GE(begins[0] - started, 19ms);
    for (std::size_t i = 1; i < begins.size(); ++i)
        EXPECT_GE(begins[i] - ends[i - 1], 19ms) << i;
    // The upper bound turns a timer that never stops into a failure rather than a hang.
    EXPECT_LT(Clock::now() - started, 5s);
}

TEST(RepeatingTimer, StopCancelsThePendingWaitPromptly)
{
    asio::io_context io;
    RepeatingTimer timer(io, 60000);
    std::atomic<int> calls{0};
    timer.setCallback([&](const std::error_code&) { ++calls; });
    timer.start();
    std::thread runner([&] { io.run(); });
    const auto stopAsked = Clock::now();
    // stop is posted so that it runs on the context's own thread, while the one-minute wait is
    // pending.
    asio::post(io, [&] { timer.stop(); });
    runner.join();  // the context runs out of work once the wait is cancelled
    EXPECT_LT(Clock::now() - stopAsked, 5s);
    // No calls means the cancelled wait did not invoke the callback.
    EXPECT_EQ(calls.load(), 0);
}

TEST(RepeatingTimer, StartTwiceArmsOneWait)
{
    asio::io_context io;
    RepeatingTimer timer(io, 5);
    int calls = 0;
    timer.setCallback([&](const std::error_code&) {
        ++calls;
        timer.stop();
    });
    timer.start();
    // A second start on a running timer must not arm another wait; if it did, two callbacks would
    // run before stop.
    timer.start();
    io.run();
    EXPECT_EQ(calls, 1);
}

TEST(RepeatingTimer, KeepsTickingWithoutACallback)
{
    asio::io_context io;
    RepeatingTimer timer(io, 5);
    timer.start();
    // At a 5 ms interval, about eight ticks pass in 40 ms with no callback set.
    io.run_for(40ms);
    EXPECT_FALSE(io.stopped());  // a wait is still armed
    int calls = 0;
    timer.setCallback([&](const std::error_code&) {
        ++calls;
        timer.stop();
    });
    // The callback set late is used by the next tick, which then stops the timer.
    io.run();
    EXPECT_EQ(calls, 1);
}

TEST(RepeatingTimer, IntervalSetBeforeStartAndRestartAfterStop)
{
    asio::io_context io;
    RepeatingTimer timer(io, 60000);
    // The interval set here replaces the 60000 given to the constructor; otherwise the first run
    // would take a minute and fail the bound below.
    timer.setInterval(5);
    int calls = 0;
    timer.setCallback([&](const std::error_code&) {
        // Every second call stops the timer, so each run gives exactly two calls.
        if (++calls % 2 == 0)
            timer.stop();
    });
    timer.start();
    const auto started = Clock::now();
    io.run();
    EXPECT_EQ(calls, 2);
    // restart is needed because run returned with the context out of work; a second run would
    // otherwise return at once.
    io.restart();
    timer.start();
    io.run();
    EXPECT_EQ(calls, 4);
    EXPECT_LT(Clock::now() - started, 5s);
}

TEST(RepeatingTimer, DeletedWhileArmedCallsNothing)
{
    asio::io_context io;
    int calls = 0;
    auto* timer = new RepeatingTimer(io, 5);
    timer->setCallback([&](const std::error_code&) { ++calls; });
    timer->start();
    // Deleted while a wait is armed; the later run must not call into the freed timer.
    delete timer;
    io.run();
    EXPECT_EQ(calls, 0);
}
