#include "platform/pipes/PipeClient.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/pipes/NamedPipes.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeHandshake.h"

namespace standin {
namespace {

void setSendTimeOut(int fd, int milliseconds)
{
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

KnockResult answerOf(char answer)
{
    switch (answer) {
    case handshake::kAccepted: return KnockResult::Accepted;
    case handshake::kDenied: return KnockResult::Denied;
    default: return KnockResult::Busy;
    }
}

} // namespace

KnockResult knock(const PipeAddress& address, char request, int answerTimeOutMs, int* connected)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return KnockResult::Failed;
    }
    setSendTimeOut(fd, handshake::kAnswerTimeOutMs); // a full backlog must not block for ever
    int result = -1;
    do {
        result = ::connect(fd, address.address(), address.addressLength());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR)
            return KnockResult::NoServer;
        if (err == EAGAIN || err == ETIMEDOUT)
            return KnockResult::Busy;
        setLastErrorFromErrno(err);
        return KnockResult::Failed;
    }
    setSendTimeOut(fd, 0);
    char answer = handshake::kBusy;
    // A server that refuses the client answers and closes before the request is read: the send
    // may then fail while the answer is already there.
    sendByte(fd, request);
    const bool answered = receiveByte(fd, answerTimeOutMs, answer);
    const KnockResult outcome = answered ? answerOf(answer) : KnockResult::NoAnswer;
    if (outcome == KnockResult::Accepted && connected != nullptr)
        *connected = fd;
    else
        ::close(fd);
    return outcome;
}

HANDLE openPipeClient(LPCWSTR path, DWORD, DWORD creationDisposition, DWORD flagsAndAttributes)
{
    if (creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_OVERLAPPED) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    PipeAddress address;
    if (!address.resolve(path, false))
        return INVALID_HANDLE_VALUE;
    int fd = -1;
    switch (knock(address, handshake::kOpen, handshake::kAnswerTimeOutMs, &fd)) {
    case KnockResult::Accepted:
        SetLastError(ERROR_SUCCESS);
        return registerHandle(std::make_shared<PipeClient>(fd));
    case KnockResult::NoServer: SetLastError(ERROR_FILE_NOT_FOUND); break;
    case KnockResult::Busy:
    case KnockResult::NoAnswer: // a server that answers nothing in time (stopped, or not a pipe) is busy
        SetLastError(ERROR_PIPE_BUSY);
        break;
    case KnockResult::Denied: SetLastError(ERROR_ACCESS_DENIED); break;
    case KnockResult::Failed: break;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace standin
