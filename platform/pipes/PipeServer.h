// The server's handle of one instance of a named pipe. The instances a process makes of one
// name share its listener (PipeListener), which connects each arriving client to an instance
// that listens; each instance serves one client at a time.
#pragma once

#include <memory>

#include "platform/base/Handles.h"
#include "platform/pipes/PipeListener.h"

namespace standin {

class PipeAddress;

class PipeServer : public HandleObject {
public:
    // A new instance of the address's pipe (see PipeListener::addInstance); null with the last
    // error set on failure.
    static std::shared_ptr<PipeServer> create(const PipeAddress& address, DWORD maxInstances, bool firstInstance);
    ~PipeServer() override;

    BOOL connect();
    BOOL disconnect();
    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* data, DWORD size, DWORD* done) override;
    void close() override;
    BOOL peek(void* buffer, DWORD size, DWORD* copied, DWORD* available);

private:
    PipeServer(std::shared_ptr<PipeListener> listener, std::shared_ptr<PipeListener::Instance> instance)
        : listener_(std::move(listener)), instance_(std::move(instance))
    {
    }

    const std::shared_ptr<PipeListener> listener_;
    const std::shared_ptr<PipeListener::Instance> instance_;
};

} // namespace standin
