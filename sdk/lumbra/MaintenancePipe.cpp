/*
 * Checks whether the service pipes answer and sends one message on the maintenance pipe.
 * pipeAnswers proves a server instance is listening by opening the pipe and closing it at once.
 * sendDirect opens the maintenance pipe and, when asked, uses servedByServiceAccount to check that
 * the server process's token user is LocalSystem; it then writes and closes. processUserSid copies
 * the SID out of a stack buffer, so the returned bytes stay valid after the token handle is
 * closed.
 */
#include "sdk/lumbra/MaintenancePipe.h"

#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/win32.h"
#include "sdk/lumbra/EntryLines.h"
#include "sdk/lumbra/LumbraExports.h"

namespace qm::sdk {
namespace {

// Opens and closes the pipe at once; nothing is written.
bool pipeAnswers(const std::wstring& pipeName)
{
    HANDLE pipe = PipeMessenger::openPipe(pipeName);
    // A failed open, whether there is no server or every instance is busy, counts as not
    // answering.
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    PipeMessenger::closePipe(pipe);
    return true;
}

// The user of a process, as its token's SID.
std::vector<BYTE> processUserSid(DWORD processId)
{
    std::vector<BYTE> sid;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    HANDLE token = nullptr;
    if (process != nullptr && OpenProcessToken(process, TOKEN_QUERY, &token)) {
        BYTE buffer[256];
        DWORD size = 0;
        // The 256-byte buffer holds the TOKEN_USER header and the SID it points to; when the call
        // fails the result stays empty.
        if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
            const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
            // The SID pointer aims inside the local buffer, so its bytes are copied out before the
            // buffer goes out of scope.
            sid.assign(static_cast<BYTE*>(user), static_cast<BYTE*>(user) + GetLengthSid(user));
        }
        CloseHandle(token);
    }
    if (process != nullptr)
        CloseHandle(process);
    return sid;
}

// Whether the process serving the pipe runs as LocalSystem, the services' account.
bool servedByServiceAccount(HANDLE pipe)
{
    ULONG serverId = 0;
    if (!GetNamedPipeServerProcessId(pipe, &serverId))
        return false;
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(system);
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size))
        return false;
    std::vector<BYTE> server = processUserSid(serverId);
    // An empty SID means the server's user could not be read, and that counts as not the service
    // account.
    return !server.empty() && EqualSid(server.data(), system);
}

} // namespace

bool isUpgradeServiceLive()
{
    if (pipeAnswers(PipeMessenger::upgradePipeName()))
        return true;
    spdlog::info("Upgrade Service is not running");
    return false;
}

DirectSend sendDirect(const std::string& message, bool serviceOnly, const char* sentLine)
{
    HANDLE pipe = PipeMessenger::openPipe(PipeMessenger::maintenancePipeName());
    if (pipe == INVALID_HANDLE_VALUE)
        return DirectSend::NotOpened;
    // The peer check runs before any write, so a refused server receives nothing; after a
    // successful open the pipe is closed on every path.
    if (serviceOnly && !servedByServiceAccount(pipe)) {
        spdlog::error("MaintenanceService pipe is not served by the service account, message not sent");
        PipeMessenger::closePipe(pipe);
        return DirectSend::RefusedPeer;
    }
    // The caller's line is logged only once the peer has passed the check, just before the write.
    if (sentLine != nullptr)
        spdlog::info("{}", sentLine);
    const bool written = PipeMessenger::writeMessage(pipe, utf8ToWide(message));
    PipeMessenger::closePipe(pipe);
    return written ? DirectSend::Sent : DirectSend::WriteFailed;
}

} // namespace qm::sdk

bool isMaintenanceServiceLive()
{
    try {
        qm::sdk::logEntry("isMaintenanceServiceLive");
        // This test uses the separate liveness pipe, not the pipe sendDirect writes to; any
        // exception ends as false.
        if (qm::sdk::pipeAnswers(PipeMessenger::maintenanceLivePipeName()))
            return true;
        spdlog::info("MaintenanceService is not running");
    } catch (const std::exception&) {
    }
    return false;
}
