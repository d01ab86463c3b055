#include "CommonPart/pipe/PipeMessenger.h"

#include <chrono>
#include <thread>

#include <spdlog/spdlog.h>

#include "CommonPart/pipe/PipeAccessRules.h"
#include "CommonPart/text/TextConversion.h"

namespace {

constexpr DWORD kBufferSize = 65536;
constexpr DWORD kReadChunk = 128;
constexpr int kWriteAttempts = 5;
constexpr auto kBusyPause = std::chrono::milliseconds(100);

std::wstring fullPipeName(const wchar_t* base, const wchar_t* suffix)
{
    return std::wstring(L"\\\\.\\pipe\\") + base + suffix;
}

// Writes every byte; a short write goes on with the rest.
bool writeAll(HANDLE pipe, const std::string& bytes)
{
    std::size_t written = 0;
    do {
        DWORD done = 0;
        if (!WriteFile(pipe, bytes.data() + written, static_cast<DWORD>(bytes.size() - written), &done, nullptr))
            return false;
        written += done;
    } while (written < bytes.size());
    return true;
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
    received_.clear();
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
    const std::string bytes = wideToUtf8(text);
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        if (writeAll(pipe, bytes))
            return true;
        if (GetLastError() != ERROR_PIPE_BUSY)
            return false;
        std::this_thread::sleep_for(kBusyPause);
    }
    return false;
}

bool PipeMessenger::readMessage(HANDLE pipe, std::wstring* text)
{
    if (text == nullptr)
        return false;
    text->clear();
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    for (;;) {
        if (discarding_) {
            SetLastError(ERROR_BROKEN_PIPE);
            return false;
        }
        const std::size_t end = received_.find('\n');
        if (end != std::string::npos) {
            *text = utf8ToWide(received_.substr(0, end));
            received_.erase(0, end + 1);
            return true;
        }
        if (received_.size() > kMaxLineBytes) {
            spdlog::error("readMessage: line longer than {} bytes, connection ended", kMaxLineBytes);
            std::string().swap(received_);
            discarding_ = true;
            continue;
        }
        char chunk[kReadChunk];
        DWORD count = 0;
        if (!ReadFile(pipe, chunk, kReadChunk, &count, nullptr) || count == 0)
            return false;
        received_.append(chunk, count);
    }
}
