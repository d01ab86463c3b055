/*
 * Runs a websocketpp TLS server bound to loopback on its own asio thread and exposes switchable
 * faults. The constructor initialises asio, binds the handlers, listens and starts the loop
 * thread; any failure leaves running_ false, and the destructor then does nothing. validate checks
 * and logs each opening handshake. Open connections live in frames_ with a per-connection frame
 * counter, and both incoming messages and push count toward the drop limit. Fault flags are
 * atomics read on the loop thread, while the recorded lists and frames_ share mutex_ with the
 * public accessors called from other threads.
 */
#include "tools/localcloud/wss/WssServer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>
#include <websocketpp/config/asio.hpp>
#include <websocketpp/server.hpp>

namespace qm::localcloud {
namespace {

using Server = websocketpp::server<websocketpp::config::asio_tls>;
using Handle = websocketpp::connection_hdl;
using TlsContext = std::shared_ptr<asio::ssl::context>;

// The value of one query parameter, matched by its whole name.
std::string queryValue(const std::string& resource, const std::string& name)
{
    // Parameters are split on '&' after the first '?'. With name "uid", "?uid=7&x=1" yields "7",
    // while "?uidx=7" yields nothing because the pair must start with "uid=". The first match
    // wins, and an absent name gives an empty string.
    const size_t question = resource.find('?');
    if (question == std::string::npos)
        return {};
    size_t start = question + 1;
    // The <= bound lets a trailing empty segment, as after a final '&', be examined once; start
    // then passes the size and the loop ends.
    while (start <= resource.size()) {
        size_t end = resource.find('&', start);
        if (end == std::string::npos)
            end = resource.size();
        const std::string pair = resource.substr(start, end - start);
        if (pair.rfind(name + "=", 0) == 0)
            return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return {};
}

std::string pathOf(const std::string& resource)
{
    // With no '?', find returns npos and substr keeps the whole string.
    return resource.substr(0, resource.find('?'));
}

TlsContext makeTlsContext(const ServerCertificates& certificates)
{
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    asio::error_code error;
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                             | asio::ssl::context::no_sslv3,
                         error);
    // The key is loaded only if the chain loaded. Either failure is logged, but the context is
    // still returned and used.
    context->use_certificate_chain(asio::buffer(certificates.serverCertPem), error);
    if (!error)
        context->use_private_key(asio::buffer(certificates.serverKeyPem), asio::ssl::context::pem, error);
    if (error)
        spdlog::error("Local cloud WSS: certificate not loaded: {}", error.message());
    return context;
}

// A certificate and its key as OpenSSL objects, to put on one connection.
class OpenSslCertificate {
public:
    // A PEM that does not parse leaves that member null, and useOn then does nothing, so the
    // handshake keeps the certificate from the context.
    explicit OpenSslCertificate(const ServerCertificates& certificates)
    {
        BIO* cert = BIO_new_mem_buf(certificates.serverCertPem.data(), static_cast<int>(certificates.serverCertPem.size()));
        BIO* key = BIO_new_mem_buf(certificates.serverKeyPem.data(), static_cast<int>(certificates.serverKeyPem.size()));
        certificate_ = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        key_ = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        // The memory BIOs are needed only for parsing; the parsed X509 and key belong to this
        // object and are freed in its destructor.
        BIO_free(cert);
        BIO_free(key);
    }
    ~OpenSslCertificate()
    {
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    OpenSslCertificate(const OpenSslCertificate&) = delete;
    OpenSslCertificate& operator=(const OpenSslCertificate&) = delete;

    void useOn(SSL* connection) const
    {
        if (certificate_ != nullptr && key_ != nullptr) {
            // These set the certificate and key on this one connection, in place of the ones the
            // context supplied.
            SSL_use_certificate(connection, certificate_);
            SSL_use_PrivateKey(connection, key_);
        }
    }

private:
    X509* certificate_ = nullptr;
    EVP_PKEY* key_ = nullptr;
};

} // namespace

class WssServer::Impl {
public:
    Impl(const ServerCertificates& certificates, std::string userId, std::string loginUuid, unsigned short port)
        : userId_(std::move(userId)), loginUuid_(std::move(loginUuid)), good_(certificates), rogue_(makeCertificates())
    {
        server_.clear_access_channels(websocketpp::log::alevel::all);
        server_.clear_error_channels(websocketpp::log::elevel::all);
        std::error_code error;
        server_.init_asio(&io_, error);
        // When init fails or the certificate is empty, the constructor returns before listening,
        // leaving running_ false and port_ 0.
        if (error || certificates.serverCertPem.empty())
            return;
        bindHandlers();
        server_.set_reuse_addr(true);
        // With port 0 the system picks a port; the port actually bound is read back from the local
        // endpoint below.
        server_.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
        if (!error)
            server_.start_accept(error);
        asio::error_code endpointError;
        if (!error)
            port_ = server_.get_local_endpoint(endpointError).port();
        if (error || endpointError) {
            spdlog::error("Local cloud WSS: cannot listen on port {}", port);
            return;
        }
        // running_ is set only once the thread exists; the destructor relies on it to decide
        // whether there is a loop to stop and join.
        thread_ = std::thread([this] { runLoop(); });
        running_ = true;
    }

