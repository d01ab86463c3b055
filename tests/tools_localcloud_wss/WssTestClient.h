// A plain WSS client for the server's tests: connects to a resource of 127.0.0.1:<port>
// trusting one CA, on its own thread, and keeps what happened (open, failed, closed, frames).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wsstest {

class WssTestClient {
public:
    WssTestClient(unsigned short port, const std::string& resource, const std::string& caPem);
    ~WssTestClient();

    // Waits (bounded) until the connection is open; false when it failed or closed instead.
    bool waitOpen();
    // Waits (bounded) until the connection failed or closed.
    bool waitEnded();
    bool send(const std::string& text);
    std::vector<std::string> frames() const;
    // Waits (bounded) until `count` frames have arrived.
    bool waitFrames(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace wsstest
