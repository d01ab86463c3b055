#include "CommonPart/pipe/PipeMessenger.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeAccessRules.h"
#include "CommonPart/pipe/PipeWriteRetry.h"
#include "CommonPart/text/TextConversion.h"

namespace {

constexpr DWORD kBufferSize = 65536;
// Reads take what has arrived, up to the pipe's buffer size: the line framing does not depend
// on how the bytes are cut, and a long line then costs a few reads instead of one per 128 bytes.
constexpr std::size_t kReadChunk = kBufferSize;
constexpr int kWriteAttempts = 5;
constexpr auto kBusyPause = std::chrono::milliseconds(100);
constexpr ULONGLONG kNoDeadline = ~0ull;
constexpr DWORD kArrivalPollMs = 2;

std::wstring fullPipeName(const wchar_t* base, const wchar_t* suffix)
{
    return std::wstring(L"\\\\.\\pipe\\") + base + suffix;
}

// True once the pipe has bytes for a read, or has failed so that a read reports why; false
// when the deadline (machine ticks) passes first. Without a deadline the read itself waits.
bool bytesArrive(HANDLE pipe, ULONGLONG deadline)
{
    if (deadline == kNoDeadline)
        return true;
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available > 0)
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kArrivalPollMs);
    }
}

} // namespace

std::wstring PipeMessenger::applicationPipeName() { return fullPipeName(L"OmbrixBrevan", L"-Application"); }
std::wstring PipeMessenger::maintenancePipeName() { return fullPipeName(L"OmbrixBrevan-Maintenance-Service", L"-SYSTEM"); }
std::wstring PipeMessenger::maintenanceLivePipeName()
{
    return fullPipeName(L"OmbrixBrevan-Maintenance-Service", L"-LIVE-SYSTEM");
}
std::wstring PipeMessenger::maintenanceSyncPipeName()
{
    return fullPipeName(L"OmbrixBrevan-Maintenance-Service", L"-SYNC-SYSTEM");
}
std::wstring PipeMessenger::upgradePipeName() { return fullPipeName(L"OmbrixBrevan-Upgrade-Service", L"-SYSTEM"); }
std::wstring PipeMessenger::mountClientPipeName() { return fullPipeName(L"OmbrixMount-Client", L"-Application"); }
std::wstring PipeMessenger::uiAutoServicePipeName() { return fullPipeName(L"OmbrixUIAuto-Service", L"-SYSTEM"); }
std::wstring PipeMessenger::uiAutoClientPipeName() { return fullPipeName(L"OmbrixUIAuto-Client", L"-Application"); }

HANDLE PipeMessenger::createServerPipe(const std::wstring& pipeName)
{
    PipeAccessRules rules;
    if (!rules.valid())
        return INVALID_HANDLE_VALUE;
    return CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, kBufferSize,
                            kBufferSize, NMPWAIT_WAIT_FOREVER, rules.attributes());
}

void PipeMessenger::startConnection()
{
    used_ = lineStart_ = scanned_ = 0; // the storage stays for the next connection
    discarding_ = false;
}

bool PipeMessenger::connectClient(HANDLE pipe)
{
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    startConnection();
    return ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
}

bool PipeMessenger::disconnectClient(HANDLE pipe)
{
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    startConnection();
    return DisconnectNamedPipe(pipe) != FALSE;
}

HANDLE PipeMessenger::openPipe(const std::wstring& pipeName)
{
    return CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool PipeMessenger::closePipe(HANDLE& pipe)
{
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(pipe);
    pipe = INVALID_HANDLE_VALUE;
    return true;
}

bool PipeMessenger::writeMessage(HANDLE pipe, const std::wstring& text)
{
    // The protocol has no escape for a line feed: one inside the text would make two messages.
    const std::size_t feed = text.find(L'\n');
    if (feed != std::wstring::npos && feed + 1 != text.size()) {
        spdlog::error("writeMessage: line feed inside the text at {}, message not sent", feed);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const auto write = [pipe](const char* data, DWORD size, DWORD* done) {
        return WriteFile(pipe, data, size, done, nullptr);
    };
    return writeWithRetry(wideToUtf8(text), write, kWriteAttempts, kBusyPause);
}

bool PipeMessenger::readMessage(HANDLE pipe, std::wstring* text)
{
    return readMessage(pipe, text, INFINITE);
}

bool PipeMessenger::readMessage(HANDLE pipe, std::wstring* text, DWORD timeOutMs)
{
    if (text == nullptr)
        return false;
    text->clear();
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    const ULONGLONG deadline = timeOutMs == INFINITE ? kNoDeadline : GetTickCount64() + timeOutMs;
    for (;;) {
        if (discarding_) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        if (takeLine(text))
            return true;
        if (discarding_)
            continue;
        if (!bytesArrive(pipe, deadline)) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (!readMore(pipe))
            return false;
    }
}

// The next whole line of the buffer into text. The search starts where the last one ended.
bool PipeMessenger::takeLine(std::wstring* text)
{
    const char* data = received_.data();
    const void* feed = used_ > scanned_ ? std::memchr(data + scanned_, '\n', used_ - scanned_) : nullptr;
    const std::size_t end = feed != nullptr ? static_cast<const char*>(feed) - data : used_;
    if (end - lineStart_ > kMaxLineBytes) {
        spdlog::error("readMessage: line longer than {} bytes, connection ended", kMaxLineBytes);
        std::vector<char>().swap(received_);
        used_ = lineStart_ = scanned_ = 0;
        discarding_ = true;
        return false;
    }
    if (feed == nullptr) {
        scanned_ = end;
        return false;
    }
    *text = utf8ToWide(data + lineStart_, end - lineStart_);
    lineStart_ = scanned_ = end + 1;
    return true;
}

// Appends what the pipe has, never more than the rest of the longest line allows.
bool PipeMessenger::readMore(HANDLE pipe)
{
    if (lineStart_ > 0)
        std::memmove(received_.data(), received_.data() + lineStart_, used_ - lineStart_);
    used_ -= lineStart_;
    scanned_ -= lineStart_;
    lineStart_ = 0;
    const std::size_t room = std::min(kReadChunk, kMaxLineBytes + 1 - used_);
    if (received_.size() < used_ + room)
        received_.resize(used_ + room); // grows only; a read fills the bytes it takes
    DWORD count = 0;
    const BOOL ok = ReadFile(pipe, received_.data() + used_, static_cast<DWORD>(room), &count, nullptr);
    used_ += ok ? count : 0;
    return ok && count > 0;
}
