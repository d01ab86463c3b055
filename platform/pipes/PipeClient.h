// The client end of a named pipe, and the knock on a pipe's socket that opens it or asks
// whether it is free.
#pragma once

#include <memory>

#include "platform/base/Handles.h"
#include "platform/pipes/PipeStream.h"

namespace standin {

class PipeAddress;

class PipeClient : public HandleObject {
public:
    explicit PipeClient(int fd) : stream_(std::make_shared<PipeStream>(fd)) {}
    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* data, DWORD size, DWORD* done) override;
    void close() override { stream_->shutDown(); }
    BOOL peek(void* buffer, DWORD size, DWORD* copied, DWORD* available);
    int socket() const { return stream_->descriptor(); }

private:
    std::shared_ptr<PipeStream> stream_;
};

enum class KnockResult { NoServer, Accepted, Busy, Denied, NoAnswer, Failed };

// Sends the request (a handshake byte) on a spare connection to the pipe's socket, or on a
// fresh one when there is none or the server has let it go, and reads the answer within
// answerTimeOutMs (-1: no limit). NoAnswer: none came in time, or the server closed the
// connection first. An accepted open hands the connection over through connected (non-null);
// after a busy answer, or a free one to a wait, it is kept as a spare; otherwise it is closed.
// Failed leaves the last error set.
KnockResult knock(const PipeAddress& address, char request, int answerTimeOutMs, int* connected);

} // namespace standin
