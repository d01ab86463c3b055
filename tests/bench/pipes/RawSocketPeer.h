// The baseline of the pipe benchmark: plain Unix-domain stream sockets, with no framing beyond
// what each loop needs.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace bench {

// A listening socket at a path, served by one thread.
class RawSocketPeer {
public:
    enum class Mode {
        Echo,      // one connection; every byte read is written back
        OneLineEach, // connection after connection; counts the lines received, one per connection
    };
    RawSocketPeer(const std::string& path, Mode mode);
    ~RawSocketPeer();
    RawSocketPeer(const RawSocketPeer&) = delete;
    RawSocketPeer& operator=(const RawSocketPeer&) = delete;

    long linesReceived() const { return lines_.load(); }

private:
    void serve();
    void echo(int fd);
    void countLine(int fd);

    const std::string path_;
    const Mode mode_;
    int listenFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<long> lines_{0};
    std::thread thread_;
};

// A connected client socket, -1 on failure.
int connectTo(const std::string& path);
// Writes every byte; false on failure.
bool sendAll(int fd, const char* data, std::size_t size);

} // namespace bench
