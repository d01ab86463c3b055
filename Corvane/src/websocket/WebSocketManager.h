// The notification channel of the cloud service: one TLS WebSocket connection kept open while a
// sync root runs, a "ping" heartbeat, reconnects after a loss or a failed attempt, and each
// announced server change turned into sync tasks (a traffic announcement goes to the sync space
// window). Once a connection opens after one was lost or failed, what the pushes may have missed
// meanwhile is listed (see CatchUpListing); a push that comes after a newer one about its item is
// dropped (see PushedItems). Everything runs on the WebSocket thread inside the manager's own I/O loop; the only
// entry from other threads is postStop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

#include "Corvane/src/syncfile/CatchUpListing.h"
#include "Corvane/src/thread/RepeatingTimer.h"
#include "Corvane/src/thread/SingletonInstance.h"

namespace qm {

class WebSocketManager : public SingletonInstance<WebSocketManager> {
    friend class SingletonInstance<WebSocketManager>;

public:
    using Client = websocketpp::client<websocketpp::config::asio_tls_client>;
    using TlsContext = std::shared_ptr<asio::ssl::context>;

    static constexpr std::uint64_t kHeartbeatMs = 2000;
    static constexpr std::uint64_t kReconnectMs = 3000;

    // Binds the client to the I/O context (a failure throws), connects and runs the loop until
    // stop ends it.
    void start();
    // Closes the connection and ends the loop; runs inside the loop.
    void stop();
    // Posts stop into the manager that exists now; nothing when there is none (a stop never
    // creates a manager, and a manager being deleted takes no post).
    static void postStop();

    // "wss://" + wsHost + "/wssrv/ws?uid=" + user id + "&loginUuid=" + MAC address.
    static std::string connectionAddress();
    // The CA bundle: the configured cppPath folder and "cacert.pem", one separator between.
    static std::string caBundlePath(const std::string& cppPath);

    // One frame's payload; the per-kind operations take the parsed message.
    void onMessage(const std::string& payload);
    // `restore`: a "RECYCLE", which may bring back an item a push deleted.
    void handleAdd(const nlohmann::json& message, bool restore = false);
    void handleCover(const nlohmann::json& message);
    void handleDelete(const nlohmann::json& message);
    void handleRename(const nlohmann::json& message);
    void handleMove(const nlohmann::json& message);

private:
    WebSocketManager();
    ~WebSocketManager();

    void reconnect();
    void sendPing();
    void sendHeartbeat();
    void onReconnectTimer();
    TlsContext onTlsInit(websocketpp::connection_hdl handle);
    void onOpen(websocketpp::connection_hdl handle);
    void onClose(websocketpp::connection_hdl handle);
    void onFail(websocketpp::connection_hdl handle);
    void handleRenameOrMove(const nlohmann::json& message, bool move);
    std::string deleteSyncFolder(const std::string& serverPath, std::int64_t fileId);

    asio::io_context ioContext;
    asio::executor_work_guard<asio::io_context::executor_type> workGuard;
    Client client;
    Client::connection_ptr connection;
    RepeatingTimer* heartbeatTimer = nullptr;
    RepeatingTimer* reconnectTimer = nullptr;
    // Set when a connection was lost or an attempt failed: pushes may have been missed.
    bool channelLost = false;
    CatchUpListing catchUp;
};

} // namespace qm
