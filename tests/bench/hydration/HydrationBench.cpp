// Hydration throughput: the local cloud (its own process) serves one large file; the sync
// program's path hydrates its placeholder (the open, the callback, the three requests, the
// transfers), and curl fetches the same location with its Referer into a file on the same
// drive. Median of three runs each; the memory figure is the growth of this process's resident
// size during a hydration, against the budget of 64 MiB. Through the machine's filter: the first
// `cat` of the dehydrated placeholder (the filter holds it while this process, the provider,
// hydrates) against curl, and a `cat` of the hydrated placeholder against one of a plain file.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <spdlog/spdlog.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"
#include "tests/tools_localcloud/ServiceProcess.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace {

// The sync root in Windows form; toLinuxPathUtf8 maps it for directory creation and for cat.
const char kRoot[] = "C:\\SyncDisk";
const char kSalt[] = "Zq7#pL2@vN9!xR4$mK8%wT3^bH6&cY1*dF5(e";
// Written into the machine settings and also used to encrypt the referer inside the download
// location, so both sides share it.
const char kKey[] = "bench-download-key-24ch!";
constexpr int kRuns = 3;
// What a hydration may add to the resident size, whatever the file's size.
constexpr double kMemoryBudgetMiB = 64;

// Multiplies the second field of /proc/self/statm, the resident pages, by the page size. If the
// file cannot be read, the fields stay 0 and so does the result.
long long residentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What main needs from prepareCloud: the user, the token that replaces the one in service.json,
// and the stored file's id, where 0 means storing failed.
struct Service {
    std::string user;
    std::string token;
    std::int64_t fileId = 0;
};

// The cloud's state made in this process and left in its data folder for the service process.
Service prepareCloud(const std::string& data, size_t size)
{
    qm::localcloud::LocalCloudOptions options;
    options.dataFolder = data;
    options.control = false;
    // The cloud lives only for this function's scope; what it leaves is its data folder.
    qm::localcloud::LocalCloud cloud(options);
    Service service{cloud.account().userId, cloud.info().value("token", ""), 0};
    // Builds the whole file in memory, size bytes, with byte i equal to (i*31)&0xFF; byte 9, for
    // example, is 279&255 = 23.
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 31) & 0xFF);
    const auto item = cloud.tree().add(service.user, "/big.bin", 0, content);
    service.fileId = item ? item->id : 0;
    return service;
}

// Seconds of one hydration, and the growth of the resident size meanwhile.
std::pair<double, long long> hydrateOnce(const std::string& path)
{
    // The peak starts at the baseline, so the growth returned is never negative.
    const long long before = residentBytes();
    std::atomic<bool> done{false};
    std::atomic<long long> peak{before};
    // Polls every 5 ms, so a growth that rises and falls between samples goes unseen.
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), residentBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    // Runs the hydration on another thread while this thread keeps processing Qt events in 20 ms
    // slices, as commandOnce does.
    std::future<bool> opened = std::async(std::launch::async, [&] { return CloudFiles::hydratePlaceholder(path); });
    while (opened.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The time is taken as soon as the future is ready, before the sampler join, so the join is
    // not counted.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    // A failed hydration yields seconds of -1, which main treats as a failed download.
    if (!opened.get())
        return {-1, 0};
    return {seconds, peak - before};
}

