/*
 * Tests of ThreadInstance through subclasses that override run: start, pause, stop and restart;
 * start racing a stop before or after the body sees it; a throwing body; starting with or without
 * join; an old thread that must not clear a new run's flags; and a thread that cannot be created.
 * Results are read through atomics set by the bodies and through the log lines of LogCapture.
 * Since detached threads finish on their own time, the tests poll with waitUntil and wait for each
 * thread's quit line before they end.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/thread/ThreadInstance.h"
#include "tests/support/LogCapture.h"

extern char** environ;

using namespace std::chrono_literals;
using spdlog::level::err;
using spdlog::level::info;

namespace {

// Polls every millisecond until the condition holds; returns false after the limit, so ASSERT_TRUE
// fails instead of the test hanging.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::size_t countOf(const qmtest::LogCapture& log, spdlog::level::level_enum level, const std::string& text)
{
    const auto texts = log.texts(level);
    // Counts lines whose text matches exactly at the given level.
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
}

// Detached threads log their last line after running is cleared, so the capture stays in place
// for the whole program and each test starts by clearing it; a test ends only after the quit
// lines of its threads, so no thread of one test logs into the next.
qmtest::LogCapture& sharedLog()
{
    static auto* capture = new qmtest::LogCapture;
    capture->clear();
    return *capture;
}

void waitForQuitLines(const qmtest::LogCapture& log, const std::string& name, std::size_t count)
{
    // The quit line each thread logs as it ends; a test waits for count of them.
    const std::string quit = "[Thread] ------------" + name + " thread quit.";
    ASSERT_TRUE(waitUntil([&] { return countOf(log, info, quit) >= count; }));
}

// A worker that ticks until it is stopped and waits on its condition while paused, the way the
// workers of the program do.
class LoopWorker : public ThreadInstance {
public:
    LoopWorker() : ThreadInstance("Loop") {}
    // The gates are opened first, or stop and waitUntilFinished would wait on a body held in its
    // sleep loop.
    ~LoopWorker()
    {
        holdBeforeLoop = false;
        holdOnLeave = false;
        stop();
        waitUntilFinished();
    }

    bool isRunning() const { return running.load(); }

    std::atomic<int> entries{0};
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> inPause{false};
    std::atomic<bool> leaving{false};
    // Test gates: hold the body before it first looks at the flags, or after it saw the stop.
    std::atomic<bool> holdBeforeLoop{false};
    std::atomic<bool> holdOnLeave{false};

protected:
    void run() override
    {
        ++entries;
        const int now = ++inside;
        int highest = maxInside.load();
        // Records the highest number of bodies inside run at once; 1 means no two runs overlapped.
        while (now > highest && !maxInside.compare_exchange_weak(highest, now)) {
        }
        // Reset on each entry because a rerun follows a body that already set it.
        leaving = false;
        while (holdBeforeLoop)
            std::this_thread::sleep_for(1ms);
        {
            // mutex and condition come from the base; the flags are checked under the lock so a
            // stop or unpause between the check and the wait is not missed.
            std::unique_lock<std::mutex> lock(mutex);
            while (!isStopped()) {
                if (isPaused()) {
                    inPause = true;
                    // The predicate lets a stop wake a paused body as well as an unpause.
                    condition.wait(lock, [this] { return isStopped() || !isPaused(); });
                    inPause = false;
                    continue;
                }
                ++ticks;
                // A tick at most every millisecond; a notify from stop ends the wait early.
                condition.wait_for(lock, 1ms);
            }
        }
        leaving = true;
        while (holdOnLeave)
            std::this_thread::sleep_for(1ms);
        --inside;
    }
};

} // namespace

TEST(ThreadInstance, StartPauseStopAndRestart)
{
    auto& log = sharedLog();
    LoopWorker worker;
    // start(false) returns at once without waiting for the body.
    worker.start(false);
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > 0; }));
    EXPECT_TRUE(worker.isRunning());

    worker.setPaused(true);
    ASSERT_TRUE(waitUntil([&] { return worker.inPause.load(); }));
    EXPECT_TRUE(worker.isPaused());
    const int pausedAt = worker.ticks;
    std::this_thread::sleep_for(30ms);
    // No tick in 30 ms shows the body is held in its pause wait.
    EXPECT_EQ(worker.ticks.load(), pausedAt);

    worker.setPaused(false);
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > pausedAt; }));

    worker.stop();
    EXPECT_TRUE(worker.isStopped());
    // stop leaves the paused flag set; the next start clears both flags.
    EXPECT_TRUE(worker.isPaused());
    worker.waitUntilFinished();
    EXPECT_FALSE(worker.isRunning());
    waitForQuitLines(log, "Loop", 1);

    worker.start(false);
    EXPECT_FALSE(worker.isStopped());
    EXPECT_FALSE(worker.isPaused());
    const int restartedAt = worker.ticks;
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > restartedAt; }));
    EXPECT_EQ(worker.entries.load(), 2);
    // A second entry into run, never two at once.
    EXPECT_EQ(worker.maxInside.load(), 1);

    worker.stop();
    worker.waitUntilFinished();
    waitForQuitLines(log, "Loop", 2);
    EXPECT_EQ(countOf(log, info, "[Thread] Loop thread running.------------"), 2u);
}

TEST(ThreadInstance, StartWhileRunIsLeavingAfterStopRunsItAgain)
{
    auto& log = sharedLog();
    LoopWorker worker;
    worker.holdOnLeave = true;
    worker.start(false);
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > 0; }));

    worker.stop();
    // Started again after the body saw the stop but before it returned: run is entered a second
    // time, never alongside the first.
    ASSERT_TRUE(waitUntil([&] { return worker.leaving.load(); }));  // the body saw the stop
    worker.start(false);
    EXPECT_FALSE(worker.isStopped());
    worker.holdOnLeave = false;

    ASSERT_TRUE(waitUntil([&] { return worker.entries == 2; }));
    const int resumedAt = worker.ticks;
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > resumedAt; }));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_EQ(worker.maxInside.load(), 1);

    worker.stop();
    worker.waitUntilFinished();
    // Once the first body has returned, the start's effect is spent; the final stop ends the run
    // with no rerun.
    EXPECT_EQ(worker.entries.load(), 2);  // a stop that nobody cancelled is not followed by a rerun
    waitForQuitLines(log, "Loop", 2);
}

TEST(ThreadInstance, StartBeforeRunSawTheStopKeepsTheSameRun)
{
    auto& log = sharedLog();
    LoopWorker worker;
    worker.holdBeforeLoop = true;
    worker.start(false);
    ASSERT_TRUE(waitUntil([&] { return worker.entries == 1; }));

    worker.stop();
    // stop and start both land before the body first checks the flags, so it sees no stop and
    // keeps ticking in the same run.
    worker.start(false);
    worker.holdBeforeLoop = false;
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > 0; }));
    EXPECT_FALSE(worker.isStopped());
    EXPECT_EQ(worker.entries.load(), 1);

    worker.stop();
    worker.waitUntilFinished();
    EXPECT_EQ(worker.entries.load(), 1);
    waitForQuitLines(log, "Loop", 1);
}

TEST(ThreadInstance, StopBeforeAnyStartIsHarmless)
{
    auto& log = sharedLog();
    LoopWorker worker;
    worker.stop();
    // Returns at once because no thread has been started.
    worker.waitUntilFinished();  // returns at once: nothing runs
    EXPECT_FALSE(worker.isRunning());

    worker.start(false);
    EXPECT_FALSE(worker.isStopped());
    ASSERT_TRUE(waitUntil([&] { return worker.ticks > 0; }));
    worker.stop();
    worker.waitUntilFinished();
    waitForQuitLines(log, "Loop", 1);
}

namespace {

class Thrower : public ThreadInstance {
public:
    Thrower(std::function<void()> body, ThreadOptions options = {})
        : ThreadInstance("Thrower", options), body(std::move(body))
    {
    }
    // Waits in the destructor so no thread still runs body after the worker is gone.
    ~Thrower() { waitUntilFinished(); }
    bool isRunning() const { return running.load(); }
    std::atomic<int> calls{0};

protected:
    void run() override
    {
        ++calls;
        body();
    }

private:
    std::function<void()> body;
};

} // namespace

TEST(ThreadInstance, ThrowingBodyIsLoggedAndTheThreadCanStartAgain)
{
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string errorLine;
    };
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("disk gone"); }, "[Thread] Thrower,disk gone "},
        {"other exception", [] { throw 42; }, "[Thread] Thrower,unknown exception "},
    };
    for (const auto& c : cases) {
        // sharedLog clears the capture, so each case starts with no lines.
        auto& log = sharedLog();
        Thrower worker(c.body);
        for (int round = 1; round <= 2; ++round) {
            worker.start(false);
            worker.waitUntilFinished();
            waitForQuitLines(log, "Thrower", static_cast<std::size_t>(round));
        }
        EXPECT_EQ(worker.calls.load(), 2) << c.what;
        const std::vector<std::string> once = {"[Thread] Thrower thread running.------------", c.errorLine,
                                               "[Thread] ------------Thrower thread quit."};
        std::vector<std::string> expected = once;
        expected.insert(expected.end(), once.begin(), once.end());
        std::vector<std::string> seen;
        for (const auto& line : log.lines())
            seen.push_back(line.text);
        // Two rounds of running, error and quit lines, in that exact order, with nothing else
        // logged.
        EXPECT_EQ(seen, expected) << c.what;
        EXPECT_EQ(log.texts(err).size(), 2u) << c.what;
    }
}

TEST(ThreadInstance, JoinWaitsForTheBody)
{
    // The program's workers are detached on request; the transfer worker always waits and keeps
    // its exceptions out of the log.
    struct Case {
        const char* what;
        ThreadOptions options;
        bool join;
        std::size_t errorLines;
    };
    const Case cases[] = {
        {"join requested", ThreadOptions{}, true, 1},
        {"always join, silent", ThreadOptions{true, false}, false, 0},
    };
    for (const auto& c : cases) {
        auto& log = sharedLog();
        std::atomic<bool> finished{false};
        Thrower worker(
            [&] {
                std::this_thread::sleep_for(30ms);
                finished = true;
                throw std::runtime_error("late failure");
            },
            c.options);
        worker.start(c.join);
        // finished is set 30 ms into the body, so seeing it right after start shows start waited
        // in both cases.
        EXPECT_TRUE(finished.load()) << c.what;
        EXPECT_FALSE(worker.isRunning()) << c.what;
        // The joined default logs one error line; the silent options log none.
        EXPECT_EQ(log.texts(err).size(), c.errorLines) << c.what;
        EXPECT_EQ(countOf(log, info, "[Thread] ------------Thrower thread quit."), 1u) << c.what;
    }
}

namespace {

// A body that marks itself finished and then lingers until released: a second start in that
// window makes a new thread, and the old one must not touch the new run's flags.
class LingeringWorker : public ThreadInstance {
public:
    LingeringWorker() : ThreadInstance("Lingering") {}
    ~LingeringWorker()
    {
        release = true;
        stop();
        waitUntilFinished();
    }
    bool isRunning() const { return running.load(); }

    std::atomic<int> entries{0};
    std::atomic<bool> cleared{false};
    std::atomic<bool> release{false};

protected:
    void run() override
    {
        if (++entries == 1) {
            // The first body marks the worker finished while its thread lives on, so the next
            // start must make a new thread.
            setRunning(false);
            cleared = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The second body just waits until stopped.
        condition.wait(lock, [this] { return isStopped(); });
    }
};

} // namespace

TEST(ThreadInstance, AnOldThreadNeverClearsTheFlagsOfANewRun)
{
    auto& log = sharedLog();
    LingeringWorker worker;
    worker.start(false);
    ASSERT_TRUE(waitUntil([&] { return worker.cleared.load(); }));
    worker.start(false); // the first body said it is finished: a new thread starts
    ASSERT_TRUE(waitUntil([&] { return worker.entries == 2; }));

    worker.release = true;
    waitForQuitLines(log, "Lingering", 1); // the old thread has left
    // The old thread has quit yet the new run is still marked running: leaving did not clear the
    // new run's flag.
    EXPECT_TRUE(worker.isRunning());

    worker.stop();
    worker.waitUntilFinished();
    waitForQuitLines(log, "Lingering", 2);
}

// A thread that cannot be made (no memory left for its stack) is logged, leaves the worker not
// running, and lets nothing escape. This program runs itself again for it, so that no stack of an
// earlier thread is kept for reuse, and that run nearly uses up its address space first.
TEST(ThreadInstance, AThreadThatCannotBeMadeIsLogged)
{
    const char* const kChildMode = "QM_THREAD_START_CHILD";
    // The child run is marked by this environment variable; the parent sets it when it spawns
    // itself.
    if (std::getenv(kChildMode) != nullptr) {
        qmtest::LogCapture log;
        LoopWorker worker;
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        // The first field of /proc/self/statm is the total program size in pages; times the page
        // size it is the address space in use, in bytes.
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        // Allows only 2u << 20 = 2,097,152 bytes beyond current use, for both soft and hard
        // limits.
        const rlimit limit{used + (2u << 20), used + (2u << 20)};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
        worker.start(false);
        EXPECT_FALSE(worker.isRunning());
        const auto errors = log.texts(err);
        ASSERT_EQ(errors.size(), 1u);
        // rfind with position 0 returns 0 only if the line begins with that prefix.
        EXPECT_EQ(errors[0].rfind("[Thread] Loop thread could not be started: ", 0), 0u) << errors[0];
        return;
    }
    // Reruns this same executable, filtered to this test alone.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=ThreadInstance.AThreadThatCannotBeMadeIsLogged";
    std::string setting = std::string(kChildMode) + "=1";
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(setting.data());
    // The inherited environment plus the child-mode setting, ended by the null pointer posix_spawn
    // needs.
    environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
    int status = 0;
    // Polls up to 1000 times at 10 ms, about ten seconds, for the child to end.
    for (int i = 0; i < 1000 && ::waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(10ms);
    // A child still alive after that is killed and reaped, so the status below is always filled
    // in.
    if (::kill(child, 0) == 0 && ::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // A normal exit with status 0 means every check in the child passed.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
