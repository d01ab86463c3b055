// The listing that catches up with the pushes a lost push channel may have missed: once the
// channel is open again, every sync root is listed as a start's pass lists it (what the service
// added, changed, renamed or moved is placed, what it no longer holds is removed), and nothing
// else is done: no upload, no request that changes the service. Asks are joined: one listing runs
// at a time and at most one more waits. A listing waits while a start's pass runs (that pass
// weighs the changes made while stopped against its own listing; see StartPass). The owner stops
// it before it goes.
//
// An upload that finds its item's name empty on the service asks for the same listing (the
// service moved the item into another folder or deleted it, and the push never came): the listing
// moves the item to where the service holds it, or removes it as the service's delete, and the
// upload follows what it found.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace qm {

class CatchUpListing {
public:
    CatchUpListing();
    ~CatchUpListing();
    CatchUpListing(const CatchUpListing&) = delete;
    CatchUpListing& operator=(const CatchUpListing&) = delete;

    // Asks for a listing: it starts now, or after the one running when one runs; nothing once
    // stopped.
    void ask();
    // Cancels the running listing, drops the waiting one and waits until the thread has ended.
    void stop();

    // Asks the running owner's listing to look for an item missing at its name: a ticket that
    // `searchedSince` passes once a listing begun after the ask has ended whole; nullopt when no
    // owner runs or it is stopped (nothing will list).
    static std::optional<std::uint64_t> askToFind();
    static bool searchedSince(std::uint64_t ticket);

    // Held by a start's pass from its first look until its last request: a catch-up waits.
    class StartPass {
    public:
        StartPass();
        ~StartPass();
        StartPass(const StartPass&) = delete;
        StartPass& operator=(const StartPass&) = delete;
    };

private:
    // Asks for a listing (`find`: by an upload); false once stopped.
    bool askFor(bool find);
    void run();
    // One listing of every registered root, after the start's passes running have ended; true
    // when every folder was listed whole.
    bool listOnce(bool find);
    bool stopping();

    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    bool waiting = false;
    bool stopped = false;
    bool toFind = false; // the waiting or next listing was asked for by an upload
    std::thread thread;
};

} // namespace qm
