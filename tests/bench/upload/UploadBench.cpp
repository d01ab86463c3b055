// Local changes reaching the upload service: the monitor, the change handler, the task queue
// and the sync task thread run on a connected sync root, with the local cloud in-process.
// (1) From the close of a write to the upload request arriving at the service, beside the
// change handler's 2 s timer measured in the same run; target: timer + 100 ms at most.
// (2) Uploads per second for small files written at once (first request to the last file in
// sync) into a root whose table already holds 100,000 rows, beside the least any program must do
// for each: the same signed request sent by one keep-alive client (one HTTP client, one
// connection for all), the file's row committed durably into a table of the same shape, size and
// database settings (with the file's size and times, read in one call), then the file made an
// in-sync placeholder of its id (one conversion call: the mark the engine's run is timed to);
// target: 0.9 of that rate. The files go in rounds, each side taking its turn in every round,
// so that the disk's flush times, which drift over a run, weigh on both alike. (3) The
// connections the service accepted per 1,000 requests during (2), beside the keep-alive
// client's.
// Arguments: the file counts of (1) and (2), 50 and 1000 by default; the rows already held,
// 100000 by default; the rounds of (2), 10 by default.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <asio.hpp>
#include <QCoreApplication>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/bench/BoundDatabase.h"
#include "tests/bench/RunningEngine.h"
#include "tests/support/TestMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

const char kSalt[] = "Zq7#pL2@vN9!xR4$mK8%wT3^bH6&cY1*dF5(e";
const std::string kCache = "C:\\Users\\u\\Sync";
const std::string kDocs = kCache + "\\Docs";

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[index];
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_upload: %s\n", what);
    return 1;
}

void writeFile(const std::string& windowsPath, const std::string& content)
{
    std::ofstream out(standin::toLinuxPathUtf8(windowsPath), std::ios::binary);
    out << content;
}

