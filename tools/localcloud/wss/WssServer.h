// The notification channel of the local cloud: a WSS server on 127.0.0.1 serving "/wssrv/ws".
// A client is let in only with the expected "uid" and "loginUuid" in the query; "ping" is
// answered with "pong"; push() sends a text frame to every open client. Faults: refuse every
// opening handshake, close a connection after N frames it sent or received, a certificate the
// CA did not sign, and silence (no "pong", no pushes). The destructor stops the server.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/localcloud/server/Certificates.h"

namespace qm::localcloud {

inline constexpr const char* kWssPath = "/wssrv/ws";

// One opening handshake the server saw.
struct WssHandshake {
    std::string resource; // path and query as requested
    bool accepted = false;
};

class WssServer {
public:
    WssServer(const ServerCertificates& certificates, std::string userId, std::string loginUuid,
              unsigned short port = 0);
    ~WssServer();
    WssServer(const WssServer&) = delete;
    WssServer& operator=(const WssServer&) = delete;

    bool running() const;
    unsigned short port() const;
    // "127.0.0.1:<port>", the login value wsHost.
    std::string hostAndPort() const;

    // Sends a text frame to every open client; the number of clients it went to.
    size_t push(const std::string& text);
    // Closes every open connection from the server's side.
    void closeAll();
    size_t openCount() const;

    void setRefused(bool refused);
    // 0: never.
    void setDropAfterFrames(size_t frames);
    void setInvalidTls(bool invalid);
    void setSilent(bool silent);
    void clearFaults();

    std::vector<WssHandshake> handshakes() const;
    // Text frames received, in order, with the time each arrived.
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> received() const;
    // Waits (bounded) until the predicate over the server holds; false at the limit.
    bool waitUntil(const std::function<bool(const WssServer&)>& done, std::chrono::milliseconds limit) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm::localcloud
