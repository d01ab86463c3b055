// The filter under load from other clients: a client of its socket that takes its time, many
// hydrations at once, a filter whose placeholder marks cannot be had, a machine root removed
// while the file system is busy.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cloudfiles/LocalSockets.h"
#include "platform/filter/FilterClient.h"
#include "platform/filter/FilterProtocol.h"
#include "platform/machine/MachineRoot.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class BusyFilter : public FilterTest {};

// A client of the filter's socket that sends a request each second, reading each answer, until
// stopped: it never leaves, and it never sends what it has to say at once.
class SlowClient {
public:
    explicit SlowClient(int fileFd) : fileFd_(fileFd)
    {
        sockaddr_un address{};
        standin::fillSocketAddress(standin::filterFile(standin::kFilterSocketName), address);
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                char reply = 0;
                if (!standin::sendByteWithDescriptor(socket_, standin::kFilterUnmark, fileFd_) ||
                    ::recv(socket_, &reply, 1, 0) != 1)
                    return;
                ++answered_;
                for (int i = 0; i < 100 && !stop_; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SlowClient()
    {
        stop_ = true;
        thread_.join();
        ::close(socket_);
    }
    bool connected() const { return connected_; }
    int answered() const { return answered_; }

private:
    int fileFd_;
    int socket_ = -1;
    bool connected_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

TEST_F(BusyFilter, ASlowClientOfTheFiltersSocketHoldsUpNoReaderAndNoMark)
{
    const std::string content = cftest::pattern(3 * 4096 + 3);
    const std::string before = placeholder("before", content);
    const int folder = ::open(rootLinux().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    {
        SlowClient client(folder);
        ASSERT_TRUE(client.connected());
        // A placeholder made meanwhile is marked before it is named; both are held for their
        // hydration while the client goes on.
        const std::string during = placeholder("during", content);
        for (const auto& path : {before, during}) {
            SCOPED_TRACE(path);
            Command reader("cat " + path + " > " + machine.root() + "/copy");
            EXPECT_EQ(reader.wait(30000), 0);
            EXPECT_EQ(sha256(qmtest::TestMachine::readFile(machine.root() + "/copy")), sha256(content));
        }
        EXPECT_GT(client.answered(), 0);
    }
    ::close(folder);
}

TEST_F(BusyFilter, APlaceholderTheFilterCouldNotMarkIsNotMade)
{
    // A filter that cannot open its socket ends at once: no mark can be had.
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    ASSERT_TRUE(stopFilter());
    const std::string socket = standin::filterFile(standin::kFilterSocketName);
    std::filesystem::remove(socket);
    std::filesystem::create_directories(socket + "/taken");
    const std::string content = cftest::pattern(9800);
    EXPECT_EQ(createFile(rootPath(), L"unmarked", content, 77), HRESULT_FROM_WIN32(ERROR_CLOUD_FILE_UNSUCCESSFUL));
    EXPECT_FALSE(std::filesystem::exists(rootLinux() + "/unmarked"));
    std::string output;
    EXPECT_NE(run("cat " + rootLinux() + "/unmarked", output), 0) << output.size();
    std::filesystem::remove_all(socket);
}

TEST_F(BusyFilter, TwoHundredHydrationsAtOnceAllReadTheProvidersBytes)
{
    auto& provider = cftest::Provider::instance();
    provider.note([&] {
        provider.answer = cftest::Answer::Slow;
        provider.slowGapMs = 2500;
    });
    const int files = 200;
    const std::string content = cftest::pattern(2 * 4096 + 11);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i)
        paths.push_back(placeholder("at-once-" + std::to_string(i), content));
    std::vector<std::unique_ptr<Command>> readers;
    const auto copyOf = [&](int i) { return machine.root() + "/copy-" + std::to_string(i); };
    for (int i = 0; i < files; ++i)
        readers.push_back(std::make_unique<Command>("cat " + paths[static_cast<size_t>(i)] + " > " + copyOf(i)));
    int failed = 0;
    for (int i = 0; i < files; ++i) {
        const int code = readers[static_cast<size_t>(i)]->wait(120000);
        if (code != 0 || qmtest::TestMachine::readFile(copyOf(i)) != content)
            ++failed;
    }
    EXPECT_EQ(failed, 0);
    provider.note([&] { std::printf("at most %d requests at the provider at once\n", provider.mostAtOnce.load()); });
}

TEST_F(BusyFilter, BothProcessesEndSoonAfterTheMachineRootIsRemovedOnABusyFileSystem)
{
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    const pid_t worker = filterPid();
    const pid_t keeper = keeperPid();
    ASSERT_GT(worker, 0);
    // Another program writes on the same file system all the while.
    const std::string busy = machine.root() + "-busy";
    Command writer("exec python3 -c \"f=open('" + busy + "','w')\nwhile True:\n f.write('x'); f.flush()\"");
    // The filter may write a file into it meanwhile: removed again until it is gone.
    const auto removing = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::exists(machine.root()) && std::chrono::steady_clock::now() < removing)
        std::filesystem::remove_all(machine.root(), error);
    ASSERT_FALSE(std::filesystem::exists(machine.root()));
    const auto removed = std::chrono::steady_clock::now();
    const auto deadline = removed + std::chrono::seconds(10);
    while ((processRunning(worker) || processRunning(keeper)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removed);
    EXPECT_FALSE(processRunning(worker));
    EXPECT_FALSE(processRunning(keeper));
    // Nothing they wrote on their way out made the machine again.
    EXPECT_FALSE(std::filesystem::exists(machine.root()));
    std::printf("the filter ended %lld ms after its machine root was removed\n", static_cast<long long>(took.count()));
    writer.kill();
    std::filesystem::remove(busy);
    std::filesystem::create_directories(machine.root());
}

// A removal of the machine root that stopped halfway (a file written into it meanwhile) leaves
// its folder: the filter ends all the same once its lock is gone.
TEST_F(BusyFilter, BothProcessesEndWhenTheMachineRootWasRemovedOnlyInPart)
{
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    const pid_t worker = filterPid();
    const pid_t keeper = keeperPid();
    ASSERT_GT(worker, 0);
    std::error_code error;
    std::filesystem::remove_all(standin::filterFile(""), error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((processRunning(worker) || processRunning(keeper)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(processRunning(worker));
    EXPECT_FALSE(processRunning(keeper));
}

} // namespace
