// The filter's processes and the provider killed while other programs use placeholders: no
// program ever reads bytes other than the provider's; it reads them, waits, or gets an error.
#include <atomic>
#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/cloudfiles/Connections.h"
#include "platform/filter/FilterClient.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

// Where a copy holds a byte that is neither the provider's nor the writer's at that place ("" when
// none does), with the bytes there.
std::string foreignByte(const std::string& copy, const std::string& providers, const std::string& writers)
{
    if (copy.size() != providers.size())
        return "size " + std::to_string(copy.size()) + " instead of " + std::to_string(providers.size());
    for (size_t i = 0; i < copy.size(); ++i) {
        if (copy[i] != providers[i] && copy[i] != writers[i])
            return "offset " + std::to_string(i) + ": " + std::to_string(static_cast<unsigned char>(copy[i])) +
                   " instead of " + std::to_string(static_cast<unsigned char>(providers[i]));
    }
    return "";
}

class KilledFilter : public FilterTest {
protected:
    // Reads the file with cat into a copy: true with the copy's bytes when cat succeeded.
    bool catInto(const std::string& path, const std::string& copy, std::string& bytes, std::string& output)
    {
        const bool read = run("cat " + path + " > " + copy, output) == 0;
        bytes = qmtest::TestMachine::readFile(copy);
        return read;
    }
};

TEST_F(KilledFilter, WithTheProviderStoppedReadersGetAnErrorAndAChangeMeanwhileIsJournaled)
{
    const std::string content = cftest::pattern(3 * 4096 + 1);
    const std::string kept = placeholder("kept", content);
    const std::string removed = placeholder("removed", content);
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    const pid_t worker = filterPid();
    ASSERT_TRUE(killProcess(worker));
    // Meanwhile, with no program of the machine running: a removal and two readers.
    std::string output;
    EXPECT_EQ(run("rm " + removed, output), 0) << output;
    for (int i = 0; i < 2; ++i) {
        std::string bytes;
        EXPECT_FALSE(catInto(kept, machine.root() + "/copy", bytes, output)) << bytes.size();
        EXPECT_NE(output.find("Input/output error"), std::string::npos) << output;
    }
    EXPECT_TRUE(dehydrated(kept));
    // Another worker took over without the stand-in asking, and journaled the removal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((filterPid() == 0 || filterPid() == worker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(filterPid(), 0);
    EXPECT_NE(filterPid(), worker);
    EXPECT_TRUE(journaledDelete("removed", 20000));
    // The keeper killed too, on its own: the worker starts another, and reads are still held.
    const pid_t keeper = keeperPid();
    ASSERT_GT(keeper, 0);
    ASSERT_TRUE(killProcess(keeper));
    std::string bytes;
    EXPECT_FALSE(catInto(kept, machine.root() + "/copy", bytes, output)) << bytes.size();
    ASSERT_EQ(connect(), S_OK);
    EXPECT_TRUE(catInto(kept, machine.root() + "/copy", bytes, output)) << output;
    EXPECT_EQ(sha256(bytes), sha256(content));
    EXPECT_GT(keeperPid(), 0);
    EXPECT_NE(keeperPid(), keeper);
}

