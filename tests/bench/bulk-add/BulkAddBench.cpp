// A bulk add into a running engine (the monitor, the change handler, the task queue and the sync
// task thread on a connected sync root, the local cloud in-process): `tar x` of small files in
// folders into the sync folder, timed from the start of the extraction to the moment the service
// holds every item, beside the upload bound: the same items' upload requests sent one by one by
// one keep-alive client, each followed by one durable commit of its row (a table of the sync's
// shape in a SQLite file with brevan.db's settings: rollback journal, full sync); target 0.9 of
// the bound. Also the upload requests the service received per file; target 1.00.
// Arguments: the folder count and the files per folder, 60 and 50 by default.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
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
using Seconds = std::chrono::duration<double>;

const char kSalt[] = "Zq7#pL2@vN9!xR4$mK8%wT3^bH6&cY1*dF5(e";
const std::string kCache = "C:\\Users\\u\\Sync";
const std::string kDocs = kCache + "\\Docs";

int fail(const char* what)
{
    std::fprintf(stderr, "bench_bulk-add: %s\n", what);
    return 1;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The items the bulk add makes, folders before what they hold (Windows paths), and the files.
struct BulkTree {
    std::vector<std::string> items;
    std::vector<std::string> files;
};

// Writes the tree under `source`/bulk outside the sync folder and packs it into `archive`.
bool makeArchive(const std::string& source, const std::string& archive, int folders, int filesPerFolder, BulkTree& tree)
{
    tree.items.push_back(kDocs + "\\bulk");
    for (int folder = 0; folder < folders; ++folder) {
        const std::string name = "d" + std::to_string(folder);
        std::filesystem::create_directories(source + "/bulk/" + name);
        tree.items.push_back(kDocs + "\\bulk\\" + name);
        for (int file = 0; file < filesPerFolder; ++file) {
            const std::string fileName = "f" + std::to_string(file) + ".txt";
            std::ofstream(source + "/bulk/" + name + "/" + fileName) << "small file " << name << "/" << fileName << "\n";
            tree.items.push_back(kDocs + "\\bulk\\" + name + "\\" + fileName);
            tree.files.push_back(tree.items.back());
        }
    }
    return std::system(("tar -C " + quoted(source) + " -cf " + quoted(archive) + " bulk").c_str()) == 0;
}

// How often the service received the upload of each path (its "absPath").
std::map<std::string, int> uploadsPerPath(const qm::localcloud::LocalCloud& cloud)
{
    std::map<std::string, int> counts;
    for (const auto& record : cloud.requests()) {
        if (record.request.path != qm::localcloud::kUploadPath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(record.request.body, nullptr, false);
        if (body.is_object() && body.contains("absPath") && body["absPath"].is_string())
            ++counts[body["absPath"].get<std::string>()];
    }
    return counts;
}

size_t uploadsReceived(const qm::localcloud::LocalCloud& cloud)
{
    const auto records = cloud.requests();
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), [](const auto& record) {
        return record.request.path == qm::localcloud::kUploadPath;
    }));
}

// Waits until the service received (and so answered) an upload of every item; each item still
// missing needs one more request at least, so the wait is on the service's own signal.
bool waitUntilHeld(const qm::localcloud::LocalCloud& cloud, const std::vector<std::string>& items, size_t before)
{
    size_t target = before + items.size();
    for (;;) {
        if (!cloud.waitForRequests(qm::localcloud::kUploadPath, target, std::chrono::seconds(300)))
            return false;
        const std::map<std::string, int> counts = uploadsPerPath(cloud);
        const size_t missing = static_cast<size_t>(
            std::count_if(items.begin(), items.end(), [&](const std::string& item) { return counts.count(item) == 0; }));
        if (missing == 0)
            return true;
        target += missing;
    }
}

// Items per second of the engine, from the start of `tar x` until the service holds them all.
double engineRate(const qm::localcloud::LocalCloud& cloud, const std::string& archive, const BulkTree& tree)
{
    const size_t before = uploadsReceived(cloud);
    const Clock::time_point start = Clock::now();
    if (std::system(("tar -C " + quoted(standin::toLinuxPathUtf8(kDocs)) + " -xf " + quoted(archive)).c_str()) != 0)
        return -1;
    if (!waitUntilHeld(cloud, tree.items, before))
        return -1;
    return static_cast<double>(tree.items.size()) / Seconds(Clock::now() - start).count();
}

