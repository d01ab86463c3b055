// ReadFile of a dehydrated placeholder by a program of the machine: the data is fetched from the
// connected provider first (the whole file), through the provider's control socket as any
// other program's open is, and a failure is the read's error: ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING
// when no provider is connected, the provider's status as the stand-in maps it otherwise. The
// provider's own reads of its root read what is there. A second name (hard link) of a file whose
// data is not all present is read by no program: ERROR_CLOUD_FILE_NOT_IN_SYNC.
#include "platform/base/WinError.h"
#include "platform/cloudfiles/Connections.h"
#include "platform/cloudfiles/ControlSocket.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/files/ReadGate.h"
#include "platform/paths/PathMapping.h"

namespace standin {
namespace {

DWORD errorOf(HRESULT result)
{
    if (SUCCEEDED(result))
        return ERROR_SUCCESS;
    return (static_cast<std::uint32_t>(result) & 0xFFFF0000u) == 0x80070000u ? HRESULT_CODE(result)
                                                                          : ERROR_CLOUD_FILE_UNSUCCESSFUL;
}

DWORD hydrateBeforeRead(int fd, const std::string& linuxPath)
{
    const PlaceholderState state = readPlaceholderState(fd);
    // A second name of a file whose data is not all present reads no state, and its zeros are
    // no bytes, for the provider too: it is read once the first name's data has been fetched.
    if (!state.placeholder && dataMissingByAnyName(fd))
        return ERROR_CLOUD_FILE_NOT_IN_SYNC;
    if (!state.placeholder || !state.dehydrated || Connections::forPath(linuxPath))
        return ERROR_SUCCESS;
    const nlohmann::json connection = machineConnectionFor(linuxPath);
    const std::string socket = connection.is_object() ? connection.value("socket", std::string()) : std::string();
    if (socket.empty())
        return ERROR_CLOUD_FILE_PROVIDER_NOT_RUNNING;
    const nlohmann::json reply =
        sendControlCommand(socket, {{"command", "open"}, {"path", toWindowsPathUtf8(linuxPath)}});
    return errorOf(static_cast<HRESULT>(reply.value("result", static_cast<std::uint32_t>(E_FAIL))));
}

const bool gateSet = (setReadGate(&hydrateBeforeRead), true);

} // namespace
} // namespace standin
