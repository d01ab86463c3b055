// Runs the WebSocket notification channel.
#pragma once

#include "Corvane/src/thread/SingletonInstance.h"
#include "Corvane/src/thread/ThreadInstance.h"

// A singleton thread whose run() drives the WebSocket manager until it returns, then destroys it;
// stop() reaches that loop through postStop.
class WebSocketThread : public ThreadInstance, public SingletonInstance<WebSocketThread> {
public:
    void stop() override;

protected:
    void run() override;

private:
    friend class SingletonInstance<WebSocketThread>;
    WebSocketThread();
};
