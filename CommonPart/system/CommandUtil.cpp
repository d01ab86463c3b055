/*
 * Runs a command line hidden, with both stdout and stderr sent into one anonymous pipe, and
 * appends all it prints to output until it exits. Returns -1 when the pipe or the process cannot
 * be created, otherwise 0 whatever the child's exit code.
 */
#include "CommonPart/system/SystemUtil.h"

#include <cstring>
#include <vector>

#include <spdlog/spdlog.h>

#include "CommonPart/text/TextConversion.h"

int execCmd(const std::string& commandLine, std::string& output)
{
    // The pipe handles are inheritable so the child can receive the write end as its stdout and
    // stderr.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &attributes, 0)) {
        spdlog::error("execCmd(), CreatePipe failed, lasterror: {}", lastErrorText(GetLastError()));
        return -1;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION started{};
    std::wstring command = utf8ToWide(commandLine);
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &started)) {
        const DWORD error = GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        spdlog::error("execCmd(), CreateProcess failed, lasterror: {}", lastErrorText(error));
        return -1;
    }
    // The parent's copy of the write end must be closed, or ReadFile would never reach end-of-pipe
    // after the child exits.
    CloseHandle(writeEnd);
    char chunk[4096];
    DWORD got = 0;
    // One byte of the chunk is kept free for the terminator. Reading ends at end-of-pipe or on a
    // zero-length read.
    while (ReadFile(readEnd, chunk, sizeof(chunk) - 1, &got, nullptr) && got > 0) {
        chunk[got] = '\0';
        output.append(chunk, strnlen(chunk, got));
    }
    CloseHandle(readEnd);
    // The wait comes after the pipe is drained, so a child that fills the pipe is never left
    // blocked while the parent waits.
    WaitForSingleObject(started.hProcess, INFINITE);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    return 0;
}
