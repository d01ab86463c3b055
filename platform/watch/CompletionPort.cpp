/*
 * Implements completion ports as a packet queue guarded by a mutex and a condition variable. It
 * also keeps a process-wide table that binds file objects to a port and a key.
 * CreateIoCompletionPort either makes a bare port or binds a file object to a new or an existing
 * port. Producers then find a file's port through boundPort and post packets to it, and
 * GetQueuedCompletionStatus waits on take. The table holds ports weakly, so a binding never keeps
 * its port alive, and each binding removes itself when its file object is closed.
 */
#include "platform/watch/CompletionPort.h"

#include <chrono>
#include <unordered_map>

#include "platform/base/LastError.h"
#include "platform/files/FileObject.h"
#include "platform/watch/WatchApi.h"

namespace standin {
namespace {

// port is weak, so a binding stops counting once the port object is destroyed; key is what
// boundPort hands to producers for this file.
struct Binding {
    std::weak_ptr<CompletionPort> port;
    ULONG_PTR key = 0;
};

struct BindingTable {
    std::mutex mutex;
    // Keyed by the raw object pointer. The close action added in bind erases the entry, so a later
    // object at the same address is not taken as bound.
    std::unordered_map<const HandleObject*, Binding> bindings;
};

BindingTable& bindingTable()
{
    // Never deleted, so close actions that run late in process exit still find a live table.
    static BindingTable* table = new BindingTable(); // lives until the process ends
    return *table;
}

// Binds a file object to a port; false when it is bound already.
bool bind(const std::shared_ptr<FileObject>& file, const std::shared_ptr<CompletionPort>& port, ULONG_PTR key)
{
    auto& table = bindingTable();
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.bindings.find(file.get());
        // A binding whose port is gone counts as no binding and is overwritten. A file can be
        // bound again only after its old port object has been destroyed.
        if (it != table.bindings.end() && !it->second.port.expired())
            return false;
        table.bindings[file.get()] = Binding{port, key};
    }
    const HandleObject* raw = file.get();
    // The action captures the raw pointer rather than the shared_ptr, so it does not keep the file
    // object alive.
    file->addCloseAction([raw] {
        auto& t = bindingTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        t.bindings.erase(raw);
    });
    return true;
}

} // namespace

void CompletionPort::post(const Packet& packet)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A packet posted after close is dropped without a trace; post has no result to report it
        // with.
        if (closed_)
            return;
        packets_.push_back(packet);
    }
    // The notify comes after the lock is released, so the woken taker does not block on the mutex
    // right away.
    ready_.notify_one();
}

CompletionPort::Take CompletionPort::take(Packet& packet, DWORD milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Closed wins over queued packets, and close also empties the queue.
    auto ready = [this] { return closed_ || !packets_.empty(); };
    // The predicate forms recheck after spurious wakeups. With 0 ms, wait_for tests the predicate
    // once and returns TimedOut when the queue is empty.
    if (milliseconds == INFINITE)
        ready_.wait(lock, ready);
    else if (!ready_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return Take::TimedOut;
    if (closed_)
        return Take::Closed;
    packet = packets_.front();
    packets_.pop_front();
    return Take::Packet;
}

void CompletionPort::close()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        packets_.clear();
    }
    ready_.notify_all();
}

bool boundPort(const HandleObject* object, std::shared_ptr<CompletionPort>& port, ULONG_PTR& key)
{
    auto& table = bindingTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.bindings.find(object);
    if (it == table.bindings.end())
        return false;
    port = it->second.port.lock();
    key = it->second.key;
    // Returns false both when there is no binding and when the port is gone. In the second case
    // key is still written.
    return port != nullptr;
}

} // namespace standin

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingCompletionPort, ULONG_PTR completionKey, DWORD)
{
    // INVALID_HANDLE_VALUE as the file asks only for a new, unbound port; passing an existing port
    // along with it is refused.
    if (fileHandle == INVALID_HANDLE_VALUE) {
        if (existingCompletionPort != nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return standin::registerHandle(std::make_shared<standin::CompletionPort>());
    }
    auto file = standin::lookUpHandleAs<standin::FileObject>(fileHandle);
    if (!file)
        return nullptr;
    std::shared_ptr<standin::CompletionPort> port;
    HANDLE portHandle = existingCompletionPort;
    if (existingCompletionPort != nullptr) {
        port = standin::lookUpHandleAs<standin::CompletionPort>(existingCompletionPort);
        if (!port)
            return nullptr;
    } else {
        port = std::make_shared<standin::CompletionPort>();
    }
    // The binding is made before a new port is registered. A refused binding, where the file is
    // already on a live port, therefore leaves no port handle behind.
    if (!standin::bind(file, port, completionKey)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (portHandle == nullptr)
        portHandle = standin::registerHandle(port);
    return portHandle;
}

BOOL GetQueuedCompletionStatus(HANDLE completionPort, LPDWORD numberOfBytesTransferred, PULONG_PTR completionKey,
                               LPOVERLAPPED* overlapped, DWORD milliseconds)
{
    // *overlapped is cleared first, so a caller can tell a failed wait (null) from a dequeued
    // packet that carries an error (non-null).
    if (overlapped != nullptr)
        *overlapped = nullptr;
    auto port = standin::lookUpHandleAs<standin::CompletionPort>(completionPort);
    if (!port)
        return FALSE;
    standin::CompletionPort::Packet packet;
    switch (port->take(packet, milliseconds)) {
    case standin::CompletionPort::Take::TimedOut:
        SetLastError(WAIT_TIMEOUT);
        return FALSE;
    case standin::CompletionPort::Take::Closed:
        SetLastError(ERROR_ABANDONED_WAIT_0);
        return FALSE;
    case standin::CompletionPort::Take::Packet:
        break;
    }
    if (numberOfBytesTransferred != nullptr)
        *numberOfBytesTransferred = packet.bytes;
    if (completionKey != nullptr)
        *completionKey = packet.key;
    if (overlapped != nullptr)
        *overlapped = packet.overlapped;
    // A packet with an error still fills every output, then returns FALSE with that error as the
    // last error.
    if (packet.error != 0) {
        SetLastError(packet.error);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE completionPort, DWORD numberOfBytesTransferred, ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped)
{
    auto port = standin::lookUpHandleAs<standin::CompletionPort>(completionPort);
    if (!port)
        return FALSE;
    // error is 0, so this packet comes out of GetQueuedCompletionStatus as TRUE.
    port->post(standin::CompletionPort::Packet{numberOfBytesTransferred, completionKey, overlapped, 0});
    return TRUE;
}
