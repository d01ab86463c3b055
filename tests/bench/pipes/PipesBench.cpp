// Pipe round trips of 64-byte and 64 KiB lines through PipeMessenger, and one-connection-per-
// message sends with the sync client's sender, each against a raw Unix-socket loop measured in
// the same run. Arguments: a scale for the counts (default 1; 0.1 for a quick run), then
// optionally one group to run alone: short, long or sends.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "platform/machine/MachineRoot.h"
#include "tests/bench/pipes/RawSocketPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median of three runs of a measure.
double median3(const std::function<double()>& measure)
{
    double runs[3] = {measure(), measure(), measure()};
    std::sort(std::begin(runs), std::end(runs));
    return runs[1];
}

void report(const std::string& name, double standIn, double raw, const char* unit)
{
    std::printf("BENCH|%s|%.0f %s|%.0f %s|%.2f\n", name.c_str(), standIn, unit, raw, unit, raw > 0 ? standIn / raw : 0.0);
    std::fflush(stdout);
}

// Round trips per second: the client writes a line, the server's messenger echoes it.
double standInRoundTrips(std::size_t size, int count)
{
    const std::wstring name = L"\\\\.\\pipe\\Bench-Echo";
    HANDLE server = PipeMessenger::createServerPipe(name);
    std::thread echo([server] {
        PipeMessenger messenger;
        std::wstring line;
        if (messenger.connectClient(server))
            while (messenger.readMessage(server, &line) && PipeMessenger::writeMessage(server, line + L"\n")) {
            }
    });
    HANDLE client = PipeMessenger::openPipe(name);
    PipeMessenger reader;
    const std::wstring text = std::wstring(size, L'x') + L"\n";
    std::wstring reply;
    const auto start = Clock::now();
    int done = 0;
    while (done < count && PipeMessenger::writeMessage(client, text) && reader.readMessage(client, &reply) &&
           reply.size() == size)
        ++done;
    const double elapsed = secondsSince(start);
    PipeMessenger::closePipe(client);
    echo.join();
    PipeMessenger::closePipe(server);
    return done == count ? count / elapsed : 0;
}

// Round trips per second through the stand-in's pipe calls alone: bytes echoed with ReadFile
// and WriteFile, no line framing or text conversion.
double handleRoundTrips(std::size_t size, int count)
{
    const std::wstring name = L"\\\\.\\pipe\\Bench-Bytes";
    HANDLE server = PipeMessenger::createServerPipe(name);
    std::thread echo([server] {
        std::vector<char> buffer(65536);
        DWORD count = 0, written = 0;
        if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            while (ReadFile(server, buffer.data(), 65536, &count, nullptr) && count > 0 &&
                   WriteFile(server, buffer.data(), count, &written, nullptr)) {
            }
    });
    HANDLE client = PipeMessenger::openPipe(name);
    const std::string line = std::string(size, 'x') + "\n";
    std::vector<char> buffer(65536);
    const auto start = Clock::now();
    int done = 0;
    DWORD written = 0;
    for (; done < count && WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &written, nullptr); ++done) {
        std::size_t received = 0;
        DWORD got = 0;
        while (received < line.size() && ReadFile(client, buffer.data(), 65536, &got, nullptr) && got > 0)
            received += got;
        if (received != line.size())
            break;
    }
    const double elapsed = secondsSince(start);
    PipeMessenger::closePipe(client);
    echo.join();
    PipeMessenger::closePipe(server);
    return done == count ? count / elapsed : 0;
}

double rawRoundTrips(std::size_t size, int count)
{
    const std::string path = standin::machineFile("raw-echo");
    bench::RawSocketPeer peer(path, bench::RawSocketPeer::Mode::Echo);
    const int fd = bench::connectTo(path);
    const std::string line = std::string(size, 'x') + "\n";
    std::vector<char> buffer(65536);
    const auto start = Clock::now();
    int done = 0;
    for (; done < count && bench::sendAll(fd, line.data(), line.size()); ++done) {
        std::size_t received = 0;
        while (received < line.size()) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            received += static_cast<std::size_t>(n);
        }
        if (received != line.size())
            break;
    }
    const double elapsed = secondsSince(start);
    ::close(fd);
    return done == count ? count / elapsed : 0;
}

