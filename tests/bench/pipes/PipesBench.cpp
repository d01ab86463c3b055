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
#include <utility>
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

void report(const std::string& name, double standIn, double raw, const char* unit)
{
    std::printf("BENCH|%s|%.0f %s|%.0f %s|%.2f\n", name.c_str(), standIn, unit, raw, unit, raw > 0 ? standIn / raw : 0.0);
    std::fflush(stdout);
}

double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Runs the stand-in's measure and the raw one by turns, three times each (so a busy moment of
// the machine hits both alike), and answers the medians.
std::pair<double, double> pairedMedians(const std::function<double()>& standIn, const std::function<double()>& raw)
{
    std::vector<double> standInRuns, rawRuns;
    for (int i = 0; i < 3; ++i) {
        standInRuns.push_back(standIn());
        rawRuns.push_back(raw());
    }
    return {median(standInRuns), median(rawRuns)};
}

void reportPaired(const std::string& name, const std::function<double()>& standIn, const std::function<double()>& raw,
                  const char* unit)
{
    const auto [standInMedian, rawMedian] = pairedMedians(standIn, raw);
    report(name, standInMedian, rawMedian, unit);
}

// Runs count trips; trips per second, or 0 when one failed.
double tripsPerSecond(int count, const std::function<bool()>& trip)
{
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (!trip())
            return 0;
    return count / secondsSince(start);
}

// Trips per second of a client on a pipe whose server end serve runs on its own thread; both
// ends are closed at the end.
double pipeTrips(const std::wstring& name, int count, const std::function<void(HANDLE)>& serve,
                 const std::function<bool(HANDLE)>& trip)
{
    HANDLE server = PipeMessenger::createServerPipe(name);
    std::thread serving([&serve, server] { serve(server); });
    HANDLE client = PipeMessenger::openPipe(name);
    const double rate = tripsPerSecond(count, [&trip, client] { return trip(client); });
    PipeMessenger::closePipe(client);
    serving.join();
    PipeMessenger::closePipe(server);
    return rate;
}

// The client writes a line, the server's messenger echoes it.
double standInRoundTrips(std::size_t size, int count)
{
    const auto echo = [](HANDLE server) {
        PipeMessenger messenger;
        std::wstring line;
        if (messenger.connectClient(server))
            while (messenger.readMessage(server, &line) && PipeMessenger::writeMessage(server, line + L"\n")) {
            }
    };
    const std::wstring text = std::wstring(size, L'x') + L"\n";
    PipeMessenger reader;
    std::wstring reply;
    return pipeTrips(L"\\\\.\\pipe\\Bench-Echo", count, echo, [&](HANDLE client) {
        return PipeMessenger::writeMessage(client, text) && reader.readMessage(client, &reply) && reply.size() == size;
    });
}

// The stand-in's pipe calls alone: bytes echoed with ReadFile and WriteFile, no line framing or
// text conversion.
double handleRoundTrips(std::size_t size, int count)
{
    std::vector<char> buffer(65536);
    const auto echo = [&buffer](HANDLE server) {
        DWORD got = 0, written = 0;
        if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
            while (ReadFile(server, buffer.data(), 65536, &got, nullptr) && got > 0 &&
                   WriteFile(server, buffer.data(), got, &written, nullptr)) {
            }
    };
    const std::string line = std::string(size, 'x') + "\n";
    std::vector<char> incoming(65536);
    return pipeTrips(L"\\\\.\\pipe\\Bench-Bytes", count, echo, [&](HANDLE client) {
        DWORD done = 0;
        if (!WriteFile(client, line.data(), static_cast<DWORD>(line.size()), &done, nullptr))
            return false;
        std::size_t received = 0;
        while (received < line.size() && ReadFile(client, incoming.data(), 65536, &done, nullptr) && done > 0)
            received += done;
        return received == line.size();
    });
}

double rawRoundTrips(std::size_t size, int count)
{
    const std::string path = standin::machineFile("raw-echo");
    bench::RawSocketPeer peer(path, bench::RawSocketPeer::Mode::Echo);
    const int fd = bench::connectTo(path);
    const std::string line = std::string(size, 'x') + "\n";
    std::vector<char> incoming(65536);
    const double rate = tripsPerSecond(count, [&] {
        if (!bench::sendAll(fd, line.data(), line.size()))
            return false;
        for (std::size_t received = 0; received < line.size();) {
            const ssize_t n = ::recv(fd, incoming.data(), incoming.size(), 0);
            if (n <= 0)
                return false;
            received += static_cast<std::size_t>(n);
        }
        return true;
    });
    ::close(fd);
    return rate;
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

// Runs the sends of both sides by turns, three times each, and reports the medians; answers
// the number of messages lost in all runs.
long reportSends(double scale)
{
    const int senders = 4;
    const int perSender = std::max(1, static_cast<int>(500 * scale));
    long sent = 0, lost = 0;
    const auto standIn = [&] {
        const SendFigures sends = standInSends(senders, perSender);
        sent += sends.reportedSent;
        lost += sends.reportedSent - sends.received;
        return sends.perSecond;
    };
    const auto [standInMedian, rawMedian] = pairedMedians(standIn, [&] { return rawSends(senders, perSender); });
    report("pipe sends, one connection per message, " + std::to_string(senders) + " senders (lost " +
               std::to_string(lost) + " of " + std::to_string(sent) + ")",
           standInMedian, rawMedian, "msgs/s");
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

    const int shortCount = static_cast<int>(100000 * scale);
    const int longCount = static_cast<int>(10000 * scale);
    if (runs("short"))
        reportPaired(
            "pipe round trip, 64-byte lines", [&] { return standInRoundTrips(64, shortCount); },
            [&] { return rawRoundTrips(64, shortCount); }, "trips/s");
    if (runs("long")) {
        reportPaired(
            "pipe round trip, 64 KiB lines", [&] { return standInRoundTrips(65536, longCount); },
            [&] { return rawRoundTrips(65536, longCount); }, "trips/s");
        reportPaired(
            "pipe round trip, 64 KiB, ReadFile/WriteFile only", [&] { return handleRoundTrips(65536, longCount); },
            [&] { return rawRoundTrips(65536, longCount); }, "trips/s");
    }
    long lost = 0;
    if (runs("sends"))
        lost = reportSends(scale);

    std::filesystem::remove_all(root);
    return lost == 0 ? 0 : 2;
}
