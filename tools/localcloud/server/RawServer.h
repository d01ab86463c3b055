// A loopback web server: HTTPS (or plain HTTP) on 127.0.0.1, at a free port unless one is given.
// Handlers are set by method and path; every request received can be read back; faults are
// switched on per endpoint (see Fault) or for the whole server (a certificate the CA did not
// sign). Tests use it raw, with handlers of their own; the local cloud serves its endpoints
// through it. The destructor stops the server and joins its thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/localcloud/server/Certificates.h"
#include "tools/localcloud/server/Fault.h"
#include "tools/localcloud/server/HttpMessage.h"
#include "tools/localcloud/server/ServerState.h"

namespace qm::localcloud {

class RawServer {
public:
    enum class Transport { Tls, Plain };

    // TLS with fresh certificates; the CA goes to "<caFolder>/cacert.pem" (a Linux folder, made
    // when missing).
    explicit RawServer(const std::string& caFolder);
    // Plain HTTP when asked; then caFolder may be empty and no CA is written.
    RawServer(Transport transport, const std::string& caFolder);
    // TLS with the given certificates (or plain HTTP, which ignores them) at the given port.
    RawServer(Transport transport, const ServerCertificates& certificates, unsigned short port);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    // False when the server could not start (certificates, socket).
    bool running() const;
    unsigned short port() const;
    // "https://127.0.0.1:<port>" (or "http://...").
    std::string baseUrl() const;
    std::string url(const std::string& target) const;
    const std::string& caPem() const;

    // Replaces the handler of method and path; an empty method serves every method. Handlers
    // run on the server's thread. Requests without a handler go to the fallback (404 without).
    void on(const std::string& method, const std::string& path, HttpHandler handler);
    void setFallback(HttpHandler handler);
    void setObserver(RequestObserver observer);

    // Faults per endpoint; an empty method stands for every method.
    void setFault(const std::string& method, const std::string& path, const Fault& fault);
    void clearFaults();
    // Shorthands for the usual faults.
    void replyStatus(const std::string& method, const std::string& path, int status,
                     const std::string& body = {});
    void hangOn(const std::string& method, const std::string& path);
    // Declares declaredLength bytes, sends body, then closes the connection.
    void truncateOn(const std::string& method, const std::string& path, const std::string& body,
                    long long declaredLength);
    // Every method at path is redirected (302, relative Location) hops times, then to
    // finalTarget; with hops < 0 it redirects forever.
    void redirectChain(const std::string& path, int hops, const std::string& finalTarget);
    // New connections get a certificate that the written CA did not sign.
    void setInvalidTls(bool invalid);

    std::vector<HttpRequest> requests() const;
    // Forgets the requests recorded so far (a long run's memory).
    void forgetRequests();
    size_t requestCount(const std::string& path) const;
    // Connections accepted since the start; a connection serves requests until the client
    // closes it, so fewer connections than requests means the clients reuse theirs.
    size_t acceptedConnections() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qm::localcloud
