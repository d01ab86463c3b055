// A loopback HTTP server that misbehaves on purpose: it answers each connection with the raw
// bytes a test gives (cut replies, bombs, redirects), stays silent, or answers late. One
// connection at a time; every request is kept for assertions.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qmtest {

struct HostileReply {
    std::string bytes;   // sent as they are, then the connection is closed
    int delayMs = 0;     // silence before the bytes
    bool silent = false; // never answer; the connection is closed after 10 s or at the end
};

class HostileServer {
public:
    using Answer = std::function<HostileReply(const std::string& request)>;

    explicit HostileServer(Answer answer);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string url(const std::string& path) const;
    // The requests received so far, head and body as sent.
    std::vector<std::string> requests() const;

    // A complete reply with the given status, extra header lines ("Name: value\r\n" each) and body.
    static std::string reply(int status, const std::string& headers, const std::string& body);

private:
    void serve();
    void serveOne(int connection);
    std::string readRequest(int connection);
    // Waits up to `ms` for the connection (or the stop signal); false when stopping.
    bool waitReadable(int fd, int ms);

    Answer answer_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    unsigned short port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace qmtest
