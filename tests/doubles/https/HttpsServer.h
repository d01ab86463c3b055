// A loopback web server for tests: HTTPS (or plain HTTP) on 127.0.0.1 at a free port, with a
// CA made at start and written as "cacert.pem" into the folder the test names. Tests register
// handlers by method and path, read back every request received, and switch on faults: an
// error status, a reply that never comes, a truncated body, redirect chains and a certificate
// the CA did not sign. The destructor stops the server and joins its thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/doubles/https/HttpMessage.h"
#include "tests/doubles/https/ServerState.h"

namespace qmtest {

class HttpsServer {
public:
    enum class Transport { Tls, Plain };

    // TLS; the CA goes to "<caFolder>/cacert.pem" (a Linux folder, made when missing).
    explicit HttpsServer(const std::string& caFolder);
    // Plain HTTP when asked; then caFolder may be empty and no CA is written.
    HttpsServer(Transport transport, const std::string& caFolder);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // False when the server could not start (certificates, socket).
    bool running() const;
    unsigned short port() const;
    // "https://127.0.0.1:<port>" (or "http://...").
    std::string baseUrl() const;
    std::string url(const std::string& target) const;
    const std::string& caPem() const;

    // Replaces the handler of method and path; an empty method serves every method. Handlers
    // run on the server's thread. Requests without a handler get 404.
    void on(const std::string& method, const std::string& path, HttpHandler handler);

    // Faults.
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
    size_t requestCount(const std::string& path) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qmtest
