#include "tests/doubles/MaintenanceService/ServicePipe.h"

#include <fstream>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"

namespace qmtest {
namespace {

void appendRecord(const std::string& record, const std::wstring& pipe, const std::string& bytes)
{
    const nlohmann::json entry = {{"pipe", wideToUtf8(pipe)}, {"bytes", bytes}};
    const std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const int fd = ::open(standin::machineFile(record).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

} // namespace

ServicePipe::ServicePipe(const std::wstring& pipeName, std::string record, Handler handler)
    : name_(pipeName), record_(std::move(record)), handler_(std::move(handler)),
      pipe_(PipeMessenger::createServerPipe(pipeName))
{
    if (pipe_ != INVALID_HANDLE_VALUE)
        thread_ = std::thread([this] { serve(); });
}

ServicePipe::~ServicePipe()
{
    stopping_ = true;
    if (pipe_ != INVALID_HANDLE_VALUE)
        CloseHandle(pipe_); // ends a waiting connect
    if (thread_.joinable())
        thread_.join();
}

void ServicePipe::serve()
{
    PipeMessenger messenger;
    while (!stopping_ && messenger.connectClient(pipe_)) {
        std::string bytes;
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(pipe_, buffer, sizeof(buffer), &read, nullptr) && read > 0)
            bytes.append(buffer, read);
        messenger.disconnectClient(pipe_);
        if (stopping_)
            return;
        appendRecord(record_, name_, bytes);
        if (handler_)
            handler_(bytes);
    }
}

std::vector<std::string> recordedMessages(const std::string& record)
{
    std::vector<std::string> messages;
    std::ifstream in(standin::machineFile(record));
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_object() && entry.contains("bytes"))
            messages.push_back(entry["bytes"].get<std::string>());
    }
    return messages;
}

} // namespace qmtest
