/*
 * Runs a loopback HTTP or HTTPS server on an asio I/O context driven by one background thread.
 * Impl's constructor prepares TLS contexts when needed, binds an acceptor to a free port, queues
 * the first accept and starts the thread. Each accepted socket becomes a connection that shares
 * one ServerState, where the public methods install handlers and read back the request record.
 * Fault helpers are handlers built from HttpReply flags, and the TLS fault swaps the context that
 * new connections use.
 */
#include "tests/doubles/https/HttpsServer.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "tests/doubles/https/ServerConnection.h"
#include "tests/doubles/https/TestCertificates.h"

namespace qmtest {
namespace {

bool loadCertificate(asio::ssl::context& context, const TestCertificates& certificates)
{
    // An empty certificate text is treated as a failed certificate set.
    if (certificates.serverCertPem.empty())
        return false;
    asio::error_code error;
    context.use_certificate_chain(asio::buffer(certificates.serverCertPem), error);
    // The key loads only after the chain loaded; an error in either makes the result false.
    if (!error)
        context.use_private_key(asio::buffer(certificates.serverKeyPem), asio::ssl::context::pem, error);
    return !error;
}

bool writeCa(const std::string& folder, const std::string& pem)
{
    // A folder that cannot be made is not reported here; the stream's state after writing decides
    // the result.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::ofstream out(folder + "/cacert.pem", std::ios::binary | std::ios::trunc);
    out << pem;
    return static_cast<bool>(out);
}

} // namespace

class HttpsServer::Impl {
public:
    Impl(Transport transport, const std::string& caFolder) : transport_(transport)
    {
        // A TLS setup failure returns before any socket opens, so running_ stays false and no
        // thread starts.
        if (transport_ == Transport::Tls && !setUpTls(caFolder))
            return;
        asio::error_code error;
        // Port 0 lets the system pick a free port, which is read back once listening.
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol(), error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error)
            return;
        port_ = acceptor_.local_endpoint(error).port();
        // The first accept is queued before the thread starts running the context.
        accept();
        thread_ = std::thread([this] { io_.run(); });
        running_ = true;
    }

    ~Impl()
    {
        // Dropping the work guard lets run return once idle, and stop also abandons pending work
        // such as hung replies, so the join does not wait for them.
        work_.reset();
        io_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool setUpTls(const std::string& caFolder)
    {
        TestCertificates good = makeTestCertificates();
        // A second, independent CA signs the rogue certificate, so clients that trust the written
        // CA reject it; only the good CA is kept and written.
        TestCertificates rogue = makeTestCertificates();
        caPem_ = good.caPem;
        return loadCertificate(goodTls_, good) && loadCertificate(rogueTls_, rogue)
            && writeCa(caFolder, good.caPem);
    }

    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
            // An aborted accept means the acceptor is being torn down, so the loop ends; any other
            // error skips that connection and keeps accepting.
            if (error == asio::error::operation_aborted)
                return;
            if (!error)
                serve(std::move(socket));
            accept();
        });
    }

    void serve(asio::ip::tcp::socket socket)
    {
        if (transport_ == Transport::Plain) {
            std::make_shared<ServerConnection<asio::ip::tcp::socket>>(std::move(socket), state_)->start();
            return;
        }
        // invalidTls_ is read once per connection, so switching it affects only connections
        // accepted afterwards.
        asio::ssl::context& context = invalidTls_ ? rogueTls_ : goodTls_;
        std::make_shared<ServerConnection<TlsStream>>(TlsStream(std::move(socket), context), state_)->start();
    }

    // Declared before the I/O context: connections that the context destroys refer to them.
    ServerState state_;
    asio::ssl::context goodTls_{asio::ssl::context::tls_server};
    asio::ssl::context rogueTls_{asio::ssl::context::tls_server};
    Transport transport_;
    std::string caPem_;
    // Atomic because the test thread writes it while the server thread reads it.
    std::atomic<bool> invalidTls_{false};
    bool running_ = false;
    unsigned short port_ = 0;

    asio::io_context io_;
    // Keeps run from returning while no accept or connection is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

HttpsServer::HttpsServer(const std::string& caFolder) : HttpsServer(Transport::Tls, caFolder)
{
}

HttpsServer::HttpsServer(Transport transport, const std::string& caFolder)
    : impl_(std::make_unique<Impl>(transport, caFolder))
{
}

HttpsServer::~HttpsServer() = default;

bool HttpsServer::running() const
{
    return impl_->running_;
}

unsigned short HttpsServer::port() const
{
    return impl_->port_;
}

std::string HttpsServer::baseUrl() const
{
    const char* scheme = impl_->transport_ == Transport::Tls ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->port_);
}

std::string HttpsServer::url(const std::string& target) const
{
    return baseUrl() + target;
}

const std::string& HttpsServer::caPem() const
{
    return impl_->caPem_;
}

void HttpsServer::on(const std::string& method, const std::string& path, HttpHandler handler)
{
    impl_->state_.setHandler(method, path, std::move(handler));
}

void HttpsServer::replyStatus(const std::string& method, const std::string& path, int status,
                              const std::string& body)
{
    // Status and body are captured by value, so the reply is fixed when the handler is registered.
    on(method, path, [status, body](const HttpRequest&) { return HttpReply::text(status, body); });
}

void HttpsServer::hangOn(const std::string& method, const std::string& path)
{
    on(method, path, [](const HttpRequest&) {
        HttpReply reply;
        reply.hang = true;
        return reply;
    });
}

void HttpsServer::truncateOn(const std::string& method, const std::string& path, const std::string& body,
                             long long declaredLength)
{
    on(method, path, [body, declaredLength](const HttpRequest&) {
        HttpReply reply = HttpReply::text(200, body);
        reply.declaredLength = declaredLength;
        return reply;
    });
}

void HttpsServer::redirectChain(const std::string& path, int hops, const std::string& finalTarget)
{
    // The empty method makes this serve every method at path.
    on({}, path, [path, hops, finalTarget](const HttpRequest& request) {
        // With hops 2 at "/r": hop 0 goes to "/r?hop=1", hop 1 to "/r?hop=2", and hop 2 to
        // finalTarget; atoi reads text without a number as 0.
        int hop = std::atoi(request.queryParam("hop").c_str());
        if (hops >= 0 && hop >= hops)
            return HttpReply::redirect(finalTarget);
        return HttpReply::redirect(path + "?hop=" + std::to_string(hop + 1));
    });
}

void HttpsServer::setInvalidTls(bool invalid)
{
    impl_->invalidTls_ = invalid;
}

std::vector<HttpRequest> HttpsServer::requests() const
{
    return impl_->state_.requests();
}

size_t HttpsServer::requestCount(const std::string& path) const
{
    size_t count = 0;
    // Counts exact path matches across all methods, over a copy of the record.
    for (const HttpRequest& request : requests())
        count += request.path == path ? 1 : 0;
    return count;
}

} // namespace qmtest
