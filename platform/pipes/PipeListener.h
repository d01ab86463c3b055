// The listening side of a named pipe in the process that serves it: the name's lock, the socket
// and an acceptor thread, shared by every instance of the pipe that the process made. The
// acceptor answers every arriving client (connected, busy or denied) while the instances' owners
// read, write or wait: an open connects to a listening instance, and is told busy only when no
// instance listens. It never blocks on one client: a client that connects and stays silent is
// held beside the others until its deadline. Clients that wait for an instance get it before any
// other, in the order they began to wait: when one starts listening the one that has waited
// longest is told, and has its turn (no other client is let in) until it opens, hangs up or lets
// the time for a request pass; then the next one is told.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/pipes/PendingClients.h"
#include "platform/pipes/PipeStream.h"

namespace standin {

class PipeAddress;

class PipeListener {
public:
    // One instance of the pipe; its members are the listener's to guard.
    struct Instance {
        enum class State { Listening, Connected, Disconnected };
        State state = State::Listening;
        std::shared_ptr<PipeStream> client;
        bool closed = false;
    };

    // A new instance, listening, on this process's listener of the address, or on a new one (the
    // name taken, bound, listening). Null with the last error set: ERROR_ACCESS_DENIED when
    // another process serves the name, or when firstInstance is asked and this process serves
    // it; ERROR_PIPE_BUSY when the pipe has the most instances its first one allowed.
    static std::shared_ptr<Instance> addInstance(const PipeAddress& address, DWORD maxInstances, bool firstInstance,
                                                 std::shared_ptr<PipeListener>& listener);
    ~PipeListener();

    BOOL connect(Instance& instance);
    BOOL disconnect(Instance& instance);
    std::shared_ptr<PipeStream> client(Instance& instance);
    // Ends the instance; the last one ends the listener (its socket and name are let go).
    void close(Instance& instance);

    // Whether a client of this Linux user may use the pipe.
    static bool admits(unsigned peerUid);

private:
    PipeListener(int listenFd, int lockFd, int wakeFd, std::string socketPath, DWORD maxInstances);
    // The name taken, the socket bound and listening, with its first instance; the caller
    // starts the acceptor.
    static std::shared_ptr<PipeListener> listen(const PipeAddress& address, DWORD maxInstances);
    void shutDown();
    void acceptLoop();
    void acceptOne();
    void takeRequest(int fd);
    void answer(int fd, char request);
    void answerWaiters();
    void awaitNextRequest(int fd);
    // A listening instance, or null (under the mutex).
    Instance* freeInstance() const;
    // Some instance listens, no waiter is still to be told, and it is not the turn of another
    // client that waited (the acceptor's thread only, under the mutex).
    bool isFreeFor(int fd) const
    {
        return freeInstance() != nullptr && !(waitersFirst_ && pending_.hasWaiters()) && (turnFd_ < 0 || turnFd_ == fd);
    }
    void endLapsedTurn();
    void wake();

    const int listenFd_;
    const int lockFd_;
    const int wakeFd_;
    const std::string socketPath_;
    const DWORD maxInstances_;
    const int owner_; // the process id
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Instance>> instances_;
    bool closed_ = false;
    bool waitersFirst_ = false; // an instance began listening since the waiters were last looked at
    PendingClients pending_; // the acceptor's own
    int turnFd_ = -1;        // the acceptor's own: the waiter told last, until it opens or goes
};

} // namespace standin
