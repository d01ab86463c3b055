// The control socket of a connection: lets another program of the same user raise, in this
// process, what the platform would raise when a program opens a placeholder or lists a folder
// (one JSON line in, one JSON line out; see runControlCommand).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace standin {

class ControlSocket {
public:
    ControlSocket() = default;
    ~ControlSocket();
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens on a socket of the machine root; returns its Linux path ("" when it failed).
    std::string start(long long connectionKey);
    void stop();

private:
    void serve();
    void dispatch(int client);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::string path_;
    std::thread thread_;
    long long idleMs_ = 0;  // how long a client may take to send its command
    // Clients being served; shared with their detached threads, which may outlive the socket.
    std::shared_ptr<std::atomic<int>> clients_ = std::make_shared<std::atomic<int>>(0);
};

// Sends one command to the control socket at a Linux path and returns the reply, or
// {"result": code} with the failure of the exchange. passFd, when not -1, goes with the command:
// the machine's filter hands over the descriptor through which the transfer of an "open" writes
// (its writes are not held by the filter).
nlohmann::json sendControlCommand(const std::string& socketPath, const nlohmann::json& command, int passFd = -1);

} // namespace standin