TEST_F(KilledFilter, ReadersAndAWriterOfADownloadGetTheProvidersBytesOrAnError)
{
    auto& provider = cftest::Provider::instance();
    provider.note([&] {
        provider.answer = cftest::Answer::Slow;
        provider.slowGapMs = 100;
    });
    std::string content = cftest::pattern(24 * 4096 + 9);
    const std::string path = placeholder("downloading", content);
    std::vector<std::unique_ptr<Command>> readers;
    const auto copyOf = [&](size_t i) { return machine.root() + "/copy-" + std::to_string(i); };
    for (size_t i = 0; i < 20; ++i)
        readers.push_back(std::make_unique<Command>("cat " + path + " > " + copyOf(i)));
    ASSERT_TRUE(provider.waitFor([&] { return provider.fetches == 1 && !provider.progress.empty(); }, 20000));
    ASSERT_TRUE(killProcess(filterPid()));
    // Right after the kill: more readers, and a write in the middle of the file.
    for (size_t i = 20; i < 25; ++i)
        readers.push_back(std::make_unique<Command>("cat " + path + " > " + copyOf(i)));
    // dd writes one byte per call.
    Command writer("printf XYZ | dd of=" + path + " bs=1 seek=5000 conv=notrunc status=none");
    std::string written = content;
    written.replace(5000, 3, "XYZ");
    int served = 0;
    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE(i);
        const int code = readers[i]->wait(60000);
        ASSERT_NE(code, -1) << "a reader never ended";
        if (code != 0)
            continue;
        ++served;
        // A reader let through with the writer (both waited for the same download) may read
        // while dd writes its bytes one call at a time: it sees some of them, not others.
        EXPECT_EQ(foreignByte(qmtest::TestMachine::readFile(copyOf(i)), content, written), "");
    }
    const int wrote = writer.wait(60000);
    ASSERT_NE(wrote, -1);
    ASSERT_TRUE(provider.waitFor([&] { return provider.running == 0; }, 20000));
    // The download, finished, did not write over the write.
    std::string bytes;
    std::string output;
    EXPECT_TRUE(catInto(path, machine.root() + "/final", bytes, output)) << output;
    EXPECT_EQ(sha256(bytes), sha256(wrote == 0 ? written : content)) << "written: " << (wrote == 0);
    std::printf("readers served: %d of %zu; the write %s\n", served, readers.size(), wrote == 0 ? "done" : "failed");
}

} // namespace

