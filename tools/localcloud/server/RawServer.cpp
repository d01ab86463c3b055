#include "tools/localcloud/server/RawServer.h"

#include <atomic>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

#include "tools/localcloud/server/ServerConnection.h"
#include "tools/localcloud/server/Certificates.h"

namespace qm::localcloud {
namespace {

// Loads a PEM chain and its private key into a TLS context; false when the certificate text is
// empty or either load fails.
bool loadCertificate(asio::ssl::context& context, const ServerCertificates& certificates)
{
    if (certificates.serverCertPem.empty())
        return false;
    asio::error_code error;
    context.use_certificate_chain(asio::buffer(certificates.serverCertPem), error);
    if (!error)
        context.use_private_key(asio::buffer(certificates.serverKeyPem), asio::ssl::context::pem, error);
    return !error;
}

} // namespace

class RawServer::Impl {
public:
    // Any failure returns before the thread starts, leaving running_ false and port_ 0.
    Impl(Transport transport, const ServerCertificates& certificates, unsigned short port) : transport_(transport)
    {
        if (transport_ == Transport::Tls && !setUpTls(certificates))
            return;
        asio::error_code error;
        // Port 0 lets the system pick a free port, which is read back from the acceptor after
        // listening.
        asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        acceptor_.open(endpoint.protocol(), error);
        if (!error)
            acceptor_.set_option(asio::socket_base::reuse_address(true), error);
        if (!error)
            acceptor_.bind(endpoint, error);
        if (!error)
            acceptor_.listen(asio::socket_base::max_listen_connections, error);
        if (error)
            return;
        port_ = acceptor_.local_endpoint(error).port();
        accept();
        // From here on, every handler, the users' HttpHandlers included, runs on this thread;
        // running_ is set only after all steps succeeded.
        thread_ = std::thread([this] { io_.run(); });
        running_ = true;
    }

    ~Impl()
    {
        // Dropping the work guard and stopping the context makes run() return so the thread can be
        // joined. Pending connections then die with io_, which is destroyed before state_.
        work_.reset();
        io_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    bool setUpTls(const ServerCertificates& certificates)
    {
        // The rogue set comes from another fresh CA, so its server certificate is not signed by
        // the CA kept in caPem_.
        ServerCertificates rogue = makeCertificates();
        caPem_ = certificates.caPem;
        return loadCertificate(goodTls_, certificates) && loadCertificate(rogueTls_, rogue);
    }

    void accept()
    {
        acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
            // Aborted means the acceptor was closed or the context stopped; not re-arming then
            // ends the accept loop.
            if (error == asio::error::operation_aborted)
                return;
            // Other accept errors skip that connection but still re-arm accept below.
            if (!error) {
                ++accepted_;
                // Replies go out as soon as they are written, as a real service's do: without
                // this, the last part of a long reply waits for the client's delayed ack.
                asio::error_code ignored;
                socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                serve(std::move(socket));
            }
            accept();
        });
    }

    void serve(asio::ip::tcp::socket socket)
    {
        if (transport_ == Transport::Plain) {
            // The connection keeps itself alive through the shared_ptr its pending handlers
            // capture.
            std::make_shared<ServerConnection<asio::ip::tcp::socket>>(std::move(socket), state_)->start();
            return;
        }
        // The context is picked at accept time, so setInvalidTls affects only connections accepted
        // after the call.
        asio::ssl::context& context = invalidTls_ ? rogueTls_ : goodTls_;
        std::make_shared<ServerConnection<TlsStream>>(TlsStream(std::move(socket), context), state_)->start();
    }

    // Declared before the I/O context: connections that the context destroys refer to them.
    ServerState state_;
    asio::ssl::context goodTls_{asio::ssl::context::tls_server};
    asio::ssl::context rogueTls_{asio::ssl::context::tls_server};
    Transport transport_;
    std::string caPem_;
    // Atomic because the test's thread writes invalidTls_ and reads accepted_ while the server
    // thread uses them.
    std::atomic<bool> invalidTls_{false};
    std::atomic<size_t> accepted_{0};
    bool running_ = false;
    unsigned short port_ = 0;