// Seconds of a command run beside the event loop (the provider's downloads need it).
double commandOnce(const std::string& command)
{
    // Includes the start of the shell and of cat; a nonzero exit becomes -1.
    const auto start = std::chrono::steady_clock::now();
    std::future<int> ran = std::async(std::launch::async, [&] {
        std::string output;
        return qmtest::runCommand(command, output);
    });
    while (ran.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ran.get() == 0 ? seconds : -1;
}

// Reads of the hydrated placeholder and of a plain file of the same size, both in the page cache.
std::pair<double, double> hydratedReads(const std::string& placeholder, const std::string& plain)
{
    // Alternates seven reads of each file; the median is the fourth smallest of each series.
    constexpr int kReads = 7;
    std::vector<double> ours, raw;
    for (int run = 0; run < kReads; ++run) {
        ours.push_back(commandOnce("cat '" + placeholder + "' > /dev/null"));
        raw.push_back(commandOnce("cat '" + plain + "' > /dev/null"));
    }
    return {median(ours), median(raw)};
}

double curlOnce(const std::string& location, const std::string& referer, const std::string& target)
{
    // Removes the old target, so a failed download cannot leave a stale file that looks like a
    // result.
    std::filesystem::remove(target);
    // With -f, an HTTP error gives a nonzero exit. The certificate roots come from the machine's
    // files, and the Referer is sent as a header.
    const std::string command = "curl -s -f --cacert '" + standin::machineFile("trusted-roots.pem") +
                                "' -H 'Referer: " + referer + "' -o '" + target + "' '" + location + "'";
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const int code = qmtest::runCommand(command, output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return code == 0 ? seconds : -1;
}

// Prints the reason and returns 1, so main can return its result directly.
int fail(const char* what)
{
    std::fprintf(stderr, "hydration-bench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // A value under 1 becomes 1 MiB; the size in bytes is mib shifted by 20, so 256 gives
    // 268435456.
    const long long mib = argc > 1 ? std::max(1LL, std::atoll(argv[1])) : 256;
    const size_t size = static_cast<size_t>(mib) << 20;
    // Must exist before any processEvents call in the loops.
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    qmtest::TestMachine machine;
    standin::writeMachineJson("settings.json", {{"signatureSalt", kSalt}, {"downloadKey", kKey}});
    standin::setMachineFact("networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"},
                                                                       {"mac", "00:1A:2B:3C:4D:5E"}}}));
    const std::string data = machine.root() + "/cloud";
    const Service cloud = prepareCloud(data, size);
    // After the file content freed in prepareCloud, this returns free heap to the system before
    // any resident sizes are sampled.
    malloc_trim(0);
    // A file id of 0 is prepareCloud's sign that the add failed.
    if (cloud.fileId == 0)
        return fail("the cloud could not store the file");
    qmtest::ServiceProcess service(data);
    if (!service.ready())
        return fail("the local cloud did not start");
    nlohmann::json info = nlohmann::json::parse(qmtest::TestMachine::readFile(data + "/service.json"));
    // Puts prepareCloud's token into the service's info before the login seed is made from it.
    info["token"] = cloud.token;
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(info);
    if (!seed)
        return fail("no login values");
    seed->version = "1.0";
    seed->cachePath = kRoot;
    // The seed is written before loadLoginInfo, which reads the login values back.
    qm::client::writeLoginSeed(*seed);
    SyncDataStore::getInstance()->loadLoginInfo();
    qm::NetworkManager::getInstance();

    std::filesystem::create_directories(standin::toLinuxPathUtf8(kRoot));
    std::filesystem::create_directories(machine.driveC() + "/Raw");
    fileInfo_t file;
    file.filename = "big.bin";
    file.fileId = cloud.fileId;
    file.size = static_cast<std::int64_t>(size);
    file.createAt = file.updateAt = "2026-01-02 03:04:05";
    // Registers the root, connects the callbacks, then creates the placeholder; that is the order
    // each step depends on, and any failure stops the bench.
    if (FAILED(CloudFiles::registerSyncRoot(kRoot, false)) || !SRCallBacks::connectSyncRoot(kRoot) ||
        FAILED(CloudFiles::createPlaceholder(kRoot, file, false)))
        return fail("the sync root could not be set up");
    const std::string path = std::string(kRoot) + "\\big.bin";

    const std::string apiUrl = info.value("apiUrl", "");
    // The referer depends on the apiUrl, the user and the file id; the location carries it again
    // in encrypted form.
    const std::string referer = qm::localcloud::originAddress(apiUrl, cloud.user, cloud.fileId);
    const std::string location = apiUrl + qm::localcloud::kDownloadLocationPath + "?user=" + cloud.user +
                                 "&file_id=" + std::to_string(cloud.fileId) +
                                 "&ref=" + qm::localcloud::encryptReference(referer, kKey);

    const std::string linuxPath = standin::toLinuxPathUtf8(path);
    // This is curl's target, and later the plain file that hydratedReads compares against.
    const std::string plain = machine.driveC() + "/Raw/big.bin";
    std::vector<double> ours, raw, growth, cat;
    for (int run = 0; run < kRuns; ++run) {
        // From the second run on, the cat of the previous run has left the placeholder hydrated,
        // so it is dehydrated first.
        if (run > 0 && !CloudFiles::dehydratePlaceholder(path))
            return fail("the placeholder could not be dehydrated again");
        const auto [seconds, grown] = hydrateOnce(path);
        const double curlSeconds = curlOnce(location, referer, plain);
        // Dehydrating again makes the timed cat go through the filter's hydration rather than the
        // hydrated data.
        if (!CloudFiles::dehydratePlaceholder(path))
            return fail("the placeholder could not be dehydrated again");
        // Runs through commandOnce because this process must keep serving the hydration while cat
        // waits.
        const double catSeconds = commandOnce("cat '" + linuxPath + "' > /dev/null");
        if (seconds <= 0 || curlSeconds <= 0 || catSeconds <= 0)
            return fail("a download failed");
        // Rates in MiB/s; for example, 256 MiB in 2 s gives 128.
        ours.push_back(static_cast<double>(mib) / seconds);
        raw.push_back(static_cast<double>(mib) / curlSeconds);
        cat.push_back(static_cast<double>(mib) / catSeconds);
        growth.push_back(static_cast<double>(grown) / (1 << 20));
    }
    // After the loop, the last cat has left the placeholder hydrated and the last curl has left
    // the plain file, so both can be read from the page cache.
    const auto [hydratedRead, plainRead] = hydratedReads(linuxPath, plain);
    if (hydratedRead <= 0 || plainRead <= 0)
        return fail("a read of the hydrated file failed");
    const double throughput = median(ours);
    const double curlThroughput = median(raw);
    std::printf("BENCH|hydration %lld MiB throughput|%.1f MiB/s|%.1f MiB/s (curl)|%.2f\n", mib, throughput,
                curlThroughput, throughput / curlThroughput);
    std::printf("BENCH|first cat of a %lld MiB placeholder|%.1f MiB/s|%.1f MiB/s (curl)|%.2f\n", mib, median(cat),
                curlThroughput, median(cat) / curlThroughput);
    // The ratio plainRead/hydratedRead equals the hydrated rate over the plain rate; for example,
    // 0.1 s against 0.2 s gives 0.50.
    std::printf("BENCH|cat of the hydrated %lld MiB placeholder|%.1f MiB/s|%.1f MiB/s (plain file)|%.2f\n", mib,
                mib / hydratedRead, mib / plainRead, plainRead / hydratedRead);
    // Median growth in MiB against the 64 MiB budget; a ratio above 1 means the budget was
    // exceeded.
    std::printf("BENCH|hydration %lld MiB memory growth|%.1f MiB|%.0f MiB (budget)|%.2f\n", mib, median(growth),
                kMemoryBudgetMiB, median(growth) / kMemoryBudgetMiB);
    // Disconnects the callbacks before the service stops.
    SRCallBacks::disconnectSyncRoot();
    service.stop();
    return 0;
}
