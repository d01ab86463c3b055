#include "platform/cloudfiles/KeptThreads.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace standin {
namespace {

struct Waiter {
    std::condition_variable wake;
    std::function<void()> task;  // handed over by runOnKeptThread
};

struct Pool {
    std::mutex mutex;
    std::vector<Waiter*> waiting;  // the thread that finished last at the back
    std::size_t busy = 0;          // tasks handed over and not yet returned
};

Pool* makePool();

// Never destroyed: waiting threads still use it while the process exits.
Pool& pool()
{
    static Pool* const shared = makePool();
    return *shared;
}

// A child made by fork has none of the waiting threads: it starts with an empty pool. The lock
// is held across the fork, so the child's copy is in a known state.
Pool* makePool()
{
    auto* made = new Pool;
    ::pthread_atfork([] { pool().mutex.lock(); }, [] { pool().mutex.unlock(); },
                     [] {
                         pool().waiting.clear();
                         pool().busy = 0;
                         pool().mutex.unlock();
                     });
    return made;
}

// Runs the task, then waits for the next one; ends once none came for the idle time.
void serve(Waiter* self, std::function<void()> task)
{
    Pool& threads = pool();
    for (;;) {
        try {
            task();
        } catch (...) {
            // The task reports its own failures; nothing leaves a thread of the pool.
        }
        task = nullptr;  // what the task holds goes before the wait
        std::unique_lock<std::mutex> lock(threads.mutex);
        --threads.busy;
        threads.waiting.push_back(self);
        if (!self->wake.wait_for(lock, kKeptThreadIdle, [self] { return static_cast<bool>(self->task); })) {
            threads.waiting.erase(std::find(threads.waiting.begin(), threads.waiting.end(), self));
            break;
        }
        task = std::move(self->task);
        self->task = nullptr;
    }
    delete self;
}

} // namespace

bool runOnKeptThread(std::function<void()> task)
{
    Pool& threads = pool();
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        ++threads.busy;
        if (!threads.waiting.empty()) {
            Waiter* next = threads.waiting.back();
            threads.waiting.pop_back();
            next->task = std::move(task);
            next->wake.notify_one();
            return true;
        }
    }
    auto* waiter = new Waiter;
    try {
        std::thread(serve, waiter, std::move(task)).detach();
    } catch (const std::exception&) {
        delete waiter;
        std::lock_guard<std::mutex> lock(threads.mutex);
        --threads.busy;
        return false;
    }
    return true;
}

std::size_t keptThreadsBusy()
{
    Pool& threads = pool();
    std::lock_guard<std::mutex> lock(threads.mutex);
    return threads.busy;
}

} // namespace standin