struct SendFigures {
    double perSecond = 0;
    long reportedSent = 0;
    long received = 0;
};

// Each sender sends its messages with sendSyncClient, one connection each; a send refused as
// busy waits for the pipe and is sent again. The server loop is the one of the application pipe.
SendFigures standInSends(int senders, int perSender)
{
    HANDLE server = PipeMessenger::createServerPipe(PipeMessenger::applicationPipeName());
    std::atomic<long> received{0};
    std::thread loop([server, &received] {
        PipeMessenger messenger;
        std::wstring line;
        while (messenger.connectClient(server)) {
            while (messenger.readMessage(server, &line))
                ++received;
            messenger.disconnectClient(server);
        }
    });
    std::atomic<long> sent{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&sent, s, perSender] {
            for (int i = 0; i < perSender; ++i) {
                const std::wstring text = L"showWindow:" + std::to_wstring(s) + L":" + std::to_wstring(i);
                while (!PipeMessenger::sendSyncClient(text))
                    WaitNamedPipeW(PipeMessenger::applicationPipeName().c_str(), 1000);
                ++sent;
            }
        });
    for (auto& thread : threads)
        thread.join();
    const double elapsed = secondsSince(start);
    for (int i = 0; i < 500 && received < sent; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PipeMessenger::closePipe(server);
    loop.join();
    return {sent / elapsed, sent.load(), received.load()};
}

double rawSends(int senders, int perSender)
{
    const std::string path = standin::machineFile("raw-lines");
    bench::RawSocketPeer peer(path, bench::RawSocketPeer::Mode::OneLineEach);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&path, s, perSender] {
            for (int i = 0; i < perSender; ++i) {
                const std::string text = "showWindow:" + std::to_string(s) + ":" + std::to_string(i) + "\n";
                int fd = -1;
                while ((fd = bench::connectTo(path)) < 0)
                    std::this_thread::yield();
                bench::sendAll(fd, text.data(), text.size());
                ::close(fd);
            }
        });
    for (auto& thread : threads)
        thread.join();
    return senders * perSender / secondsSince(start);
}

// Runs the sends of both sides and reports them; answers the number of messages lost.
long reportSends(double scale)
{
    const int senders = 4;
    const int perSender = std::max(1, static_cast<int>(500 * scale));
    const SendFigures sends = standInSends(senders, perSender);
    const double raw = rawSends(senders, perSender);
    const long lost = sends.reportedSent - sends.received;
    report("pipe sends, one connection per message, " + std::to_string(senders) + " senders (lost " +
               std::to_string(lost) + " of " + std::to_string(sends.reportedSent) + ")",
           sends.perSecond, raw, "msgs/s");
    return lost;
}

} // namespace

int main(int argc, char** argv)
{
    const double scale = argc > 1 ? std::max(0.01, std::atof(argv[1])) : 1.0;
    char root[] = "/tmp/bench-pipes-XXXXXX";
    if (::mkdtemp(root) == nullptr)
        return 1;
    ::setenv(standin::kMachineRootVariable, root, 1);
    spdlog::set_level(spdlog::level::off); // busy sends log a line each
    const std::string only = argc > 2 ? argv[2] : "";
    const auto runs = [&only](const char* group) { return only.empty() || only == group; };

    const int shortCount = static_cast<int>(20000 * scale);
    const int longCount = static_cast<int>(2000 * scale);
    if (runs("short"))
        report("pipe round trip, 64-byte lines", median3([&] { return standInRoundTrips(64, shortCount); }),
               median3([&] { return rawRoundTrips(64, shortCount); }), "trips/s");
    if (runs("long")) {
        const double rawLong = median3([&] { return rawRoundTrips(65536, longCount); });
        report("pipe round trip, 64 KiB lines", median3([&] { return standInRoundTrips(65536, longCount); }), rawLong,
               "trips/s");
        report("pipe round trip, 64 KiB, ReadFile/WriteFile only",
               median3([&] { return handleRoundTrips(65536, longCount); }), rawLong, "trips/s");
    }
    long lost = 0;
    if (runs("sends"))
        lost = reportSends(scale);

    std::filesystem::remove_all(root);
    return lost == 0 ? 0 : 2;
}
