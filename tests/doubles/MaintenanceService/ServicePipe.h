// One pipe that a service double serves: every connection's bytes, up to the client's close,
// are one message, recorded in the machine root and handed to the double's handler. As a real
// service does, it keeps instances listening at all times: the moment a client has connected,
// the next instance is made, before that client is served; a client is told busy only when
// several connect faster than one new instance is made. Messages are handled one at a time, in
// the order their clients connected.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CommonPart/pipe/PipeAccessRules.h"
#include "platform/win32.h"

namespace qmtest {

class ServicePipe {
public:
    using Handler = std::function<void(const std::string& message)>;

    // Serves the pipe on threads of its own; messages are appended to the machine root's
    // "<record>" file (JSON lines {"pipe", "bytes"}).
    ServicePipe(const std::wstring& pipeName, std::string record, Handler handler);
    ~ServicePipe();
    ServicePipe(const ServicePipe&) = delete;
    ServicePipe& operator=(const ServicePipe&) = delete;

    // The first instance was made (another server did not hold the name).
    bool serving() const { return serving_; }

private:
    // Waits for a client on the oldest listening instance, makes the next one, and hands the
    // connected one to serve().
    void listen();
    // Reads each connected instance's message to its end, closes the instance, records and
    // handles the message.
    void serve();
    HANDLE nextConnected();
    // Closes the handle unless the destructor has (under the mutex).
    void closeOwned(HANDLE handle);

    std::wstring name_;
    std::string record_;
    Handler handler_;
    PipeAccessRules rules_; // built once: a new instance is made the moment a client connects
    bool serving_ = false;
    std::mutex mutex_;
    std::condition_variable connected_;
    std::deque<HANDLE> listening_; // oldest first: clients connect to the oldest
    std::deque<HANDLE> waiting_;   // connected, not served yet, in the order of connection
    std::set<HANDLE> open_;        // every instance handle not closed yet
    bool stopping_ = false;
    std::thread listener_;
    std::thread server_;
};

// The messages recorded in the machine root's file, in arrival order (connections that sent
// nothing included, as empty messages).
std::vector<std::string> recordedMessages(const std::string& record);

} // namespace qmtest