    asio::io_context io_;
    // The work guard keeps run() from returning while no operation is pending.
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    asio::ip::tcp::acceptor acceptor_{io_};
    std::thread thread_;
};

RawServer::RawServer(const std::string& caFolder) : RawServer(Transport::Tls, caFolder)
{
}

// TLS gets freshly made certificates and port 0; plain HTTP gets empty ones.
RawServer::RawServer(Transport transport, const std::string& caFolder)
    : RawServer(transport, transport == Transport::Tls ? makeCertificates() : ServerCertificates(), 0)
{
    // A CA that cannot be written marks the server as not running.
    if (transport == Transport::Tls && running() && !writeCaFile(caFolder + "/cacert.pem", caPem()))
        impl_->running_ = false;
}

RawServer::RawServer(Transport transport, const ServerCertificates& certificates, unsigned short port)
    : impl_(std::make_unique<Impl>(transport, certificates, port))
{
}

RawServer::~RawServer() = default;

bool RawServer::running() const
{
    return impl_->running_;
}

unsigned short RawServer::port() const
{
    return impl_->port_;
}

std::string RawServer::baseUrl() const
{
    const char* scheme = impl_->transport_ == Transport::Tls ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->port_);
}

std::string RawServer::url(const std::string& target) const
{
    return baseUrl() + target;
}

const std::string& RawServer::caPem() const
{
    return impl_->caPem_;
}

void RawServer::on(const std::string& method, const std::string& path, HttpHandler handler)
{
    impl_->state_.setHandler(method, path, std::move(handler));
}

void RawServer::setFallback(HttpHandler handler)
{
    impl_->state_.setFallback(std::move(handler));
}

void RawServer::setObserver(RequestObserver observer)
{
    impl_->state_.setObserver(std::move(observer));
}

void RawServer::setFault(const std::string& method, const std::string& path, const Fault& fault)
{
    impl_->state_.setFault(method, path, fault);
}

void RawServer::clearFaults()
{
    impl_->state_.clearFaults();
}

// A default Fault has kind Status, so the endpoint answers status and body instead of running its
// handler.
void RawServer::replyStatus(const std::string& method, const std::string& path, int status, const std::string& body)
{
    Fault fault;
    fault.status = status;
    fault.body = body;
    setFault(method, path, fault);
}

void RawServer::hangOn(const std::string& method, const std::string& path)
{
    Fault fault;
    fault.kind = Fault::Kind::Hang;
    setFault(method, path, fault);
}

void RawServer::truncateOn(const std::string& method, const std::string& path, const std::string& body,
                           long long declaredLength)
{
    // This sets a handler rather than a fault. A declared length of 0 or more makes answer close
    // the connection after the body.
    on(method, path, [body, declaredLength](const HttpRequest&) {
        HttpReply reply = HttpReply::text(200, body);
        reply.declaredLength = declaredLength;
        return reply;
    });
}

void RawServer::redirectChain(const std::string& path, int hops, const std::string& finalTarget)
{
    // Example with hops 2: path redirects to path?hop=1, that to path?hop=2, and that one to
    // finalTarget. A missing or non-numeric hop parameter counts as 0.
    on({}, path, [path, hops, finalTarget](const HttpRequest& request) {
        int hop = std::atoi(request.queryParam("hop").c_str());
        if (hops >= 0 && hop >= hops)
            return HttpReply::redirect(finalTarget);
        return HttpReply::redirect(path + "?hop=" + std::to_string(hop + 1));
    });
}

void RawServer::setInvalidTls(bool invalid)
{
    impl_->invalidTls_ = invalid;
}

std::vector<HttpRequest> RawServer::requests() const
{
    return impl_->state_.requests();
}

void RawServer::forgetRequests()
{
    impl_->state_.forgetRequests();
}

size_t RawServer::requestCount(const std::string& path) const
{
    size_t count = 0;
    // Matches path only, so requests that differ only in query count together; each call copies
    // the whole request list.
    for (const HttpRequest& request : requests())
        count += request.path == path ? 1 : 0;
    return count;
}

size_t RawServer::acceptedConnections() const
{
    return impl_->accepted_;
}

} // namespace qm::localcloud
