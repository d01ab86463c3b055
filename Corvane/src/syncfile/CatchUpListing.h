// The listing that catches up with the pushes a lost push channel may have missed: once the
// channel is open again, every sync root is listed as a start's pass lists it (what the service
// added, changed, renamed or moved is placed, what it no longer holds is removed), and nothing
// else is done: no upload, no request that changes the service. Asks are joined: one listing runs
// at a time and at most one more waits. A listing waits while a start's pass runs (that pass
// weighs the changes made while stopped against its own listing; see StartPass). The owner stops
// it before it goes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qm {

class CatchUpListing {
public:
    CatchUpListing() = default;
    ~CatchUpListing();
    CatchUpListing(const CatchUpListing&) = delete;
    CatchUpListing& operator=(const CatchUpListing&) = delete;

    // Asks for a listing: it starts now, or after the one running when one runs; nothing once
    // stopped.
    void ask();
    // Cancels the running listing, drops the waiting one and waits until the thread has ended.
    void stop();

    // Held by a start's pass from its first look until its last request: a catch-up waits.
    class StartPass {
    public:
        StartPass();
        ~StartPass();
        StartPass(const StartPass&) = delete;
        StartPass& operator=(const StartPass&) = delete;
    };

private:
    void run();
    // One listing of every registered root, after the start's passes running have ended.
    void listOnce();
    bool stopping();

    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool waiting = false;
    bool stopped = false;
    std::thread thread;
};

} // namespace qm
