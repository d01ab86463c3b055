// pipetool: a peer on the named pipes of the machine root ($QM_MACHINE_ROOT).
//
//   pipetool listen NAME FILE [--reply LINE]
//       serve \\.\pipe\NAME, one client at a time, and append each received line to FILE as
//       "<local time with milliseconds><TAB><line>"; with --reply, answer every line with LINE.
//       Runs until killed.
//   pipetool send NAME LINE [--replies N]
//       send LINE to \\.\pipe\NAME on a connection of its own (waiting while another client has
//       the pipe); with --replies, read N reply lines and print them, one a line.
//
// Exit code 0 on success, 1 when a pipe call failed (its Win32 error is printed), 2 for a wrong
// command line.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "CommonPart/pipe/PipeMessenger.h"

namespace {

int usage()
{
    std::fputs("usage: pipetool listen NAME FILE [--reply LINE] | send NAME LINE [--replies N]\n", stderr);
    return 2;
}

int failed(const char* what)
{
    std::fprintf(stderr, "pipetool: %s failed with error %lu\n", what, static_cast<unsigned long>(GetLastError()));
    return 1;
}

std::wstring pipeName(const std::string& name)
{
    return L"\\\\.\\pipe\\" + standin::utf8ToUtf16(name);
}

std::string timeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return text;
}

bool record(const std::string& file, const std::wstring& line)
{
    FILE* out = std::fopen(file.c_str(), "a");
    if (out == nullptr)
        return false;
    const std::string entry = timeStamp() + "\t" + standin::utf16ToUtf8(line) + "\n";
    const bool ok = std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
    return std::fclose(out) == 0 && ok;
}

// Serves one client: records its lines until it closes.
void serveClient(PipeMessenger& messenger, HANDLE pipe, const std::string& file, const std::wstring* reply)
{
    std::wstring line;
    while (messenger.readMessage(pipe, &line)) {
        if (!record(file, line))
            std::fprintf(stderr, "pipetool: cannot write %s\n", file.c_str());
        if (reply != nullptr)
            PipeMessenger::writeMessage(pipe, *reply + L"\n");
    }
}

int listen(const std::string& name, const std::string& file, const std::wstring* reply)
{
    HANDLE pipe = PipeMessenger::createServerPipe(pipeName(name));
    if (pipe == INVALID_HANDLE_VALUE)
        return failed("creating the pipe");
    PipeMessenger messenger;
    for (;;) {
        if (!messenger.connectClient(pipe))
            continue;
        serveClient(messenger, pipe, file, reply);
        messenger.disconnectClient(pipe);
    }
}

// Opens the pipe as a client; a pipe busy with another client (the listener serves one at a
// time) is waited for, up to about ten seconds in all.
HANDLE openWaiting(const std::wstring& name)
{
    constexpr int kWaits = 10;
    HANDLE pipe = PipeMessenger::openPipe(name);
    for (int wait = 0; pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && wait < kWaits; ++wait) {
        if (!WaitNamedPipeW(name.c_str(), 1000) && GetLastError() != ERROR_SEM_TIMEOUT)
            return INVALID_HANDLE_VALUE;
        pipe = PipeMessenger::openPipe(name);
    }
    return pipe;
}

int send(const std::string& name, const std::string& line, unsigned long replies)
{
    HANDLE pipe = openWaiting(pipeName(name));
    if (pipe == INVALID_HANDLE_VALUE)
        return failed("opening the pipe");
    if (!PipeMessenger::writeMessage(pipe, standin::utf8ToUtf16(line) + L"\n")) {
        const int result = failed("writing");
        PipeMessenger::closePipe(pipe);
        return result;
    }
    PipeMessenger messenger;
    std::wstring reply;
    for (unsigned long i = 0; i < replies; ++i) {
        if (!messenger.readMessage(pipe, &reply)) {
            const int result = failed("reading a reply");
            PipeMessenger::closePipe(pipe);
            return result;
        }
        std::printf("%s\n", standin::utf16ToUtf8(reply).c_str());
    }
    PipeMessenger::closePipe(pipe);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "listen")
        return listen(args[1], args[2], nullptr);
    if (args.size() == 5 && args[0] == "listen" && args[3] == "--reply") {
        const std::wstring reply = standin::utf8ToUtf16(args[4]);
        return listen(args[1], args[2], &reply);
    }
    if (args.size() == 3 && args[0] == "send")
        return send(args[1], args[2], 0);
    if (args.size() == 5 && args[0] == "send" && args[3] == "--replies" && !args[4].empty() &&
        args[4].find_first_not_of("0123456789") == std::string::npos)
        return send(args[1], args[2], std::stoul(args[4]));
    return usage();
}
