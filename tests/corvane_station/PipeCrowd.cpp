#include "tests/corvane_station/PipeCrowd.h"

#include <string>

#include "CommonPart/pipe/PipeMessenger.h"

namespace stationtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool writeLine(HANDLE pipe, const std::string& line)
{
    DWORD written = 0;
    return WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

} // namespace

PipeCrowd::PipeCrowd()
{
    threads_.emplace_back([this] { slow(); });
    threads_.emplace_back([this] { nonReading(); });
    threads_.emplace_back([this] { silent(); });
    threads_.emplace_back([this] { ordinary(); });
}

PipeCrowd::~PipeCrowd()
{
    stop();
}

void PipeCrowd::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
}

bool PipeCrowd::pause(std::chrono::milliseconds length)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !stopping_.wait_for(lock, length, [this] { return stopped_.load(); });
}

HANDLE PipeCrowd::openWaiting(std::chrono::milliseconds limit)
{
    const std::wstring name = PipeMessenger::applicationPipeName();
    const auto deadline = Clock::now() + limit;
    HANDLE pipe = PipeMessenger::openPipe(name);
    while (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && Clock::now() < deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!WaitNamedPipeW(name.c_str(), static_cast<DWORD>(std::max<long long>(left, 1))))
            return INVALID_HANDLE_VALUE;
        pipe = PipeMessenger::openPipe(name);
    }
    return pipe;
}

// One line every 60 ms: under the bound on the pause between two lines, so that only the
// bound on the whole connection ends it.
void PipeCrowd::slow()
{
    while (!stopped_) {
        HANDLE pipe = openWaiting(1s);
        while (pipe != INVALID_HANDLE_VALUE && pause(60ms) && writeLine(pipe, "isSynchronising\n")) {
        }
        PipeMessenger::closePipe(pipe);
    }
}

void PipeCrowd::nonReading()
{
    const std::string lines = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "isSynchronising\n";
        return text;
    }();
    while (!stopped_) {
        HANDLE pipe = openWaiting(1s);
        while (pipe != INVALID_HANDLE_VALUE && !stopped_ && writeLine(pipe, lines)) {
        }
        PipeMessenger::closePipe(pipe);
    }
}

// Says nothing; a read returns once the server has let it go, and it connects again at once.
void PipeCrowd::silent()
{
    while (!stopped_) {
        HANDLE pipe = openWaiting(1s);
        char byte = 0;
        DWORD done = 0;
        while (pipe != INVALID_HANDLE_VALUE && ReadFile(pipe, &byte, 1, &done, nullptr) && done > 0) {
        }
        PipeMessenger::closePipe(pipe);
    }
}

// Asks "isSynchronising" every 20 ms, each time on a new connection, and reads the answer.
void PipeCrowd::ordinary()
{
    while (pause(20ms)) {
        const auto start = Clock::now();
        HANDLE pipe = openWaiting(5s);
        PipeMessenger messenger;
        std::wstring reply;
        const bool answered = pipe != INVALID_HANDLE_VALUE && writeLine(pipe, "isSynchronising\n")
            && messenger.readMessage(pipe, &reply, 5000) && reply.rfind(L"isSynchronising:", 0) == 0;
        PipeMessenger::closePipe(pipe);
        if (stopped_)
            return; // the server may be going away: this last request counts for nothing
        if (!answered) {
            ++unanswered_;
            continue;
        }
        ++served_;
        const long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        long long longest = longestMs_.load();
        while (waited > longest && !longestMs_.compare_exchange_weak(longest, waited)) {
        }
    }
}

} // namespace stationtest
