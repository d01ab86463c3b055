#include "Corvane/src/workers/WebSocketThread.h"

#include <spdlog/spdlog.h>

WebSocketThread::WebSocketThread() : ThreadInstance("WebSocket") {}

void WebSocketThread::stop()
{
    ThreadInstance::stop();
    // Not built yet: post qm::WebSocketManager::stop into the manager's event loop.
}

void WebSocketThread::run()
{
    // Not built yet: running the WebSocket manager.
    spdlog::warn("[Thread] {} thread body not built yet.", name);
}
