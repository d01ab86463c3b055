// The connections a pipe's acceptor holds between two polls: clients whose request has not
// arrived yet (each until its deadline) and clients that wait for the instance to become free.
// Used by the acceptor thread only.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <poll.h>

namespace standin {

class PendingClients {
public:
    using Clock = std::chrono::steady_clock;

    PendingClients() = default;
    ~PendingClients();
    PendingClients(const PendingClients&) = delete;
    PendingClients& operator=(const PendingClients&) = delete;

    // A client whose request is still to come. When too many are held, the oldest one is
    // dropped: a crowd of silent clients cannot keep a new one out.
    void addGreeting(int fd, Clock::time_point deadline);
    // A client that waits for a free instance; false (nothing kept) when too many wait.
    bool addWaiter(int fd);
    bool hasWaiters() const;
    // Closes every held client (waiters then learn that the server is gone).
    void clear();
    // Hands over the client that has waited longest; -1 when none waits.
    int takeOldestWaiter();
    // Whether the client is still held (a greeting or a waiter).
    bool holds(int fd) const;

    // Appends one entry per held client and answers the poll time-out (milliseconds until the
    // nearest deadline, -1 for none).
    int fillPoll(std::vector<pollfd>& fds, Clock::time_point now) const;
    // After the poll (results in the order of fillPoll): hands each client whose request has
    // arrived to onRequest (which then owns it), closes the clients past their deadline and the
    // waiters that hung up.
    void sweep(const pollfd* results, Clock::time_point now, const std::function<void(int)>& onRequest);

private:
    struct Entry {
        int fd;
        bool waiting;
        Clock::time_point deadline; // greetings only
    };

    std::vector<Entry> entries_;
};

} // namespace standin
