#include "Corvane/src/workers/NamedPipeThread.h"

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"

namespace {

// Clients write their request as soon as they are connected, and a further request as soon as
// they have read the replies; a connection that stays silent longer (or stops inside a line)
// would hold the one pipe instance that every other client waits for. The first bound lies
// inside the shortest wait of a client for the pipe (the library's second).
constexpr DWORD kFirstLineMs = 500;
constexpr DWORD kNextLineMs = 5000;

bool startsWith(const std::wstring& line, const std::wstring& prefix)
{
    return line.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

NamedPipeThread::NamedPipeThread() : ThreadInstance("Pipe") {}

// One client at a time. Quit and logout end the thread; any failed read ends the connection
// (a peer that closed, broke a line's limit, fell silent or failed otherwise gets no second
// chance, so a failing pipe cannot keep the thread spinning and a silent client cannot keep
// the others out).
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

// True when the client asked the program to quit or to log out. A client that keeps the pipe
// without finishing a line in time loses its connection.
bool NamedPipeThread::serveClient(PipeMessenger& messenger, HANDLE pipe)
{
    std::wstring line;
    DWORD wait = kFirstLineMs;
    for (; messenger.readMessage(pipe, &line, wait); wait = kNextLineMs) {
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
    const DWORD error = GetLastError();
    if (error == ERROR_TIMEOUT)
        spdlog::warn("Pipe client sent no whole line within {} ms, connection ended", wait);
    else if (error != ERROR_BROKEN_PIPE)
        spdlog::info("readMessage: {}", "");
    return false;
}
