/*
 * Implements the test WSS client on websocketpp over asio TLS. The constructor installs the
 * handlers, starts connecting and runs the client loop on its own thread. The handlers run on that
 * thread and update the state and frames under one mutex, notifying one condition variable. The
 * public waits block on that variable from the test thread until a predicate holds or a limit
 * passes. Destruction stops the loop and joins the thread before the members go.
 */
#include "tests/tools_localcloud_wss/WssTestClient.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

namespace wsstest {

using Client = websocketpp::client<websocketpp::config::asio_tls_client>;

class WssTestClient::Impl {
public:
    // Connecting moves to Open or to Ended; a failure and a close both end as Ended, so waitOpen
    // can tell either from success.
    enum class State { Connecting, Open, Ended };

    Impl(unsigned short port, const std::string& resource, const std::string& caPem)
    {
        client_.clear_access_channels(websocketpp::log::alevel::all);
        client_.clear_error_channels(websocketpp::log::elevel::all);
        client_.init_asio();
        // Each TLS connection verifies the server against only the given CA PEM, so a certificate
        // that CA did not sign fails the handshake and fires the fail handler.
        client_.set_tls_init_handler([caPem](websocketpp::connection_hdl) {
            auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
            context->set_verify_mode(asio::ssl::verify_peer);
            context->add_certificate_authority(asio::buffer(caPem));
            return context;
        });
        client_.set_open_handler([this](websocketpp::connection_hdl) { setState(State::Open); });
        client_.set_fail_handler([this](websocketpp::connection_hdl) { setState(State::Ended); });
        client_.set_close_handler([this](websocketpp::connection_hdl) { setState(State::Ended); });
        client_.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
            std::lock_guard<std::mutex> lock(mutex_);
            frames_.push_back(message->get_payload());
            changed_.notify_all();
        });
        std::error_code error;
        connection_ = client_.get_connection("wss://127.0.0.1:" + std::to_string(port) + resource, error);
        // A bad URI leaves the state Ended without starting a thread, so waitOpen returns false at
        // once.
        if (error) {
            state_ = State::Ended;
            return;
        }
        client_.connect(connection_);
        thread_ = std::thread([this] { client_.run(); });
    }

    ~Impl()
    {
        // stop makes run return so join can finish; the handlers capture this, so the thread must
        // end before the members are destroyed.
        client_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    void setState(State state)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        state_ = state;
        changed_.notify_all();
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for with a predicate checks it first, so an already met condition returns true at
        // once; false means the limit passed first.
        return changed_.wait_for(lock, limit, done);
    }

    Client client_;
    Client::connection_ptr connection_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Connecting;
    std::vector<std::string> frames_;
    std::thread thread_;
};

WssTestClient::WssTestClient(unsigned short port, const std::string& resource, const std::string& caPem)
    : impl_(std::make_unique<Impl>(port, resource, caPem))
{
}

WssTestClient::~WssTestClient() = default;

bool WssTestClient::waitOpen()
{
    // The wait's result is ignored and the state is read again, so a timeout while still
    // Connecting also yields false.
    impl_->waitFor([this] { return impl_->state_ != Impl::State::Connecting; }, std::chrono::seconds(10));
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->state_ == Impl::State::Open;
}

bool WssTestClient::waitEnded()
{
    return impl_->waitFor([this] { return impl_->state_ == Impl::State::Ended; }, std::chrono::seconds(10));
}

bool WssTestClient::send(const std::string& text)
{
    // websocketpp returns an error code that is empty on success, hence the negation.
    return !impl_->connection_->send(text, websocketpp::frame::opcode::text);
}

std::vector<std::string> WssTestClient::frames() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex_);
    return impl_->frames_;
}

bool WssTestClient::waitFrames(size_t count, std::chrono::milliseconds limit)
{
    // At least count frames, so extra frames still satisfy the wait.
    return impl_->waitFor([this, count] { return impl_->frames_.size() >= count; }, limit);
}

} // namespace wsstest
