/*
 * Forwards each call on a server handle to the listener shared by the process's instances of the
 * pipe, naming this handle's instance; reads, writes and peeks go to the stream of the client that
 * the listener has connected to that instance.
 */
#include "platform/pipes/PipeServer.h"

namespace standin {

std::shared_ptr<PipeServer> PipeServer::create(const PipeAddress& address, DWORD maxInstances, bool firstInstance)
{
    std::shared_ptr<PipeListener> listener;
    std::shared_ptr<PipeListener::Instance> instance =
        PipeListener::addInstance(address, maxInstances, firstInstance, listener);
    if (!instance)
        return nullptr;
    return std::shared_ptr<PipeServer>(new PipeServer(std::move(listener), std::move(instance)));
}

PipeServer::~PipeServer()
{
    close();
}

BOOL PipeServer::connect()
{
    return listener_->connect(*instance_);
}

BOOL PipeServer::disconnect()
{
    return listener_->disconnect(*instance_);
}

BOOL PipeServer::peek(void* buffer, DWORD size, DWORD* copied, DWORD* available)
{
    auto stream = listener_->client(*instance_);
    // An instance without a client gives FALSE here, and the last error is not set in this method.
    return stream ? stream->peek(buffer, size, copied, available) : FALSE;
}

BOOL PipeServer::read(void* buffer, DWORD size, DWORD* done)
{
    // Zeroed first so that a call on an instance without a client still reports no bytes.
    if (done != nullptr)
        *done = 0;
    auto stream = listener_->client(*instance_);
    return stream ? stream->read(buffer, size, done) : FALSE;
}

BOOL PipeServer::write(const void* data, DWORD size, DWORD* done)
{
    if (done != nullptr)
        *done = 0;
    auto stream = listener_->client(*instance_);
    return stream ? stream->write(data, size, done) : FALSE;
}

void PipeServer::close()
{
    listener_->close(*instance_);
}

} // namespace standin
