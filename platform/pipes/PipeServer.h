// The server end of a named pipe: one instance, with an acceptor thread that answers every
// arriving client at once (connected, busy or denied) while the owner's thread reads, writes
// or waits.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/Handles.h"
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

    // Whether a client of this Linux user may use the pipe.
    static bool admits(unsigned peerUid);

private:
    enum class State { Listening, Connected, Disconnected };

    PipeServer(int listenFd, int lockFd, int wakeFd, std::string socketPath);
    void acceptLoop();
    void admit(int fd);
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
};

} // namespace standin
