// One pipe that a service double serves: every connection's bytes, up to the client's close,
// are one message, recorded in the machine root and handed to the double's handler.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"

namespace qmtest {

class ServicePipe {
public:
    using Handler = std::function<void(const std::string& message)>;

    // Serves the pipe on a thread of its own; messages are appended to the machine root's
    // "<record>" file (JSON lines {"pipe", "bytes"}).
    ServicePipe(const std::wstring& pipeName, std::string record, Handler handler);
    ~ServicePipe();
    ServicePipe(const ServicePipe&) = delete;
    ServicePipe& operator=(const ServicePipe&) = delete;

    bool serving() const { return pipe_ != INVALID_HANDLE_VALUE; }

private:
    void serve();

    std::wstring name_;
    std::string record_;
    Handler handler_;
    HANDLE pipe_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The messages recorded in the machine root's file, in arrival order (connections that sent
// nothing included, as empty messages).
std::vector<std::string> recordedMessages(const std::string& record);

} // namespace qmtest
