/*
 * Tests of SingletonInstance<T> using three services whose constructors are private and reached
 * through a friend declaration of the base. Each test uses its own service and its own global
 * atomic counter, so counts from one test never mix into another: concurrent first use builds one
 * complete instance, a throwing constructor leaves no instance and is retried, and destroyInstance
 * deletes the instance so that the next use builds a fresh one.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/thread/SingletonInstance.h"

namespace {

std::atomic<int> slowConstructions{0};

class SlowService : public SingletonInstance<SlowService> {
    friend class SingletonInstance<SlowService>;
    SlowService()
    {
        ++slowConstructions;
        // Widens the window in which other first users arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // ready is set last, so a thread handed the pointer before construction ended would read
        // false.
        ready = true;
    }

public:
    bool ready = false;
};

std::atomic<int> flakyAttempts{0};

class FlakyService : public SingletonInstance<FlakyService> {
    friend class SingletonInstance<FlakyService>;
    FlakyService()
    {
        // Only the first attempt throws; the second construction succeeds.
        if (++flakyAttempts == 1)
            throw std::runtime_error("first construction fails");
    }
};

std::atomic<int> liveRecycled{0};

class RecycledService : public SingletonInstance<RecycledService> {
    friend class SingletonInstance<RecycledService>;
    RecycledService() { ++liveRecycled; }

public:
    ~RecycledService() { --liveRecycled; }
};

} // namespace

TEST(SingletonInstance, ConcurrentFirstUseCreatesOneFullyBuiltInstance)
{
    constexpr int kThreads = 8;
    std::atomic<int> arrived{0};
    std::vector<SlowService*> seen(kThreads, nullptr);
    // char rather than bool: std::vector<bool> packs bits, so threads writing different elements
    // would race.
    std::vector<char> sawReady(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ++arrived;
            // Each thread spins until all eight have arrived, so their getInstance calls start
            // together inside the constructor's 20 ms window.
            while (arrived.load() < kThreads)
                std::this_thread::yield();
            seen[i] = SlowService::getInstance();
            sawReady[i] = seen[i]->ready;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(slowConstructions.load(), 1);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]) << i;
        EXPECT_TRUE(sawReady[i]) << i;
    }
    EXPECT_NE(seen[0], nullptr);
}

TEST(SingletonInstance, ThrowingConstructorLeavesNoInstanceAndIsRetried)
{
    // The failed construction must leave no instance behind, so the next call constructs again and
    // flakyAttempts reaches 2.
    EXPECT_THROW(FlakyService::getInstance(), std::runtime_error);
    FlakyService* second = FlakyService::getInstance();
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(FlakyService::getInstance(), second);
    EXPECT_EQ(flakyAttempts.load(), 2);
}

TEST(SingletonInstance, DestroyDeletesAndNextUseCreatesAgain)
{
    // destroyInstance with no instance does nothing and does not construct one.
    RecycledService::destroyInstance();  // nothing there yet: harmless
    EXPECT_EQ(liveRecycled.load(), 0);
    RecycledService::getInstance();
    EXPECT_EQ(liveRecycled.load(), 1);
    RecycledService::destroyInstance();
    EXPECT_EQ(liveRecycled.load(), 0);
    // A second destroy after the instance is gone must not delete anything again.
    RecycledService::destroyInstance();
    EXPECT_EQ(liveRecycled.load(), 0);
    EXPECT_NE(RecycledService::getInstance(), nullptr);
    EXPECT_EQ(liveRecycled.load(), 1);
}
