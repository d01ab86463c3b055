// The server end of a named pipe: one instance, with an acceptor thread that answers every
// arriving client (connected, busy or denied) while the owner's thread reads, writes or waits.
// The acceptor never blocks on one client: a client that connects and stays silent is held
// beside the others until its deadline. Clients that wait for the instance get it before any
// other, in the order they began to wait: when it starts listening the one that has waited
// longest is told, and has its turn (no other client is let in) until it opens, hangs up or
// lets the time for a request pass; then the next one is told.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/Handles.h"
#include "platform/pipes/PendingClients.h"
#include "platform/pipes/PipeStream.h"

namespace standin {

class PipeAddress;

class PipeServer : public HandleObject {
public:
    // Takes the name (lock), binds and listens; null with the last error set on failure.
    static std::shared_ptr<PipeServer> create(const PipeAddress& address);
    ~PipeServer() override;

    BOOL connect();
    BOOL disconnect();
    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* data, DWORD size, DWORD* done) override;
    void close() override;
    BOOL peek(void* buffer, DWORD size, DWORD* copied, DWORD* available);

    // Whether a client of this Linux user may use the pipe.
    static bool admits(unsigned peerUid);

private:
    enum class State { Listening, Connected, Disconnected };

    PipeServer(int listenFd, int lockFd, int wakeFd, std::string socketPath);
    void acceptLoop();
    void acceptOne();
    void takeRequest(int fd);
    void answer(int fd, char request);
    void answerWaiters();
    void awaitNextRequest(int fd);
    bool isFree() const { return state_ == State::Listening && !closed_; }
    // Free, no waiter is still to be told, and it is not the turn of another client that
    // waited (the acceptor's thread only).
    bool isFreeFor(int fd) const
    {
        return isFree() && !(waitersFirst_ && pending_.hasWaiters()) && (turnFd_ < 0 || turnFd_ == fd);
    }
    void endLapsedTurn();
    void wake();
    std::shared_ptr<PipeStream> client();

    const int listenFd_;
    const int lockFd_;
    const int wakeFd_;
    const std::string socketPath_;
    std::thread acceptor_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Listening;
    std::shared_ptr<PipeStream> client_;
    bool closed_ = false;
    bool waitersFirst_ = false; // listening since the waiters were last looked at
    PendingClients pending_; // the acceptor's own
    int turnFd_ = -1;        // the acceptor's own: the waiter told last, until it opens or goes
};

} // namespace standin
