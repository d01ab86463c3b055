// The completion port object behind CreateIoCompletionPort, and the table of handles bound to
// a port.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/base/Handles.h"
#include "platform/files/FileTypes.h"

namespace standin {

class CompletionPort : public HandleObject {
public:
    struct Packet {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        DWORD error = 0; // 0 for a completed transfer
    };
    enum class Take { Packet, TimedOut, Closed };

    // Queues a packet; a closed port drops it.
    void post(const Packet& packet);
    Take take(Packet& packet, DWORD milliseconds);
    // Wakes every waiter and drops the queued packets.
    void close() override;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Packet> packets_;
    bool closed_ = false;
};

// The port and key a handle's object was bound to. False when it is bound to none, or its
// port was closed.
bool boundPort(const HandleObject* object, std::shared_ptr<CompletionPort>& port, ULONG_PTR& key);

} // namespace standin
