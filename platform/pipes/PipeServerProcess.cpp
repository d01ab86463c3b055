/*
 * Gives a client handle's server process id by asking the kernel for the credentials of the
 * socket's peer.
 */
#include "platform/pipes/NamedPipes.h"

#include <sys/socket.h>

#include "platform/pipes/PipeClient.h"

BOOL GetNamedPipeServerProcessId(HANDLE pipe, PULONG serverProcessId)
{
    auto client = standin::lookUpHandleAs<standin::PipeClient>(pipe);
    if (!client)
        return FALSE;
    if (serverProcessId == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ucred peer{};
    socklen_t size = sizeof(peer);
    // A failed query and a pid that is not above zero both count as an unconnected pipe.
    if (::getsockopt(client->socket(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0) {
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
    }
    *serverProcessId = static_cast<ULONG>(peer.pid);
    return TRUE;
}