namespace {

// A provider in a process of its own, serving cftest::pattern of each file's size.
class ProviderProcess {
public:
    bool start()
    {
        command_ = std::make_unique<Command>(std::string("exec ") + QM_PATTERN_PROVIDER + " 'C:\\Users\\u\\Sync' 3");
        const pid_t pid = command_->pid();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && processRunning(pid)) {
            for (const auto& connection : standin::machineConnections()) {
                if (connection.value("pid", 0) == pid)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int code = command_->wait(0);
        std::printf("provider %d did not connect: %s\n", static_cast<int>(pid),
                    code == -1 ? "still running" : ("exit code " + std::to_string(code)).c_str());
        return false;
    }
    void kill() { command_.reset(); }

private:
    std::unique_ptr<Command> command_;
};

// One reader at a time per slot, each over files of its own (a file is dehydrated again only
// when no reader has it open).
struct Slot {
    std::vector<size_t> files;
    std::unique_ptr<Command> reader;
    size_t file = 0;
};

TEST_F(KilledFilter, KillsAtRandomMomentsDuringReadsNeverGiveAWrongByte)
{
    const size_t sizes[] = {1, 4096, 3 * 4096 + 5, 40000, 70000, 100000, 150000, 200000};
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(sizes); ++i)
        paths.push_back(placeholder("sweep-" + std::to_string(i), cftest::pattern(sizes[i])));
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    ProviderProcess provider;
    ASSERT_TRUE(provider.start());

    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    std::vector<Slot> slots(4);
    for (size_t i = 0; i < std::size(sizes); ++i)
        slots[i % slots.size()].files.push_back(i);
    const auto copyOf = [&](const Slot& slot) { return machine.root() + "/sweep-copy-" + std::to_string(&slot - slots.data()); };
    int served = 0, failed = 0, wrong = 0, kills = 0;
    std::set<pid_t> killed;
    // A slot's read ended: its bytes are the provider's, or it failed; the file goes again.
    const auto collect = [&](Slot& slot, int code) {
        const size_t file = slot.file;
        if (code == 0) {
            ++served;
            const std::string copy = qmtest::TestMachine::readFile(copyOf(slot));
            if (copy != cftest::pattern(sizes[file])) {
                ++wrong;
                ADD_FAILURE() << "wrong bytes read from " << paths[file] << ": "
                              << foreignByte(copy, cftest::pattern(sizes[file]), cftest::pattern(sizes[file]));
            }
        } else {
            ++failed;
        }
        slot.reader.reset();
        dehydrate(rootPath() + L"\\sweep-" + std::to_wstring(file));
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto nextKill = std::chrono::steady_clock::now();
    while (kills < 60 && std::chrono::steady_clock::now() < end) {
        for (Slot& slot : slots) {
            if (slot.reader) {
                const int code = slot.reader->wait(0);
                if (code != -1)
                    collect(slot, code);
            }
            if (!slot.reader) {
                slot.file = slot.files[random() % slot.files.size()];
                slot.reader = std::make_unique<Command>("exec cat " + paths[slot.file] + " > " + copyOf(slot) + " 2>/dev/null");
            }
        }
        if (std::chrono::steady_clock::now() >= nextKill) {
            const unsigned target = random() % 3;
            const pid_t worker = filterPid();
            const pid_t keeper = keeperPid();
            // One of the filter's two processes at a time: the pair must be whole again first
            // (a keeper is named in the state once it runs). A process sent SIGKILL may still
            // look alive for a while on a busy machine: it does not count as one of the pair.
            const auto whole = [&] {
                return processRunning(worker) && processRunning(keeper) && killed.count(worker) == 0 &&
                       killed.count(keeper) == 0;
            };
            if (target == 2) {
                provider.kill();
                ASSERT_TRUE(provider.start());
                ++kills;
            } else if (whole()) {
                const pid_t victim = target == 0 ? worker : keeper;
                killed.insert(victim);
                ::kill(victim, SIGKILL);
                ++kills;
            }
            nextKill = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + random() % 300);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (Slot& slot : slots) {
        if (!slot.reader)
            continue;
        const int code = slot.reader->wait(60000);
        ASSERT_NE(code, -1) << "a reader never ended";
        collect(slot, code);
    }
    std::printf("kills %d, reads served %d, failed %d, wrong %d\n", kills, served, failed, wrong);
    if (wrong > 0)
        std::printf("filter log:\n%s\n", qmtest::TestMachine::readFile(standin::filterFile("filter.log")).c_str());
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(served, 0);
    provider.kill();
}

// Whether a filter runs and which providers are connected is asked all the time (the filter
// asks at every access it holds, a provider every second): a provider started again after a
// kill, or a filter started again, is never refused because someone looked just then.
TEST_F(KilledFilter, AProviderOrFilterStartedAgainWhileOthersLookIsNotRefused)
{
    ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
    connected_ = false;
    std::atomic<bool> looking{true};
    std::vector<std::thread> lookers;
    for (int i = 0; i < 4; ++i) {
        lookers.emplace_back([&] {
            while (looking) {
                standin::machineConnections();
                standin::filterRunning();
            }
        });
    }
    int refusedConnections = 0;
    for (int i = 0; i < 50; ++i) {
        ProviderProcess provider;
        refusedConnections += provider.start() ? 0 : 1;
        provider.kill();
    }
    // Without a provider, whose checks would start a filter of their own.
    int failedStarts = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(stopFilter());
        failedStarts += standin::ensureFilter() && filterPid() > 0 ? 0 : 1;
    }
    looking = false;
    for (auto& looker : lookers)
        looker.join();
    EXPECT_EQ(refusedConnections, 0);
    EXPECT_EQ(failedStarts, 0);
}

// The same for the change journal's recorder, which each new worker starts: a worker that
// replaces a killed one records the journal however often programs ask whether it does.
TEST_F(KilledFilter, AWorkerStartedAgainWhileOthersLookRecordsTheJournal)
{
    std::atomic<bool> looking{true};
    std::vector<std::thread> lookers;
    for (int i = 0; i < 4; ++i) {
        lookers.emplace_back([&] {
            while (looking)
                standin::recorderRuns();
        });
    }
    int unrecorded = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(killWorker());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!standin::recorderRuns() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        unrecorded += standin::recorderRuns() ? 0 : 1;
    }
    looking = false;
    for (auto& looker : lookers)
        looker.join();
    EXPECT_EQ(unrecorded, 0);
}

} // namespace
