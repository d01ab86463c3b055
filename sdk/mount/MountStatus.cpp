/*
 * Asks the mount provider process for its drive state over a named pipe and returns that state as
 * compact JSON text. queryMountState first checks that a process whose name starts with the
 * provider's executable name is running. It then waits up to 5 s for the pipe, opens it, wraps the
 * handle in a 5 s PipeDeadline and writes one request line; readState takes answer lines until one
 * has the expected prefix and splits into three chunks. A missing process, a failed pipe wait,
 * open or send each return the letter and name stored in user config with the status "unmounted".
 */
#include "sdk/mount/MountStatus.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/UserConfig.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/shellreg/ShellExtensionInstaller.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/StringUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "sdk/lumbra/PipeDeadline.h"

namespace qm::sdk {
namespace {

// How long WaitNamedPipeW waits for a free pipe instance before the stored fallback is used.
constexpr DWORD kPipeWaitMs = 5000;
// The budget for the whole conversation once the pipe is open, given to PipeDeadline.
constexpr DWORD kConversationMs = 5000;
constexpr int kFailedReads = 5;
// The pause in the read-failure callback, so that failed reads are spaced at least 50 ms apart.
constexpr DWORD kReadPauseMs = 50;
// readState's take rejects answer lines that do not start with this prefix.
const std::wstring kAnswerPrefix = L"MountDriveInfo:";

// The stored letter and name with "unmounted", logged with the step's log text.
std::string fallback(const char* logText)
{
    // The dump puts the keys in nlohmann's sorted order, not the order listed here.
    const nlohmann::json state = {{"mountDriveLetter", getUserConfigValue(kMountDiskLetterKey)},
                                  {"mountDriveName", getUserConfigValue(kMountDiskNameKey)},
                                  {"mountStatus", "unmounted"}};
    const std::string text = state.dump();
    // fmt::runtime is needed because the format text is a runtime pointer; its "{}" receives the
    // JSON text.
    spdlog::info(fmt::runtime(logText), text);
    return text;
}

bool providerRuns()
{
    // Only the process's presence matters, so the handle is closed right away.
    HANDLE process = ShellExtensionInstaller().openProcessByNamePrefix("OmbrixMountProvider.exe");
    if (process == nullptr)
        return false;
    CloseHandle(process);
    return true;
}

// The state object from the provider's answer; null when none came.
nlohmann::json readState(const PipeDeadline& conversation)
{
    // Stays null when no line matched, so the caller's dump gives the text "null".
    nlohmann::json state = nullptr;
    const auto take = [&state](const std::wstring& line) {
        spdlog::info("queryMountCloudStatus. Read message succeed. Response: {}", wideToUtf8(line));
        std::wstring status, letter, name;
        // compare at position 0 over the prefix length also rejects lines shorter than the prefix;
        // a rejected or unsplittable line returns false and leaves state untouched.
        if (line.compare(0, kAnswerPrefix.size(), kAnswerPrefix) != 0 ||
            !StringUtil::extractChunks(line, status, letter, name))
            return false;
        state = {{"mountDriveLetter", wideToUtf8(letter)},
                 {"mountDriveName", wideToUtf8(name)},
                 {"mountStatus", wideToUtf8(status)}};
        return true;
    };
    // The callback sleeps before logging, so each reported failure is followed by a 50 ms pause.
    conversation.readLines(kFailedReads, take, [] {
        Sleep(kReadPauseMs);
        spdlog::error("queryMountCloudStatus. Read message failed.");
    });
    return state;
}

} // namespace

// Once the request has been sent, the result depends only on the answer: a state object or "null",
// never the stored fallback.
std::string queryMountState()
{
    if (!providerRuns()) {
        spdlog::info("queryMountCloudStatus.Process not found.");
        return fallback("queryMountCloudStatus. Json:{}");
    }
    const std::wstring pipeName = PipeMessenger::mountClientPipeName();
    // GetLastError is read immediately so that no other call can overwrite the wait's error.
    if (!WaitNamedPipeW(pipeName.c_str(), kPipeWaitMs)) {
        spdlog::error("queryMountCloudStatus. Pipe not found.Error:{}", lastErrorText(GetLastError()));
        return fallback("queryMountCloudStatus.Json:{}");
    }
    HANDLE pipe = PipeMessenger::openPipe(pipeName);
    if (pipe == INVALID_HANDLE_VALUE) {
        spdlog::error("queryMountCloudStatus.Pipe connect failed.");
        return fallback("queryMountCloudStatus. Json:{}");
    }
    // Constructed before the write, so the 5 s budget also covers sending the request.
    PipeDeadline conversation(pipe, kConversationMs);
    // The trailing newline ends the request line.
    const std::wstring request = L"QueryMountInfo\n";
    if (!PipeMessenger::writeMessage(pipe, request)) {
        spdlog::error("Send message failed.Error:{}", lastErrorText(GetLastError()));
        return fallback("queryMountCloudStatus. Json:{}");
    }
    spdlog::info("queryMountCloudStatus. Send message succeed. {}", wideToUtf8(request));
    return readState(conversation).dump();
}

} // namespace qm::sdk