    ~Impl()
    {
        if (!running_)
            return;
        // Stopping and closing are posted so they run on the loop thread that owns the
        // connections.
        asio::post(io_, [this] {
            std::error_code ignored;
            server_.stop_listening(ignored);
            closeAll();
        });
        // Lets the closes go out before the loop ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        io_.stop();
        thread_.join();
    }

    void runLoop()
    {
        try {
            // run returns when stopped; an exception escaping a handler ends the loop, and nothing
            // more is served after that.
            io_.run();
        } catch (const std::exception& error) {
            spdlog::error("Local cloud WSS: loop ended: {}", error.what());
        }
    }

    void bindHandlers()
    {
        // The context is made when the server prepares to accept the next connection, so the
        // certificate a CA did not sign is chosen during each handshake instead.
        server_.set_tls_init_handler([this](Handle) {
            TlsContext context = makeTlsContext(good_);
            // The callback runs during every handshake with this Impl as its argument, so changing
            // invalidTls_ affects the next handshake even on a context already made.
            SSL_CTX_set_cert_cb(context->native_handle(), &Impl::chooseCertificate, this);
            return context;
        });
        server_.set_validate_handler([this](Handle handle) { return validate(handle); });
        server_.set_open_handler([this](Handle handle) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only connections that passed validate and opened are entered, each starting at zero
            // frames.
            frames_[handle] = 0;
        });
        server_.set_close_handler([this](Handle handle) { forget(handle); });
        server_.set_fail_handler([this](Handle handle) { forget(handle); });
        server_.set_message_handler([this](Handle handle, Server::message_ptr message) { onMessage(handle, message); });
    }

    static int chooseCertificate(SSL* connection, void* self)
    {
        const Impl* impl = static_cast<const Impl*>(self);
        if (impl->invalidTls_)
            impl->rogue_.useOn(connection);
        return 1;
    }

    bool validate(Handle handle)
    {
        Server::connection_ptr connection = server_.get_con_from_hdl(handle);
        const std::string resource = connection->get_resource();
        // Every condition must hold: not refused, the exact path with the query stripped, a
        // non-empty configured user id, and matching uid and loginUuid values.
        const bool accepted = !refused_ && pathOf(resource) == kWssPath && !userId_.empty()
            && queryValue(resource, "uid") == userId_ && queryValue(resource, "loginUuid") == loginUuid_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Every handshake is recorded, refused ones included, in arrival order.
            handshakes_.push_back({resource, accepted});
        }
        if (!accepted)
            connection->set_status(websocketpp::http::status_code::forbidden);
        return accepted;
    }

    void forget(Handle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        frames_.erase(handle);
    }

