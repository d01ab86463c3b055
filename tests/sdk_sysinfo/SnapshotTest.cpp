/*
 * Tests the performance snapshot. Memory figures come from meminfo, and the CPU busy share comes
 * from two stat samples taken around one wait on an injected clock. The file also tests the JSON
 * text, the interval floor, failing system calls, the library export and the CPUID text. writeProc
 * writes fake /proc files under the machine root. FakeWaitClock records each sleep and runs
 * onSleep during the wait, which lets a test change stat between the two samples.
 */
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/machine/MachineRoot.h"
#include "sdk/sysinfo/Cpuid.h"
#include "sdk/sysinfo/PerfSnapshot.h"
#include "tests/sdk_lumbra/LumbraLibrary.h"
#include "tests/support/FakeWaitClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

class Snapshot : public qmtest::MachineTest {
protected:
    static void writeProc(const char* name, const std::string& content)
    {
        qmtest::TestMachine::writeFile(standin::machineFile(std::string("proc/") + name), content);
    }
    // /proc/stat's first line with the fields user nice system idle iowait irq softirq.
    static std::string stat(int user, int system, int idle)
    {
        // nice is 0 here, so busy time is user plus system, and the total adds idle.
        return "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " + std::to_string(idle) +
               " 0 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 0 0 0\n";
    }
};

// Values in kB are multiplied by 1024. Total 1000 gives 1024000 and available 250 gives 256000, so
// used is 768000 and the load is 75 %. CommitLimit 2000 gives a 2048000 page file, Committed_AS
// 500 gives 512000 used and 1536000 free. MemFree is not used.
const char* const kMemInfo = "MemTotal:       1000 kB\nMemFree:         100 kB\nMemAvailable:    250 kB\n"
                             "CommitLimit:     2000 kB\nCommitted_AS:    500 kB\n";

} // namespace

