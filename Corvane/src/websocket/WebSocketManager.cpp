/*
 * Runs the lifecycle of the notification connection on the manager's own asio loop. The
 * constructor wires the websocketpp handlers and both timers, start binds the client and enters
 * the loop, and stop tears everything down inside it. reconnect makes a connection unless one is
 * open or opening; onClose and onFail set channelLost and start the reconnect timer, which calls
 * reconnect on each tick until onOpen stops it. onOpen starts the heartbeat and, after a loss,
 * asks catchUp for what was missed.
 */
#include "Corvane/src/websocket/WebSocketManager.h"

#include <asio/post.hpp>
#include <spdlog/spdlog.h>

#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/syncfile/PushedItems.h"

namespace qm {

// workGuard keeps run from returning while no handler is pending; it relies on ioContext being
// declared, and so built, first.
WebSocketManager::WebSocketManager()
    : workGuard(asio::make_work_guard(ioContext)),
      heartbeatTimer(new RepeatingTimer(ioContext, kHeartbeatMs)),
      reconnectTimer(new RepeatingTimer(ioContext, kReconnectMs))
{
    // Turns off the websocketpp access log.
    client.clear_access_channels(websocketpp::log::alevel::all);
    client.set_tls_init_handler([this](websocketpp::connection_hdl handle) { return onTlsInit(handle); });
    client.set_open_handler([this](websocketpp::connection_hdl handle) { onOpen(handle); });
    client.set_close_handler([this](websocketpp::connection_hdl handle) { onClose(handle); });
    client.set_fail_handler([this](websocketpp::connection_hdl handle) { onFail(handle); });
    client.set_message_handler([this](websocketpp::connection_hdl, Client::message_ptr message) {
        onMessage(message->get_payload());
    });
    heartbeatTimer->setCallback([this](const std::error_code&) { sendHeartbeat(); });
    reconnectTimer->setCallback([this](const std::error_code&) { onReconnectTimer(); });
    // Starts with an empty record of pushed items.
    PushedItems::forget();
}

WebSocketManager::~WebSocketManager()
{
    delete heartbeatTimer;
    delete reconnectTimer;
    connection.reset();
}

void WebSocketManager::start()
{
    // init_asio must precede get_connection; run then blocks this thread until stop ends the loop,
    // since the work guard would otherwise keep it going.
    client.init_asio(&ioContext);
    reconnect();
    ioContext.run();
}

void WebSocketManager::stop()
{
    if (connection) {
        std::error_code error;
        // The error-code overload, so a failed close is logged instead of thrown.
        connection->close(websocketpp::close::status::normal, "Client closing connection", error);
        if (error)
            spdlog::error("Error closing connection: {}", error.message());
        connection.reset();
    }
    // Both timers stop before the loop ends, so no tick calls reconnect or sendPing afterwards.
    reconnectTimer->stop();
    heartbeatTimer->stop();
    catchUp.stop();
    ioContext.stop();
}

void WebSocketManager::postStop()
{
    withExistingInstance([](WebSocketManager& manager) {
        // stop runs on the loop's thread, never on the caller's.
        asio::post(manager.ioContext, [&manager] { manager.stop(); });
    });
}

std::string WebSocketManager::connectionAddress()
{
    // The values are joined as they are, without URL encoding.
    return "wss://" + LoginValues::wsHost + "/wssrv/ws?uid=" + LoginValues::userId
        + "&loginUuid=" + LoginValues::macAddress;
}

void WebSocketManager::reconnect()
{
    if (connection) {
        const websocketpp::session::state::value state = connection->get_state();
        if (state == websocketpp::session::state::open) {
            spdlog::info("Connection already established, skip reconnect");
            return;
        }
        if (state == websocketpp::session::state::connecting) {
            spdlog::info("Connection is in progress, skip reconnect");
            return;
        }
        // A closing or closed connection is dropped; a failure to close it is ignored.
        std::error_code ignored;
        connection->close(websocketpp::close::status::normal, "Reconnecting", ignored);
        connection.reset();
    }
    const std::string address = connectionAddress();
    spdlog::info("{}", address);
    std::error_code error;
    // On error no connection is kept, and only a reconnect timer already running tries again.
    connection = client.get_connection(address, error);
    if (error) {
        spdlog::error("could not create connection because: {}", error.message());
        connection.reset();
        return;
    }
    // connect only starts the attempt; onOpen or onFail reports the outcome later.
    client.connect(connection);
    // Fails quietly while the connection is still opening.
    sendPing();
}

// The error code is not looked at: a ping that cannot go out is simply lost.
void WebSocketManager::sendPing()
{
    if (connection)
        connection->send(std::string("ping"), websocketpp::frame::opcode::text);
}

void WebSocketManager::onOpen(websocketpp::connection_hdl)
{
    spdlog::info("websocket connection successful.");
    // Ends the retries and starts the ping every 2000 ms.
    reconnectTimer->stop();
    sendPing();
    heartbeatTimer->start();
    // false at first, so the first open after start asks for no listing.
    if (channelLost) {
        channelLost = false;
        catchUp.ask();
    }
}

void WebSocketManager::onClose(websocketpp::connection_hdl)
{
    spdlog::info("websocket disconnected ");
    channelLost = true;
    // reconnect runs every 3000 ms from here, and skips while an attempt is still connecting.
    reconnectTimer->start();
}

// A failed attempt, the first one included, is tried again by the reconnect timer.
void WebSocketManager::onFail(websocketpp::connection_hdl)
{
    spdlog::error("websocket failed. ");
    channelLost = true;
    reconnectTimer->start();
}

void WebSocketManager::sendHeartbeat()
{
    // Keeps an exception out of the timer callback.
    try {
        sendPing();
    } catch (const std::exception& error) {
        spdlog::error("Send heartbeat error: {}", error.what());
    }
}

void WebSocketManager::onReconnectTimer()
{
    spdlog::info("websocket reconnect...");
    reconnect();
}

} // namespace qm