    void onMessage(Handle handle, const Server::message_ptr& message)
    {
        const std::string payload = message->get_payload();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The message is recorded before the drop check, so the frame that reaches the limit
            // still appears in received_.
            received_.emplace_back(std::chrono::steady_clock::now(), payload);
        }
        if (countFrame(handle))
            return;
        std::error_code ignored;
        // The pong is sent without calling countFrame; only the received ping counted toward the
        // limit.
        if (payload == "ping" && !silent_)
            server_.send(handle, "pong", websocketpp::frame::opcode::text, ignored);
    }

    // Counts a frame of the connection; true when that frame reached the drop limit and the
    // connection was cut (without a closing handshake).
    bool countFrame(Handle handle)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto found = frames_.find(handle);
            // Unknown handles and a zero limit never drop. With dropAfter_ at 3, the first and
            // second frames return false, and the third erases the entry and cuts the connection.
            if (found == frames_.end() || dropAfter_ == 0 || ++found->second < dropAfter_)
                return false;
            // Erasing under the lock means openCount falls at once, before the posted terminate
            // runs, and later frames on this handle are no longer counted.
            frames_.erase(found);
        }
        // Cut on the server's own thread: a push comes from another one.
        asio::post(io_, [this, handle] {
            std::error_code error;
            Server::connection_ptr connection = server_.get_con_from_hdl(handle, error);
            // A handle whose connection is already gone yields an error and is skipped.
            if (!error)
                connection->terminate(websocketpp::lib::error_code());
        });
        return true;
    }

    size_t push(const std::string& text)
    {
        if (silent_)
            return 0;
        // The handles are copied out so the sends run without holding mutex_.
        std::vector<Handle> open = openHandles();
        size_t sent = 0;
        for (const Handle& handle : open) {
            std::error_code error;
            server_.send(handle, text, websocketpp::frame::opcode::text, error);
            if (!error)
                ++sent;
            // A pushed frame counts toward the drop limit even when its send failed.
            countFrame(handle);
        }
        return sent;
    }

    std::vector<Handle> openHandles()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Handle> open;
        for (const auto& entry : frames_)
            open.push_back(entry.first);
        return open;
    }

    void closeAll()
    {
        for (const Handle& handle : openHandles()) {
            std::error_code ignored;
            // Close errors are ignored; the close handler removes the entry from frames_ once the
            // close completes.
            server_.close(handle, websocketpp::close::status::going_away, "closing", ignored);
        }
    }

    const std::string userId_;
    const std::string loginUuid_;
    const ServerCertificates good_;
    const OpenSslCertificate rogue_;
    // The fault flags are atomics because the public setters write them while the loop thread
    // reads them.
    std::atomic<bool> refused_{false};
    std::atomic<bool> invalidTls_{false};
    std::atomic<bool> silent_{false};
    std::atomic<size_t> dropAfter_{0};

    mutable std::mutex mutex_;
    // owner_less orders the weak connection handles by ownership, so a handle stays a usable key
    // after its connection has expired.
    std::map<Handle, size_t, std::owner_less<Handle>> frames_;
    std::vector<WssHandshake> handshakes_;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> received_;

    bool running_ = false;
    unsigned short port_ = 0;
    asio::io_context io_;
    Server server_;
    std::thread thread_;
};

WssServer::WssServer(const ServerCertificates& certificates, std::string userId, std::string loginUuid,
                     unsigned short port)
    : impl_(std::make_unique<Impl>(certificates, std::move(userId), std::move(loginUuid), port))
{
}

WssServer::~WssServer() = default;

bool WssServer::running() const
{
    return impl_->running_;
}

unsigned short WssServer::port() const
{
    return impl_->port_;
}

std::string WssServer::hostAndPort() const
{
    return "127.0.0.1:" + std::to_string(impl_->port_);
}

size_t WssServer::push(const std::string& text)
{
    return impl_->push(text);
}

void WssServer::closeAll()
{
    // The close is posted to the loop thread, so this returns before any close frame is sent.
    asio::post(impl_->io_, [impl = impl_.get()] { impl->closeAll(); });
}

size_t WssServer::openCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    // This counts connections that opened and have not yet closed, failed or been dropped.
    return impl_->frames_.size();
}

void WssServer::setRefused(bool refused)
{
    impl_->refused_ = refused;
}

void WssServer::setDropAfterFrames(size_t frames)
{
    impl_->dropAfter_ = frames;
}

void WssServer::setInvalidTls(bool invalid)
{
    impl_->invalidTls_ = invalid;
}

void WssServer::setSilent(bool silent)
{
    impl_->silent_ = silent;
}

void WssServer::clearFaults()
{
    setRefused(false);
    setDropAfterFrames(0);
    setInvalidTls(false);
    setSilent(false);
}

std::vector<WssHandshake> WssServer::handshakes() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->handshakes_;
}

std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> WssServer::received() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->received_;
}

bool WssServer::waitUntil(const std::function<bool(const WssServer&)>& done, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(*this)) {
        // The predicate is checked before the deadline, so a condition that already holds returns
        // true even with a zero limit; otherwise it is polled every 10 ms.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace qm::localcloud
