#include "Corvane/src/workers/WebSocketThread.h"

#include "Corvane/src/websocket/WebSocketManager.h"

WebSocketThread::WebSocketThread() : ThreadInstance("WebSocket") {}

// Posts only into a manager that exists; a thread that never ran has none, and the next run
// starts with a fresh one.
void WebSocketThread::stop()
{
    ThreadInstance::stop();
    qm::WebSocketManager::postStop();
}

// A stop that came before the manager existed left only the flag, which is read once the
// manager is in place (a stop after that reaches the manager's loop).
void WebSocketThread::run()
{
    qm::WebSocketManager* manager = qm::WebSocketManager::getInstance();
    if (!isStopped())
        manager->start();
    qm::WebSocketManager::destroyInstance();
}
