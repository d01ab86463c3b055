/*
 * Serves a named pipe by script on a thread of its own: the constructor creates the pipe and
 * starts serve, which takes one client at a time, records each message and answers per the
 * script's mode. Recorded lines sit under the mutex that lines and waitForLines read through.
 */
#include "tests/doubles/mountprovider/ScriptedPipe.h"

#include <chrono>
#include <fstream>
#include <utility>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "platform/machine/MachineRoot.h"

namespace qmtest {

ScriptedPipe::ScriptedPipe(const std::wstring& pipeName, nlohmann::json script)
    : script_(std::move(script)), pipe_(PipeMessenger::createServerPipe(pipeName))
{
    // The thread starts only when the pipe was created; otherwise nothing is joined later.
    if (serving())
        server_ = std::thread(&ScriptedPipe::serve, this);
}

ScriptedPipe::~ScriptedPipe()
{
    if (serving())
        CloseHandle(pipe_); // ends a wait for a client and a read on another thread
    if (server_.joinable())
        server_.join();
}

std::vector<std::string> ScriptedPipe::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

std::vector<std::string> ScriptedPipe::waitForLines(std::size_t count) const
{
    // Real time: the machine's clock may run faster than the peer can answer.
    for (int i = 0; i < 500 && lines().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lines();
}

void ScriptedPipe::record(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    if (script_.contains("record"))
        std::ofstream(standin::machineFile(script_["record"].get<std::string>()), std::ios::app)
            << nlohmann::json(line).dump() << "\n";
}

void ScriptedPipe::answer()
{
    for (const auto& chunk : script_.value("answer", nlohmann::json::array())) {
        const std::string bytes = chunk.get<std::string>();
        DWORD written = 0;
        WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
}

void ScriptedPipe::serve()
{
    const std::string mode = script_.value("mode", "answer");
    PipeMessenger messenger;
    // Ends once connectClient fails, as after the destructor closes the handle.
    while (messenger.connectClient(pipe_)) {
        std::wstring line;
        bool first = true;
        while (messenger.readMessage(pipe_, &line)) {
            record(wideToUtf8(line));
            // "close" leaves after recording the first line, so the client gets no byte; "silent"
            // passes both checks and keeps reading.
            if (first && mode == "close")
                break;
            if (first && mode == "answer")
                answer();
            first = false;
        }
        messenger.disconnectClient(pipe_);
    }
}

} // namespace qmtest
