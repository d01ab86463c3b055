#include "shell/menu/MenuConversation.h"

#include <thread>

#include <spdlog/spdlog.h>

#include "CommonPart/database/UserConfig.h"
#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/pipe/PipeWriteRetry.h"
#include "CommonPart/text/StringUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "shell/menu/MenuReplyReader.h"

namespace {

constexpr int kBusyAttempts = 5;
constexpr std::chrono::milliseconds kBusyPause{100};
constexpr wchar_t kSeparator = 0x1E;

bool onMountDrive(const std::wstring& selection)
{
    const std::string letter = getUserConfigValue("mount_disk_letter");
    if (letter.empty() || selection.empty())
        return false;
    const std::wstring wide = utf8ToWide(letter);
    return !wide.empty() && wide[0] == selection[0];
}

// No Windows name holds a control character, and a line feed would end the line early: such a
// selection did not come from Explorer and is not sent.
bool sendable(const std::wstring& selection)
{
    for (wchar_t unit : selection) {
        if (unit < 0x20 && unit != kSeparator)
            return false;
    }
    return true;
}

// The application pipe opened for one conversation, closed at the end of the scope.
class AppPipe {
public:
    // Waits up to the pipe wait for a free instance. A free instance is not kept for the
    // waiter: when another client takes it first, the open fails busy and the wait goes on
    // within the same bound.
    AppPipe()
    {
        const std::wstring name = PipeMessenger::applicationPipeName();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMenuPipeWaitMs);
        for (DWORD left = kMenuPipeWaitMs; WaitNamedPipeW(name.c_str(), left); left = remaining(deadline)) {
            handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (valid() || GetLastError() != ERROR_PIPE_BUSY || remaining(deadline) == 0)
                return;
        }
    }
    ~AppPipe()
    {
        if (valid())
            CloseHandle(handle_);
    }
    AppPipe(const AppPipe&) = delete;
    AppPipe& operator=(const AppPipe&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE handle() const { return handle_; }
    // One line (a line feed is added); failures are ignored by the callers.
    void writeLine(const std::wstring& text) const
    {
        const std::string bytes = StringUtil::toUtf8(text.c_str(), static_cast<int>(text.size())) + "\n";
        HANDLE pipe = handle_;
        writeWithRetry(bytes, [pipe](const char* data, DWORD size, DWORD* done) {
            return WriteFile(pipe, data, size, done, nullptr);
        }, kBusyAttempts, kBusyPause);
    }

private:
    static DWORD remaining(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace

MenuQueryResult queryMenuItems(const std::wstring& selection, const MenuFlavour& flavour)
{
    MenuQueryResult result;
    if (onMountDrive(selection)) {
        if (flavour.logsMountQuit)
            spdlog::info("This is mount disk file. Menu quit.");
        return result;
    }
    if (!sendable(selection))
        return result;
    AppPipe pipe;
    if (!pipe.valid())
        return result;
    pipe.writeLine(L"GET_STRINGS:CONTEXT_MENU_TITLE");
    pipe.writeLine(L"GET_MENU_ITEMS:" + selection);
    readMenuReplies(pipe.handle(), result);
    return result;
}

void sendMenuCommand(const std::wstring& command, const std::wstring& selection, const MenuFlavour& flavour)
{
    if (flavour.commandDelay.count() > 0)
        std::this_thread::sleep_for(flavour.commandDelay);
    if (!sendable(command) || !sendable(selection))
        return;
    AppPipe pipe;
    if (pipe.valid())
        pipe.writeLine(command + L":" + selection);
}
