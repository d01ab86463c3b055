/*
 * Gives each peer a one-shot sending function that opens the peer's pipe as a client, writes the
 * text plus a line feed with writeMessage, and closes the pipe. The result is whether the write
 * succeeded. A SendLog holds the two log formats for each function, and a null format keeps that
 * failure silent. The UI-automation senders take UTF-8, convert it to wide text, and writeMessage
 * converts it back to UTF-8 on the wire.
 */
#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"

namespace {

// The log lines of one sending function; a null format logs nothing.
struct SendLog {
    const char* openFailed;
    const char* writeFailed;
};

// Opens the pipe, writes the text with a line feed, closes the pipe: the result of the write.
bool sendOne(const std::wstring& pipeName, const std::wstring& text, const SendLog& log)
{
    HANDLE pipe = PipeMessenger::openPipe(pipeName);
    if (pipe == INVALID_HANDLE_VALUE) {
        // The last error is read before any conversion or logging can overwrite it.
        const DWORD error = GetLastError();
        if (log.openFailed != nullptr)
            spdlog::error(fmt::runtime(log.openFailed), wideToUtf8(pipeName), lastErrorText(error));
        return false;
    }
    // The line feed is added here, so a text that already ends in one is refused. For example,
    // "a\n" becomes "a\n\n", the feed at 1 is not the last character, and writeMessage returns
    // false.
    const bool written = PipeMessenger::writeMessage(pipe, text + L"\n");
    if (!written) {
        const DWORD error = GetLastError();
        if (log.writeFailed != nullptr)
            spdlog::error(fmt::runtime(log.writeFailed), lastErrorText(error));
    }
    // The pipe is closed whether or not the write succeeded.
    PipeMessenger::closePipe(pipe);
    return written;
}

} // namespace

bool PipeMessenger::sendSyncClient(const std::wstring& text)
{
    return sendOne(applicationPipeName(), text,
                   {"sendSyncClient failed, pipeName: {}, error: {}", "sendSyncClient sendMessage failed. Error: {}"});
}

bool PipeMessenger::sendMaintenanceService(const std::wstring& text)
{
    return sendOne(maintenancePipeName(), text,
                   {"sendMaintenanceService failed, pipeName: {}, getLastError: {}",
                    "sendMaintenanceService sendMessage failed. Error: {}"});
}

bool PipeMessenger::sendUpgradeService(const std::wstring& text)
{
    return sendOne(upgradePipeName(), text,
                   {"sendUpgradeService failed, pipeName: {}, getLastError: {}",
                    "sendUpgradeService sendMessage failed. Error: {}"});
}

bool PipeMessenger::sendMountClient(const std::wstring& text)
{
    // Only the write failure is logged for the mount client; a failed open returns false silently.
    return sendOne(mountClientPipeName(), text, {nullptr, "sendMountClient sendMessage failed. Error: {}"});
}

bool PipeMessenger::sendUiAutoClient(const std::string& text)
{
    return sendOne(uiAutoClientPipeName(), utf8ToWide(text), {nullptr, nullptr});
}

bool PipeMessenger::sendUiAutoService(const std::string& text)
{
    return sendOne(uiAutoServicePipeName(), utf8ToWide(text), {nullptr, nullptr});
}

std::wstring PipeMessenger::currentUserName()
{
    return getUserName();
}