// What the engine still had queued, and the change handler's 2 s waits, run out before the
// requests are counted.
void settle()
{
    for (int round = 0; round < 2; ++round) {
        while (!SyncTaskQueue::isEmpty())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
}

double requestsPerFile(const qm::localcloud::LocalCloud& cloud, const std::vector<std::string>& files)
{
    const std::map<std::string, int> counts = uploadsPerPath(cloud);
    size_t sent = 0;
    for (const std::string& file : files)
        sent += counts.count(file) != 0 ? static_cast<size_t>(counts.at(file)) : 0;
    return static_cast<double>(sent) / static_cast<double>(files.size());
}

// The bound: each item's upload request through one keep-alive client, then its row (with the
// item's kind, size and times, read in one call) committed on its own (autocommit: one durable
// commit each).
double boundRate(const std::vector<std::string>& items)
{
    sqlite3* db = nullptr;
    sqlite3_open(qmbench::boundDatabaseFile("bound.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE rows (id INTEGER, file_path TEXT COLLATE NOCASE NOT NULL, version INTEGER, dir INTEGER, "
                 "hash TEXT, ctime TEXT, mtime TEXT, size INTEGER, unpopulated INTEGER, PRIMARY KEY (file_path))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO rows VALUES (?, ?, 1, ?, 'etag', ?, ?, ?, 0)", -1, &insert, nullptr);
    HttpClient client;
    bool sent = true;
    std::int64_t id = 0;
    const Clock::time_point start = Clock::now();
    for (const std::string& item : items) {
        const std::string place = qmbench::boundPlaceOf(kDocs, item);
        sent = sent && qmbench::keepAliveUpload(client, item, qm::serverPathOf(place));
        // The row holds the item's facts, read once.
        WIN32_FILE_ATTRIBUTE_DATA facts{};
        sent = sent && GetFileAttributesExW(utf8ToWide(item).c_str(), GetFileExInfoStandard, &facts) != FALSE;
        const bool folder = (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::string created = fileTimeText(fileTimeToUint64(facts.ftCreationTime));
        const std::string written = fileTimeText(fileTimeToUint64(facts.ftLastWriteTime));
        sqlite3_bind_int64(insert, 1, ++id);
        sqlite3_bind_text(insert, 2, place.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 3, folder ? 1 : 0);
        sqlite3_bind_text(insert, 4, created.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, written.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 6, folder ? 0 : (std::int64_t{facts.nFileSizeHigh} << 32) | facts.nFileSizeLow);
        sent = sent && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    const double seconds = Seconds(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return sent ? static_cast<double>(items.size()) / seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int folders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int filesPerFolder = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    QCoreApplication app(argc, argv);
    spdlog::set_level(spdlog::level::warn);
    qmtest::TestMachine machine;
    standin::writeMachineJson("settings.json", {{"signatureSalt", kSalt}});
    standin::setMachineFact("networkAdapters", nlohmann::json::array({{{"name", "eth0"}, {"type", "ethernet"},
                                                                       {"mac", "00:1A:2B:3C:4D:5E"}}}));
    qm::localcloud::LocalCloudOptions options;
    options.control = false;
    qm::localcloud::LocalCloud cloud(options);
    if (!cloud.running() || !qmbench::startRunningEngine(cloud, kCache))
        return fail("the machine could not be set up");
    BulkTree tree;
    const std::string archive = machine.root() + "/bulk.tar";
    if (!makeArchive(machine.root() + "/bulk-source", archive, folders, filesPerFolder, tree))
        return fail("the archive could not be made");

    const double ours = engineRate(cloud, archive, tree);
    if (ours <= 0)
        return fail("the bulk add did not all reach the service");
    settle();
    const double perFile = requestsPerFile(cloud, tree.files);
    const double bound = boundRate(tree.items);
    if (bound <= 0)
        return fail("the bound's requests failed");
    const std::string what = std::to_string(tree.files.size()) + " files in " + std::to_string(folders) + " folders";
    std::printf("BENCH|bulk add (tar x) of %s until the service holds all|%.1f items/s|%.1f items/s (keep-alive client, "
                "a durable commit each)|%.2f\n",
                what.c_str(), ours, bound, ours / bound);
    std::printf("BENCH|bulk add of %s: upload requests per file|%.2f|1.00 (goal)|%.2f\n", what.c_str(), perFile,
                1.0 / perFile);
    qmbench::stopRunningEngine();
    return 0;
}
