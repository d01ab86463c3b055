/*
 * Creates the server side of named pipes and drives its connection cycle. CreateNamedPipeW checks
 * the modes, resolves the name into a PipeAddress, creates a PipeServer and registers it as a
 * handle. ConnectNamedPipe and DisconnectNamedPipe look that handle up as a PipeServer and forward
 * to it.
 */
#include "platform/pipes/NamedPipes.h"

#include "platform/base/LastError.h"
#include "platform/pipes/PipeAddress.h"
#include "platform/pipes/PipeServer.h"

namespace {

// Any open-mode bit outside these, FILE_FLAG_OVERLAPPED included, is refused. PIPE_ACCESS_INBOUND
// and PIPE_ACCESS_OUTBOUND are subsets of PIPE_ACCESS_DUPLEX and pass.
constexpr DWORD kServedOpenModes = PIPE_ACCESS_DUPLEX | WRITE_DAC | WRITE_OWNER | FILE_FLAG_FIRST_PIPE_INSTANCE;
// PIPE_TYPE_BYTE, PIPE_READMODE_BYTE and PIPE_WAIT are zero and always pass; PIPE_READMODE_MESSAGE
// and PIPE_NOWAIT fall outside this mask and are refused.
constexpr DWORD kServedPipeModes = PIPE_TYPE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS;

HANDLE fail(DWORD code)
{
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD maxInstances, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES securityAttributes)
{
    // Parameter errors are checked before unsupported modes, and maxInstances must lie in 1..255.
    // The unnamed buffer sizes and time-out are not used.
    if ((openMode & PIPE_ACCESS_DUPLEX) == 0 || maxInstances == 0 || maxInstances > PIPE_UNLIMITED_INSTANCES)
        return fail(ERROR_INVALID_PARAMETER);
    if ((openMode & ~kServedOpenModes) != 0 || (pipeMode & ~kServedPipeModes) != 0)
        return fail(ERROR_CALL_NOT_IMPLEMENTED);
    standin::PipeAddress address;
    // Failures of resolve and create return without setting a code here.
    if (!address.resolve(name, true))
        return INVALID_HANDLE_VALUE;
    auto server = standin::PipeServer::create(address, maxInstances, (openMode & FILE_FLAG_FIRST_PIPE_INSTANCE) != 0);
    if (!server)
        return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    // Only the inherit flag of the security attributes is used; the descriptor is not read.
    const bool inheritable = securityAttributes != nullptr && securityAttributes->bInheritHandle;
    return standin::registerHandle(server, inheritable ? HANDLE_FLAG_INHERIT : 0);
}

BOOL ConnectNamedPipe(HANDLE pipe, LPOVERLAPPED overlapped)
{
    if (overlapped != nullptr) {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return FALSE;
    }
    auto server = standin::lookUpHandleAs<standin::PipeServer>(pipe);
    // A handle that is not a pipe server gives FALSE.
    return server ? server->connect() : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE pipe)
{
    auto server = standin::lookUpHandleAs<standin::PipeServer>(pipe);
    return server ? server->disconnect() : FALSE;
}