// When each upload request (by its "absPath") first reached the service.
std::map<std::string, Clock::time_point> uploadArrivals(const qm::localcloud::LocalCloud& cloud)
{
    std::map<std::string, Clock::time_point> arrivals;
    for (const auto& record : cloud.requests()) {
        if (record.request.path != qm::localcloud::kUploadPath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(record.request.body, nullptr, false);
        if (body.is_object() && body.contains("absPath") && body["absPath"].is_string())
            arrivals.emplace(body["absPath"].get<std::string>(), record.received);
    }
    return arrivals;
}

// The change handler's per-file wait, as its timer runs on this machine now.
double measuredTimerMs()
{
    asio::io_context context;
    asio::steady_timer timer(context, std::chrono::seconds(2));
    const Clock::time_point start = Clock::now();
    timer.async_wait([](const std::error_code&) {});
    context.run();
    return Ms(Clock::now() - start).count();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// (1): files written 100 ms apart (each file has its own timer in the change handler, so the
// writes do not hold each other up), each awaited at the service.
std::vector<double> latencies(const qm::localcloud::LocalCloud& cloud, int count)
{
    std::map<std::string, Clock::time_point> closed;
    for (int i = 0; i < count; ++i) {
        const std::string path = kDocs + "\\latency " + std::to_string(i) + ".txt";
        writeFile(path, "latency " + std::to_string(i));
        closed[path] = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::map<std::string, Clock::time_point> arrivals;
    const auto allArrived = [&] {
        arrivals = uploadArrivals(cloud);
        return std::all_of(closed.begin(), closed.end(), [&](const auto& entry) { return arrivals.count(entry.first) > 0; });
    };
    if (!waitUntil(allArrived, std::chrono::seconds(60)))
        return {};
    std::vector<double> values;
    for (const auto& [path, time] : closed)
        values.push_back(Ms(arrivals[path] - time).count());
    return values;
}

// (2), one round of the engine: the seconds from the first of `count` files' upload requests to
// the last file in sync, in a folder of their own; the files' paths go to `written`.
double engineRound(const qm::localcloud::LocalCloud& cloud, const std::string& folder, int count,
                   std::vector<std::string>& written)
{
    std::filesystem::create_directories(standin::toLinuxPathUtf8(folder));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the folder's own upload passes first
    const std::vector<qm::localcloud::RequestRecord> earlier = cloud.requests();
    const size_t before = static_cast<size_t>(std::count_if(earlier.begin(), earlier.end(), [](const auto& record) {
        return record.request.path == qm::localcloud::kUploadPath;
    }));
    for (int i = 0; i < count; ++i) {
        written.push_back(folder + "\\f" + std::to_string(i) + ".txt");
        writeFile(written.back(), "small file " + std::to_string(i));
    }
    // Waited for on the service's own signal: copying its log in a loop would take a core
    // from the engine measured in the same process.
    const bool allSent =
        cloud.waitForRequests(qm::localcloud::kUploadPath, before + written.size(), std::chrono::seconds(120));
    const std::map<std::string, Clock::time_point> arrivals = uploadArrivals(cloud);
    if (!allSent || !waitUntil([] { return SyncTaskQueue::isEmpty(); }, std::chrono::seconds(60)))
        return -1;
    if (!waitUntil([&] { return CloudFiles::isInSyncPlaceholder(written.back()); }, std::chrono::seconds(30)))
        return -1;
    const Clock::time_point end = Clock::now();
    Clock::time_point first = end;
    for (const std::string& path : written)
        first = std::min(first, arrivals.count(path) != 0 ? arrivals.at(path) : Clock::time_point{});
    return std::chrono::duration<double>(end - first).count();
}

// The connections the service accepted and the requests it received during one side's turns.
struct ConnectionCount {
    // Runs `turn` (returning seconds) and adds what the service saw meanwhile.
    template <typename Turn>
    double during(const qm::localcloud::LocalCloud& cloud, Turn turn)
    {
        const size_t connectionsBefore = cloud.acceptedConnections();
        const size_t requestsBefore = cloud.requests().size();
        const double seconds = turn();
        connections += cloud.acceptedConnections() - connectionsBefore;
        requests += cloud.requests().size() - requestsBefore;
        return seconds;
    }
    double perThousandRequests() const
    {
        return requests > 0 ? 1000.0 * static_cast<double>(connections) / static_cast<double>(requests) : -1;
    }
    size_t connections = 0;
    size_t requests = 0;
};

// The rows the sync folder holds before the uploads: files under a folder of their own, none on
// disk.
bool fillRoot(int rows)
{
    std::vector<SyncDataStore::PendingRecord> records;
    for (int i = 0; i < rows; ++i) {
        SyncTask task;
        task.path = kDocs + "\\Held\\f" + std::to_string(i) + ".txt";
        task.info.fileId = 900000000 + i;
        task.info.etag = "etag";
        task.info.createAt = task.info.updateAt = "2026-01-01 00:00:00";
        task.info.size = 16;
        records.push_back({task, 0});
    }
    return SyncDataStore::getInstance()->insertFileRecords(records, SyncDataStore::getInstance()->getSandboxRoots());
}

// A table of the file rows' shape holding as many rows, in a database file of its own with the
// settings of the engine's (a rollback journal, full sync): the bound commits its rows there.
sqlite3* boundTable(int rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(qmbench::boundDatabaseFile("upload-bound.db").c_str(), &db) != SQLITE_OK)
        return nullptr;
    sqlite3_exec(db,
                 "CREATE TABLE rows (id INTEGER, file_path TEXT COLLATE NOCASE NOT NULL, version INTEGER, dir INTEGER "
                 "DEFAULT 0, hash TEXT, ctime TEXT, mtime TEXT, size INTEGER, unpopulated INTEGER, PRIMARY KEY "
                 "(file_path)); CREATE INDEX rows_id ON rows (id); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO rows VALUES (?, ?, 1, 0, 'etag', '2026-01-01 00:00:00', '2026-01-01 00:00:00', 16, 0)",
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string path = "\\Held\\f" + std::to_string(i) + ".txt";
        sqlite3_bind_int64(insert, 1, 900000000 + i);
        sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

// The bound's own copies of the engine's files, with the same contents: in the sync root, outside
// the folder the engine watches. Their Windows paths, in the order of `paths`.
std::vector<std::string> boundFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        files.push_back(kCache + "\\bound-files" + path.substr(kDocs.size()));
        const std::filesystem::path linux = standin::toLinuxPathUtf8(files.back());
        std::filesystem::create_directories(linux.parent_path());
        std::ifstream in(standin::toLinuxPathUtf8(path), std::ios::binary);
        std::ofstream(linux, std::ios::binary) << in.rdbuf();
    }
    return files;
}

// The file made an in-sync placeholder with the id as its identity, in one call.
bool markInSync(const std::string& path, std::int64_t id)
{
    const std::wstring wide = utf8ToWide(path);
    HANDLE handle = CreateFileW(wide.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const HRESULT result = CfConvertToPlaceholder(handle, &id, sizeof id, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr);
    CloseHandle(handle);
    return SUCCEEDED(result);
}

// The bound: the same requests sent one by one through one client that keeps its connection
// (the same client in every round), each followed by one durable commit of its file's row (the
// id the service gave it) and the file's mark, on copies of the engine's files.
class Bound {
public:
    explicit Bound(int heldRows) : db_(boundTable(heldRows))
    {
        if (db_ != nullptr &&
            sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO rows VALUES (?, ?, 1, 0, ?, ?, ?, ?, 0)", -1, &insert_,
                               nullptr) != SQLITE_OK)
            insert_ = nullptr;
    }
    ~Bound()
    {
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // The seconds the bound takes for the files at `paths` (the engine's, copied first); -1 when
    // one was not sent, committed or marked.
    double round(const std::vector<std::string>& paths)
    {
        if (insert_ == nullptr)
            return -1;
        const std::vector<std::string> files = boundFiles(paths);
        const Clock::time_point start = Clock::now();
        for (size_t i = 0; i < paths.size(); ++i) {
            if (!sendOne(paths[i], files[i]))
                return -1;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    bool sendOne(const std::string& path, const std::string& file)
    {
        const std::string place = qmbench::boundPlaceOf(kDocs, path);
        if (!qmbench::keepAliveUpload(client_, file, qm::serverPathOf(place)))
            return false;
        const nlohmann::json reply = nlohmann::json::parse(client_.responseBody(), nullptr, false);
        const nlohmann::json data = reply.is_object() ? reply.value("data", nlohmann::json::object()) : nlohmann::json();
        const std::int64_t id = data.is_object() ? data.value("id", std::int64_t{0}) : 0;
        const std::string relative = place.substr(kDocs.size());
        // The row holds the file's facts, read once.
        WIN32_FILE_ATTRIBUTE_DATA facts{};
        if (!GetFileAttributesExW(utf8ToWide(file).c_str(), GetFileExInfoStandard, &facts))
            return false;
        const std::string created = fileTimeText(fileTimeToUint64(facts.ftCreationTime));
        const std::string written = fileTimeText(fileTimeToUint64(facts.ftLastWriteTime));
        sqlite3_bind_int64(insert_, 1, id);
        sqlite3_bind_text(insert_, 2, relative.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 3, "etag", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, created.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 5, written.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert_, 6, (std::int64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow);
        const bool committed = sqlite3_step(insert_) == SQLITE_DONE;
        sqlite3_reset(insert_);
        return committed && markInSync(file, id);
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    HttpClient client_;
};

} // namespace

int main(int argc, char** argv)
{
    const int latencyFiles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rateFiles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const int heldRows = argc > 3 ? std::max(0, std::atoi(argv[3])) : 100000;
    const int rounds = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, rateFiles) : 10;
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    qmtest::TestMachine machine;
    standin::writeMachineJson("settings.json", {{"signatureSalt", kSalt}});
    standin::setMachineFact("networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"},
                                                                       {"mac", "00:1A:2B:3C:4D:5E"}}}));
    qm::localcloud::LocalCloudOptions options;
    options.control = false;
    qm::localcloud::LocalCloud cloud(options);
    if (!cloud.running() || !qmbench::startRunningEngine(cloud, kCache) || !fillRoot(heldRows))
        return fail("the machine could not be set up");

    const std::vector<double> waits = latencies(cloud, latencyFiles);
    const double timer = measuredTimerMs();
    if (waits.empty())
        return fail("a change did not reach the upload service");
    const double target = timer + 100;
    std::printf("BENCH|write to upload request, median of %d|%.0f ms|%.0f ms (2 s timer)|%.3f\n", latencyFiles,
                percentile(waits, 0.5), timer, percentile(waits, 0.5) / target);
    std::printf("BENCH|write to upload request, 95th percentile of %d|%.0f ms|%.0f ms (2 s timer)|%.3f\n",
                latencyFiles, percentile(waits, 0.95), timer, percentile(waits, 0.95) / target);

    // Each round's files go to the engine first, then their copies to the bound.
    Bound bound(heldRows);
    double engineSeconds = 0;
    double boundSeconds = 0;
    ConnectionCount engineConnections;
    ConnectionCount boundConnections;
    for (int round = 0; round < rounds; ++round) {
        const int count = rateFiles / rounds + (round < rateFiles % rounds ? 1 : 0);
        std::vector<std::string> roundPaths;
        const double ours = engineConnections.during(cloud, [&] {
            return engineRound(cloud, kDocs + "\\many" + std::to_string(round), count, roundPaths);
        });
        const double kept = ours > 0 ? boundConnections.during(cloud, [&] { return bound.round(roundPaths); }) : -1;
        if (ours <= 0 || kept <= 0)
            return fail("the many small files did not all reach the service");
        engineSeconds += ours;
        boundSeconds += kept;
    }
    const double ours = static_cast<double>(rateFiles) / engineSeconds;
    const double kept = static_cast<double>(rateFiles) / boundSeconds;
    const double engineConnectionRate = engineConnections.perThousandRequests();
    const double keptConnectionRate = boundConnections.perThousandRequests();
    std::printf("BENCH|uploads of %d small files, %d rows held|%.1f files/s|%.1f files/s (keep-alive client, a "
                "commit and a mark each)|%.2f\n",
                rateFiles, heldRows, ours, kept, ours / kept);
    std::printf("BENCH|connections accepted per 1,000 requests (uploads)|%.1f|%.1f (one keep-alive client)|%.2f\n",
                engineConnectionRate, keptConnectionRate,
                keptConnectionRate > 0 ? engineConnectionRate / keptConnectionRate : 0);

    qmbench::stopRunningEngine();
    return 0;
}
