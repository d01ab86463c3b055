/*
 * Peeks a pipe handle by finding out whether it is the client or the server end and handing the
 * call to that end. It also keeps the test hook that fails client writes: a count and an error
 * under one mutex, set by failNextPipeClientWrites and taken one at a time by each
 * PipeClient::write before any byte is sent.
 */
#include "platform/pipes/PipePeek.h"

#include <mutex>

#include "platform/base/LastError.h"
#include "platform/pipes/PipeClient.h"
#include "platform/pipes/PipeClientOrder.h"
#include "platform/pipes/PipeServer.h"

namespace {

std::mutex hookMutex;
unsigned failuresLeft = 0;
DWORD failureError = 0;

} // namespace

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD bufferSize, LPDWORD bytesRead, LPDWORD totalBytesAvail,
                   LPDWORD bytesLeftThisMessage)
{
    // Always zero because these pipes carry bytes, not messages; it is set before the lookup so
    // even a failed call leaves it defined.
    if (bytesLeftThisMessage != nullptr)
        *bytesLeftThisMessage = 0;
    auto object = standin::lookUpHandle(pipe);
    if (auto client = std::dynamic_pointer_cast<standin::PipeClient>(object))
        return client->peek(buffer, bufferSize, bytesRead, totalBytesAvail);
    if (auto server = std::dynamic_pointer_cast<standin::PipeServer>(object))
        return server->peek(buffer, bufferSize, bytesRead, totalBytesAvail);
    // Any handle that is neither end of a named pipe, an anonymous pipe end included, ends here.
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

namespace standin {

void failNextPipeClientWrites(unsigned count, DWORD error)
{
    std::lock_guard<std::mutex> lock(hookMutex);
    failuresLeft = count;
    failureError = error;
}

bool takePipeClientWriteFailure()
{
    std::lock_guard<std::mutex> lock(hookMutex);
    if (failuresLeft == 0)
        return false;
    --failuresLeft;
    SetLastError(failureError);
    return true;
}

BOOL PipeClient::read(void* buffer, DWORD size, DWORD* done)
{
    notePipeClientRead();
    return stream_->read(buffer, size, done);
}

BOOL PipeClient::peek(void* buffer, DWORD size, DWORD* copied, DWORD* available)
{
    notePipeClientRead();
    return stream_->peek(buffer, size, copied, available);
}

BOOL PipeClient::write(const void* data, DWORD size, DWORD* done)
{
    notePipeClientWrite();
    // Checked before the stream is touched, so a hooked failure sends nothing and reports zero
    // bytes written.
    if (takePipeClientWriteFailure()) {
        if (done != nullptr)
            *done = 0;
        return FALSE;
    }
    return stream_->write(data, size, done);
}

} // namespace standin
