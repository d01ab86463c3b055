// Load figures of the machine's filter, with a provider in this process serving known bytes:
// 10,000 dehydrated placeholders read once each by `find -exec cat` (against the same over
// plain files), and 100,000 dehydrated placeholders: the time to make them (each marked before
// it is named) and, for a filter started on them, the time of its marking walk, its resident
// size and the kernel's slab growth.
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include "platform/filter/FilterClient.h"
#include "platform/machine/MachineRoot.h"
#include "platform/text/CodePages.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"

namespace {

const std::wstring kRoot = L"C:\\Users\\u\\Sync";

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A "Name:   value kB" field of a /proc file (-1 when missing).
long long kiloBytes(const std::string& file, const std::string& field)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atoll(line.c_str() + field.size() + 1);
    }
    return -1;
}

long long filterPid()
{
    return standin::readMachineJson("filter/state.json").value("pid", 0LL);
}

// Dehydrated placeholders name0..nameN-1 in a folder, made in batches; seconds taken.
double makePlaceholders(const std::wstring& folder, const std::string& prefix, int count, const std::string& content)
{
    auto& provider = cftest::Provider::instance();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kBatch = 500;
    LONGLONG id = 1;
    for (int first = 0; first < count; first += kBatch) {
        std::vector<std::wstring> names;
        std::vector<CF_PLACEHOLDER_CREATE_INFO> entries;
        for (int i = first; i < std::min(count, first + kBatch); ++i)
            names.push_back(standin::utf8ToUtf16(prefix + std::to_string(i)));
        std::vector<LONGLONG> ids(names.size());
        entries.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            ids[i] = id++;
            entries[i].RelativeFileName = names[i].c_str();
            entries[i].FsMetadata.FileSize.QuadPart = static_cast<LONGLONG>(content.size());
            entries[i].FileIdentity = &ids[i];
            entries[i].FileIdentityLength = 8;
            entries[i].Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
            provider.contents[(folder + L"\\" + names[i]).substr(2)] = content;
        }
        CfCreatePlaceholders(folder.c_str(), entries.data(), static_cast<DWORD>(entries.size()), CF_CREATE_FLAG_NONE,
                             nullptr);
    }
    return secondsSince(start);
}

double run(const std::string& command)
{
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int code = qmtest::runCommand(command, output);
    return code == 0 ? secondsSince(start) : -1;
}

} // namespace

int main()
{
    spdlog::set_level(spdlog::level::warn);
    qmtest::TestMachine machine;
    const std::string root = machine.driveC() + "/Users/u/Sync";
    std::filesystem::create_directories(root + "/read");
    std::filesystem::create_directories(root + "/many");
    std::filesystem::create_directories(machine.root() + "/plain");
    standin::setMachineFact("cloudFilesRequestTimeoutMs", 60000);
    CF_SYNC_REGISTRATION registration{};
    registration.StructSize = sizeof(registration);
    registration.ProviderName = L"LoadProvider";
    registration.ProviderVersion = L"1.0";
    CF_SYNC_POLICIES policies{};
    policies.StructSize = 24;
    policies.Hydration.Primary = CF_HYDRATION_POLICY_FULL;
    policies.Population.Primary = CF_POPULATION_POLICY_FULL;
    CF_CONNECTION_KEY key{};
    static int context = 0;
    if (FAILED(CfRegisterSyncRoot(kRoot.c_str(), &registration, &policies, CF_REGISTER_FLAG_NONE)) ||
        FAILED(CfConnectSyncRoot(kRoot.c_str(), cftest::kCallbacks, &context, CF_CONNECT_FLAG_NONE, &key)) ||
        !standin::filterRunning()) {
        std::fprintf(stderr, "filter-load: no sync root or no filter (see filter/filter.log)\n");
        return 1;
    }
    const std::string content = cftest::pattern(1000);
    constexpr int readCount = 10000;
    makePlaceholders(kRoot + L"\\read", "r", readCount, content);
    for (int i = 0; i < readCount; ++i)
        qmtest::TestMachine::writeFile(machine.root() + "/plain/p" + std::to_string(i), content);
    const double placeholders = run("find '" + root + "/read' -type f -exec cat {} \\; > /dev/null");
    const double plain = run("find '" + machine.root() + "/plain' -type f -exec cat {} \\; > /dev/null");
    std::printf("FILTER|10000 placeholders read by find -exec cat|%.1f s|%.1f s (plain files)|%.2f\n", placeholders,
                plain, plain / placeholders);

    const double made = makePlaceholders(kRoot + L"\\many", "m", 100000, "x");
    std::printf("FILTER|100000 placeholders made (each marked before it is named)|%.1f s\n", made);
    const long long slabBefore = kiloBytes("/proc/meminfo", "Slab");
    // The whole filter ends (a killed worker would be replaced with its marks kept).
    ::kill(static_cast<pid_t>(filterPid()), SIGTERM);
    while (standin::filterRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const long long slabWithout = kiloBytes("/proc/meminfo", "Slab");
    const auto start = std::chrono::steady_clock::now();
    standin::ensureFilter();
    // The walk is done once the filter answers a request after it (requests wait for the walk).
    const int probe = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    standin::unmarkForFilter(probe);
    ::close(probe);
    const double started = secondsSince(start);
    const long long pid = filterPid();
    const long long slabAfter = kiloBytes("/proc/meminfo", "Slab");
    std::printf("FILTER|filter start marking 110000 placeholders|%.2f s|resident %lld KiB|slab %+lld KiB (was %+lld KiB when killed)\n",
                started, kiloBytes("/proc/" + std::to_string(pid) + "/status", "VmRSS"), slabAfter - slabWithout,
                slabWithout - slabBefore);
    std::string log;
    qmtest::runCommand("grep marked " + machine.root() + "/filter/filter.log | tail -2", log);
    std::printf("%s", log.c_str());
    CfDisconnectSyncRoot(key);
    // The whole filter ends (a killed worker would be replaced with its marks kept).
    ::kill(static_cast<pid_t>(filterPid()), SIGTERM);
    return 0;
}