TEST_F(Snapshot, FiguresFromTheSystemAndTheBusyShareOfTwoSamples)
{
    writeProc("meminfo", kMemInfo);
    writeProc("stat", stat(100, 100, 800));
    qmtest::FakeWaitClock clock;
    // Between the samples user rises by 30, system by 10 and idle by 60. That is 40 busy out of
    // 100, so the share is 40 %.
    clock.onSleep = [] { writeProc("stat", stat(100 + 30, 100 + 10, 800 + 60)); }; // 40 busy of 100
    qm::sdk::SystemPerfSnapshot snapshot;
    ASSERT_TRUE(qm::sdk::takeSystemPerfSnapshot(snapshot, 100, clock));
    EXPECT_DOUBLE_EQ(snapshot.cpuUsagePercent, 40.0);
    EXPECT_EQ(snapshot.totalPhysMemBytes, 1024000u);
    EXPECT_EQ(snapshot.availPhysMemBytes, 256000u);
    EXPECT_EQ(snapshot.usedPhysMemBytes, 768000u);
    EXPECT_EQ(snapshot.memoryLoadPercent, 75u);
    EXPECT_EQ(snapshot.totalPageFileBytes, 2048000u);
    EXPECT_EQ(snapshot.availPageFileBytes, 1536000u);
    EXPECT_EQ(snapshot.usedPageFileBytes, 512000u);
    EXPECT_EQ(snapshot.processorCount, static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    // The keys come in alphabetical order, and the percentage keeps its fractional part as 40.0.
    EXPECT_EQ(qm::sdk::systemPerfSnapshotToJson(snapshot),
              "{\"availPageFileBytes\":1536000,\"availPhysMemBytes\":256000,\"cpuUsagePercent\":40.0,"
              "\"memoryLoadPercent\":75,\"processorCount\":" + std::to_string(snapshot.processorCount) +
                  ",\"totalPageFileBytes\":2048000,\"totalPhysMemBytes\":1024000,\"usedPageFileBytes\":512000,"
                  "\"usedPhysMemBytes\":768000}");

    // More available than total: used is floored at 0; no time passed: 0 %.
    writeProc("meminfo", "MemTotal: 100 kB\nMemAvailable: 200 kB\nCommitLimit: 10 kB\nCommitted_AS: 0 kB\n");
    // With onSleep cleared, stat does not change between the samples. The total delta is 0 and the
    // answer is 0 %.
    clock.onSleep = nullptr;
    ASSERT_TRUE(qm::sdk::takeSystemPerfSnapshot(snapshot, 100, clock));
    EXPECT_EQ(snapshot.usedPhysMemBytes, 0u);
    EXPECT_EQ(snapshot.usedPageFileBytes, 0u);
    EXPECT_EQ(snapshot.cpuUsagePercent, 0.0);
}

TEST_F(Snapshot, IntervalIsAtLeastOneHundredMilliseconds)
{
    writeProc("meminfo", kMemInfo);
    writeProc("stat", stat(1, 1, 1));
    // snapshotInterval maps 0 to 500 and 50 to 100, and leaves 100 and 250 as they are. Each
    // snapshot sleeps exactly once, for that interval.
    for (const auto& [argument, slept] : {std::pair{0u, 500u}, {50u, 100u}, {100u, 100u}, {250u, 250u}}) {
        qmtest::FakeWaitClock clock;
        qm::sdk::SystemPerfSnapshot snapshot;
        ASSERT_TRUE(qm::sdk::takeSystemPerfSnapshot(snapshot, qm::sdk::snapshotInterval(argument), clock));
        EXPECT_EQ(clock.sleeps, std::vector<DWORD>{slept}) << argument;
    }
}

TEST_F(Snapshot, FailingSystemCallsGiveEmptyText)
{
    writeProc("meminfo", kMemInfo);
    writeProc("stat", stat(1, 1, 1));
    struct Case {
        const char* failing;
        const char* line;
    };
    const Case cases[] = {
        {"GlobalMemoryStatusEx", "FillSystemMemorySnapshot: GlobalMemoryStatusEx failed, error: "},
        {"GetSystemTimes", "SampleSystemCpuUsagePercent: GetSystemTimes(first) failed, error: "},
    };
    qmtest::LumbraLibrary library;
    for (const Case& c : cases) {
        // Lists the calls forced to fail. Each failure makes the export answer empty text, which
        // is not null and is freed with std::free.
        standin::setMachineFact("systemLoadFails", nlohmann::json::array({c.failing}));
        char* text = const_cast<char*>(library.function<const char*(unsigned)>("getSystemPerfSnapshot")(100));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "") << c.failing;
        std::free(text);
    }
    // The second reading failing.
    standin::setMachineFact("systemLoadFails", nlohmann::json::array());
    qmtest::FakeWaitClock clock;
    // The switch happens during the wait, so only the second GetSystemTimes fails. The snapshot
    // returns false and logs one spdlog error.
    clock.onSleep = [] { standin::setMachineFact("systemLoadFails", nlohmann::json::array({"GetSystemTimes"})); };
    qm::sdk::SystemPerfSnapshot snapshot;
    qmtest::LogCapture log;
    EXPECT_FALSE(qm::sdk::takeSystemPerfSnapshot(snapshot, 100, clock));
    const auto errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("SampleSystemCpuUsagePercent: GetSystemTimes(second) failed, error: ", 0), 0u);
    // The library's own log is read after unloading. Its two errors come in the same order as the
    // cases and are compared by prefix, because an error code follows.
    library.unload();
    const auto libraryErrors = qmtest::lumbraLogTexts("error");
    ASSERT_EQ(libraryErrors.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(libraryErrors[i].rfind(cases[i].line, 0), 0u) << libraryErrors[i];
}

// No /proc files are written here. The answer must hold exactly the nine keys shown above, with a
// CPU share between 0 and 100.
TEST_F(Snapshot, TheExportAnswersWithTheHostsFigures)
{
    qmtest::LumbraLibrary library;
    char* text = const_cast<char*>(library.function<const char*(unsigned)>("getSystemPerfSnapshot")(100));
    ASSERT_NE(text, nullptr);
    const auto value = nlohmann::json::parse(text);
    std::free(text);
    EXPECT_GT(value.at("totalPhysMemBytes").get<std::uint64_t>(), 0u);
    EXPECT_GE(value.at("cpuUsagePercent").get<double>(), 0.0);
    EXPECT_LE(value.at("cpuUsagePercent").get<double>(), 100.0);
    EXPECT_EQ(value.size(), 9u);
}

// 32 lowercase hex digits are four 32-bit registers of 8 digits each, starting with EAX. The call
// logs its own signature once at info level.
TEST(Cpuid, FourRegistersAsLowerCaseHexWithItsSignatureLine)
{
    qmtest::LogCapture log;
    const std::string text = qm::sdk::getCPUID();
    EXPECT_EQ(text.size(), 32u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    EXPECT_NE(text.substr(0, 8), "00000000"); // leaf 1 has a processor signature in EAX
    EXPECT_EQ(log.texts(spdlog::level::info),
              std::vector<std::string>{"class std::basic_string<char,struct std::char_traits<char>,class "
                                       "std::allocator<char> > __cdecl getCPUID(void)"});
}
