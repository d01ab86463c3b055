#include "platform/pipes/PipeClient.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/base/LastError.h"
#include "platform/pipes/NamedPipes.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeHandshake.h"
#include "platform/pipes/SpareKnocks.h"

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

// A fresh connection to the pipe's socket, or -1 with the outcome set.
int connectTo(const PipeAddress& address, KnockResult& outcome)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        outcome = KnockResult::Failed;
        return -1;
    }
    setSendTimeOut(fd, handshake::kAnswerTimeOutMs); // a full backlog must not block for ever
    int result = -1;
    do {
        result = ::connect(fd, address.address(), address.addressLength());
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        setSendTimeOut(fd, 0);
        return fd;
    }
    const int err = errno;
    ::close(fd);
    if (err == ENOENT || err == ECONNREFUSED || err == ENOTDIR) {
        outcome = KnockResult::NoServer;
    } else if (err == EAGAIN || err == ETIMEDOUT) {
        outcome = KnockResult::Busy;
    } else {
        setLastErrorFromErrno(err);
        outcome = KnockResult::Failed;
    }
    return -1;
}

enum class Reply { Answered, TimedOut, Closed };

// Sends the request and waits for the answer. A server that refuses the client answers and
// closes before the request is read: the send may then fail while the answer is already there.
Reply ask(int fd, char request, int answerTimeOutMs, char& answer)
{
    sendByte(fd, request);
    if (receiveByte(fd, answerTimeOutMs, answer))
        return Reply::Answered;
    pollfd ended{fd, POLLIN, 0};
    return ::poll(&ended, 1, 0) > 0 ? Reply::Closed : Reply::TimedOut;
}

} // namespace

KnockResult knock(const PipeAddress& address, char request, int answerTimeOutMs, int* connected)
{
    char answer = handshake::kBusy;
    int fd = takeSpareKnock(address.socketPath());
    Reply reply = fd >= 0 ? ask(fd, request, answerTimeOutMs, answer) : Reply::Closed;
    if (reply == Reply::Closed) { // no spare, or the server let it go: a fresh connection
        if (fd >= 0)
            ::close(fd);
        KnockResult outcome = KnockResult::Failed;
        fd = connectTo(address, outcome);
        if (fd < 0)
            return outcome;
        reply = ask(fd, request, answerTimeOutMs, answer);
    }
    const KnockResult outcome = reply == Reply::Answered ? answerOf(answer) : KnockResult::NoAnswer;
    const bool opened = outcome == KnockResult::Accepted && request == handshake::kOpen;
    if (opened && connected != nullptr)
        *connected = fd;
    else if (!opened && (outcome == KnockResult::Accepted || outcome == KnockResult::Busy))
        keepSpareKnock(address.socketPath(), fd); // the server waits for this client's next request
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
