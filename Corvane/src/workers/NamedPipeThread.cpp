#include "Corvane/src/workers/NamedPipeThread.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/Brevan.h"
#include "Corvane/src/app/SignalStation.h"

namespace {

// A client opens the pipe for one request and its replies: it writes the request as soon as
// it is connected, and a further line, if any, at once. Every other client waits for the one
// pipe instance meanwhile (they get it in the order they began to wait), so whatever a client
// does (stays silent, sends a line now and then, never reads its replies, or sends without
// end) its connection ends within these bounds: no line for kLineMs, or kConnectionMs in all.
// With a few such clients ahead of it, a waiting client is still served within a second.
constexpr DWORD kLineMs = 100;
constexpr DWORD kConnectionMs = 150;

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
// without finishing a line in time, or beyond its connection's time, loses its connection.
bool NamedPipeThread::serveClient(PipeMessenger& messenger, HANDLE pipe)
{
    const ULONGLONG deadline = GetTickCount64() + kConnectionMs;
    std::wstring line;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(kLineMs, deadline > now ? deadline - now : 0));
        if (wait == 0 || !messenger.readMessage(pipe, &line, wait))
            break;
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
    if (GetTickCount64() >= deadline)
        spdlog::warn("Pipe client held the pipe for {} ms, connection ended", kConnectionMs);
    else if (error == ERROR_TIMEOUT)
        spdlog::warn("Pipe client sent no whole line within {} ms, connection ended", kLineMs);
    else if (error != ERROR_BROKEN_PIPE)
        spdlog::info("readMessage: {}", "");
    return false;
}
