#include "Corvane/src/workers/NamedPipeThread.h"

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"

namespace {

bool startsWith(const std::wstring& line, const std::wstring& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

NamedPipeThread::NamedPipeThread() : ThreadInstance("Pipe") {}

// One client at a time. Quit and logout end the thread; any failed read ends the connection
// (a peer that closed, broke a line's limit or failed otherwise gets no second chance, so a
// failing pipe cannot keep the thread spinning).
void NamedPipeThread::run()
{
    HANDLE pipe = PipeMessenger::createServerPipe(PipeMessenger::applicationPipeName());
    if (pipe == INVALID_HANDLE_VALUE) {
        spdlog::error("Create brevan pipe failed.");
        return;
    }
    PipeMessenger messenger;
    bool quit = false;
    while (!quit && !isStopped()) {
        if (!messenger.connectClient(pipe)) {
            Sleep(50);  // a pipe that fails at once must not make this loop spin
            continue;
        }
        quit = serveClient(messenger, pipe);
        messenger.disconnectClient(pipe);
    }
    PipeMessenger::closePipe(pipe);
}

// True when the client asked the program to quit or to log out.
bool NamedPipeThread::serveClient(PipeMessenger& messenger, HANDLE pipe)
{
    std::wstring line;
    while (messenger.readMessage(pipe, &line)) {
        spdlog::info("readMessage: {}", wideToUtf8(line));
        if (line.empty())
            continue;
        if (startsWith(line, L"logoutBrevan")) {
            stop();
            emit qm::Brevan::getInstance()->signalsLogout();
            return true;
        }
        if (startsWith(line, L"quitBrevan")) {
            stop();
            emit qm::Brevan::getInstance()->signalsQuitApp();
            return true;
        }
        qm::SignalStation::getInstance()->handlePipeCommand(pipe, line);
    }
    if (GetLastError() != ERROR_BROKEN_PIPE)
        spdlog::info("readMessage: {}", "");
    return false;
}
