// Initial sync of a large cloud tree: placeholders per second from the start of the initial
// sync thread to its idle state, beside a bound measured in the same run: the same tree listed
// from the service by one keep-alive client while another thread makes each answered page's
// placeholders with the platform directly, with the same metadata, and writes their rows,
// committed a thousand at a time (see runBound). The sync runs as the engine's start runs it:
// the monitor watches the sync folder before the pass begins, and its events of the pass's
// placeholders go to the change handler (both stopped before the bound, whose items lie in the
// same folder). Also prints the time to the first placeholder, the peak resident size of the
// initial sync, and the processor time of all threads of each side. Two trees by
// default, each in a process of its own: 100,000 files in folders of about 1,000, and 10,000
// files in folders of about 5 (one listing per few files).
//
// usage: bench_initial-sync [files [seconds]]   (one tree of that many files in folders of about
// 1,000; the initial sync is stopped after 30 seconds and measured up to then)
//        bench_initial-sync small                (only the tree of small folders, for a profile)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include "CommonPart/database/HostConfig.h"
#include "CommonPart/http/HttpClient.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/PlaceholderCalls.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/ServiceAddresses.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/bench/BoundDatabase.h"
#include "tests/support/TestMachine.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/localcloud/cloud/TreeGenerator.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace lc = qm::localcloud;

const std::string kCache = "C:\\SyncDisk";

struct Layout {
    std::int64_t files;
    int depth;
    int width;
    const char* name;
};

// Folders of about 1,000: the root and width folders below it share the files.
Layout largeFolders(std::int64_t files)
{
    return {files, 1, static_cast<int>(std::max<std::int64_t>(1, files / 1000 - 1)), "folders of 1,000"};
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Processor seconds of all threads of this process so far, user and system.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A fresh signature salt for this run's client and service.
std::string randomSalt()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string salt;
    for (int i = 0; i < 37; ++i)
        salt += kChars[device() % (sizeof kChars - 1)];
    return salt;
}

std::int64_t filesBelow(const std::string& windowsFolder)
{
    std::int64_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(standin::toLinuxPathUtf8(windowsFolder), error))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Whether a file exists below the folder yet (stops at the first).
bool anyFileBelow(const std::string& windowsFolder)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(standin::toLinuxPathUtf8(windowsFolder), error)) {
        if (entry.is_regular_file())
            return true;
    }
    return false;
}

// The generated tree in the service's store, made before the service opens it; its root id.
bool generate(const std::string& dataFolder, const Layout& layout)
{
    lc::CloudStore store;
    std::filesystem::create_directories(dataFolder);
    if (!store.open(dataFolder + "/cloud.db"))
        return false;
    lc::TreeShape shape;
    shape.root = "/Bench";
    shape.files = layout.files;
    shape.depth = layout.depth;
    shape.width = layout.width;
    shape.maxSize = 16;
    shape.cjkShare = 0;
    shape.blankShare = 0;
    return lc::generateTree(store, store.defaultAccount().userId, shape).ok;
}

// Seconds from the thread's start to its idle state, and to the first file placeholder. A run
// that has not got there within the limit is stopped and measured up to then, so the benchmark
// stays short; `complete` says which.
double runInitialSync(std::int64_t rootId, const std::string& folder, double limitSeconds, bool& complete,
                      double& firstSeconds)
{
    std::atomic<bool> idle{false};
    QObject::connect(qm::SignalStation::getInstance(), &qm::SignalStation::signalsChangeSyncStateUI,
                     qm::SignalStation::getInstance(),
                     [&idle](enumSyncStateType state, QString) { idle = idle || state == SyncStateIdle; },
                     Qt::DirectConnection);
    InitSyncFileThread* thread = InitSyncFileThread::getInstance();
    thread->setRootPath(kCache);
    thread->setRoots({{rootId, folder}});
    const Clock::time_point start = Clock::now();
    thread->start(false);
    firstSeconds = -1;
    while (!idle && secondsSince(start) < limitSeconds) {
        if (firstSeconds < 0 && anyFileBelow(folder))
            firstSeconds = secondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double seconds = secondsSince(start);
    complete = idle;
    if (!complete)
        thread->stop();
    thread->waitUntilFinished();
    return seconds;
}

// One entry of a listed page, as the bound keeps it.
struct BoundEntry {
    std::int64_t id = 0;
    bool folder = false;
    std::int64_t size = 0;
    std::string name;
    std::string etag;
    std::string createAt;
    std::string updateAt;
};

// One answered page: the local folder (Windows form) and the path of its rows, and its entries.
struct BoundPage {
    std::string folder;
    std::string rowFolder;
    std::vector<BoundEntry> entries;
};

// Pages handed from the listing thread to the writer, in the order they were answered.
class PageQueue {
public:
    void push(BoundPage page)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pages_.push_back(std::move(page));
        }
        changed_.notify_one();
    }
    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_one();
    }
    std::optional<BoundPage> pop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return closed_ || !pages_.empty(); });
        if (pages_.empty())
            return std::nullopt;
        BoundPage page = std::move(pages_.front());
        pages_.pop_front();
        return page;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<BoundPage> pages_;
    bool closed_ = false;
};

// The entries of one listing reply and its total; false when it does not read.
bool readPage(const std::string& body, std::vector<BoundEntry>& entries, std::int64_t& total)
{
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (!reply.is_object() || reply.value("code", -1) != 0 || !reply.contains("data"))
        return false;
    const nlohmann::json& data = reply["data"];
    total = data.value("total", std::int64_t{0});
    const auto list = data.find("infoList");
    if (list == data.end() || !list->is_array())
        return false;
    for (const nlohmann::json& item : *list)
        entries.push_back({item.value("fileId", std::int64_t{0}), item.value("type", 0) != 0,
                           item.value("size", std::int64_t{0}), item.value("filename", std::string()),
                           item.value("etag", std::string()), item.value("createAt", std::string()),
                           item.value("updateAt", std::string())});
    return true;
}

// The bound's listing: the tree from its root folder, breadth first, each folder's pages asked
// for one after another through one client that keeps its connection, each request signed as
// the service wants. Each answered page goes to the writer at once. False when a request failed.
bool listTree(std::int64_t rootId, const std::string& localRoot, PageQueue& queue)
{
    constexpr std::int64_t kPageSize = 1000;
    constexpr const char* kSignedPath = "/api/restful/goapi/v1/sync-disk/file/list";
    const std::string url = peekHostApiByName(qm::kCloudStorageDiskGroup, "syncFileList");
    HttpClient client;
    std::vector<std::pair<std::int64_t, std::string>> folders{{rootId, ""}};
    bool ok = true;
    for (std::size_t at = 0; at < folders.size() && ok; ++at) {
        const auto [folderId, rowFolder] = folders[at];
        std::int64_t listed = 0;
        std::int64_t total = 1;
        // An empty page ends the folder (an empty folder's only page among them).
        for (std::int64_t page = 1; listed < total; ++page) {
            qm::NetworkManager::setRequestHeaders(client, qm::NetworkManager::makeAuthKey(kSignedPath));
            BoundPage answered{localRoot + rowFolder, rowFolder, {}};
            ok = client.get(url + "?page=" + std::to_string(page) + "&pageSize=" + std::to_string(kPageSize) +
                                "&fileId=" + std::to_string(folderId),
                            30000) &&
                client.responseCode() == 200 && readPage(client.responseBody(), answered.entries, total);
            if (!ok || answered.entries.empty())
                break;
            listed += static_cast<std::int64_t>(answered.entries.size());
            for (const BoundEntry& entry : answered.entries)
                if (entry.folder)
                    folders.emplace_back(entry.id, rowFolder + "\\" + entry.name);
            queue.push(std::move(answered));
        }
    }
    queue.close();
    return ok;
}

// The bound's writer: each page's entries made placeholders by one call in their folder, with
// the times, attributes and identity the sync gives them, and their rows written to a table of
// the sync's shape (keyed by path, with the index on id), committed together once a thousand
// wait. The rows written.
std::int64_t writePages(PageQueue& queue, sqlite3* db)
{
    constexpr std::int64_t kGroupRows = 1000;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO rows VALUES (?, ?, 1, ?, ?, ?, ?, ?, 1)", -1, &insert, nullptr);
    std::int64_t written = 0;
    std::int64_t waiting = 0; // rows written since the last commit
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    while (std::optional<BoundPage> page = queue.pop()) {
        const std::size_t count = page->entries.size();
        std::vector<std::wstring> names(count);
        std::vector<CF_PLACEHOLDER_CREATE_INFO> infos(count);
        for (std::size_t i = 0; i < count; ++i) {
            const BoundEntry& entry = page->entries[i];
            names[i] = utf8ToWide(entry.name);
            CF_PLACEHOLDER_CREATE_INFO& info = infos[i];
            info.RelativeFileName = names[i].c_str();
            info.FsMetadata.BasicInfo.CreationTime = CloudFiles::fileTimeOf(entry.createAt);
            info.FsMetadata.BasicInfo.LastWriteTime = CloudFiles::fileTimeOf(entry.updateAt);
            info.FsMetadata.BasicInfo.LastAccessTime = info.FsMetadata.BasicInfo.LastWriteTime;
            info.FsMetadata.BasicInfo.ChangeTime = info.FsMetadata.BasicInfo.LastWriteTime;
            info.FsMetadata.BasicInfo.FileAttributes =
                entry.folder ? FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
            info.FsMetadata.FileSize.QuadPart = entry.folder ? 0 : entry.size;
            info.FileIdentity = &entry.id;
            info.FileIdentityLength = 8;
            info.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
        }
        CfCreatePlaceholders(utf8ToWide(page->folder).c_str(), infos.data(), static_cast<DWORD>(count),
                             CF_CREATE_FLAG_NONE, nullptr);
        for (const BoundEntry& entry : page->entries) {
            const std::string path = page->rowFolder + "\\" + entry.name;
            sqlite3_bind_int64(insert, 1, entry.id);
            sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, entry.folder ? 1 : 0);
            sqlite3_bind_text(insert, 4, entry.etag.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, entry.createAt.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 6, entry.updateAt.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 7, entry.size);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        written += static_cast<std::int64_t>(count);
        waiting += static_cast<std::int64_t>(count);
        if (waiting >= kGroupRows) {
            sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            waiting = 0;
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return written;
}

// The bound's watch over its folder for the whole pass: a program that does not walk what it
// made sees the user's changes made meanwhile only by watching, as the engine's monitor watches
// its pass. The platform's least recursive watch: one folder handle on one completion port, the
// monitor's kinds of change (names and writes) in plain records, read and dropped by a thread
// of its own.
class BoundWatch {
public:
    explicit BoundWatch(const std::string& folder)
    {
        folder_ = CreateFileW(utf8ToWide(folder).c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (folder_ == INVALID_HANDLE_VALUE)
            return;
        port_ = CreateIoCompletionPort(folder_, nullptr, 0, 1);
        if (port_ != nullptr && arm())
            reader_ = std::thread([this] { drain(); });
    }
    // Closing the folder ends its pending read, and with it the reader.
    ~BoundWatch()
    {
        if (folder_ != INVALID_HANDLE_VALUE)
            CloseHandle(folder_);
        if (reader_.joinable())
            reader_.join();
        if (port_ != nullptr)
            CloseHandle(port_);
    }
    BoundWatch(const BoundWatch&) = delete;
    BoundWatch& operator=(const BoundWatch&) = delete;

    bool watching() const { return reader_.joinable(); }

private:
    static constexpr DWORD kFilter =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE;

    bool arm()
    {
        overlapped_ = OVERLAPPED{};
        return ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, TRUE, kFilter, nullptr, &overlapped_, nullptr) !=
               FALSE;
    }

    void drain()
    {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED done = nullptr;
        while (GetQueuedCompletionStatus(port_, &bytes, &key, &done, INFINITE) && arm()) {
        }
    }

    HANDLE folder_ = INVALID_HANDLE_VALUE;
    HANDLE port_ = nullptr;
    OVERLAPPED overlapped_{};
    alignas(DWORD) unsigned char buffer_[65536];
    std::thread reader_;
};

// The bound: the same tree listed from the service and made, as the fastest program that keeps
// the rows of what it made and sees the user's changes meanwhile would: the listing on one
// thread with one keep-alive client, the placeholders and rows written on another as the pages
// come (see listTree and writePages), its folder watched throughout (see BoundWatch). Its
// seconds, or -1 when the listing failed, the watch could not be set or the pass made fewer
// items than the engine's sync.
double runBound(std::int64_t rootId, std::int64_t items)
{
    const std::string base = kCache + "\\Bound";
    CreateDirectoryW(utf8ToWide(base).c_str(), nullptr);
    const BoundWatch watch(base);
    if (!watch.watching()) {
        std::fprintf(stderr, "bench_initial-sync: the bound's folder could not be watched\n");
        return -1;
    }
    sqlite3* db = nullptr;
    sqlite3_open(qmbench::boundDatabaseFile("bound.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE rows (id INTEGER, file_path TEXT COLLATE NOCASE NOT NULL, version INTEGER, dir INTEGER, "
                 "hash TEXT, ctime TEXT, mtime TEXT, size INTEGER, unpopulated INTEGER, PRIMARY KEY (file_path)); "
                 "CREATE INDEX rows_id ON rows (id)",
                 nullptr, nullptr, nullptr);
    const Clock::time_point start = Clock::now();
    PageQueue queue;
    bool listed = false;
    std::thread lister([&] { listed = listTree(rootId, base, queue); });
    const std::int64_t written = writePages(queue, db);
    lister.join();
    const double seconds = secondsSince(start);
    sqlite3_close(db);
    if (!listed || written < items) {
        std::fprintf(stderr, "bench_initial-sync: the bound listed %lld items of %lld\n", static_cast<long long>(written),
                     static_cast<long long>(items));
        return -1;
    }
    return seconds;
}

int bench(const Layout& layout, double limitSeconds)
{
    const std::int64_t files = layout.files;
    qmtest::TestMachine machine;
    spdlog::set_level(spdlog::level::warn);
    if (!standin::writeMachineJson("settings.json", {{"signatureSalt", randomSalt()}}))
        return 1;
    const std::string data = machine.root() + "/cloud-data";
    if (!generate(data, layout)) {
        std::fprintf(stderr, "bench_initial-sync: the cloud tree could not be made\n");
        return 1;
    }
    lc::LocalCloudOptions options;
    options.dataFolder = data;
    lc::LocalCloud cloud(options);
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud.info());
    if (!cloud.running() || !seed)
        return 1;
    seed->cachePath = kCache;
    if (!qm::client::writeLoginSeed(*seed))
        return 1;
    SyncDataStore::getInstance()->loadLoginInfo();
    CreateDirectoryW(utf8ToWide(kCache).c_str(), nullptr);
    if (CloudFiles::registerSyncRoot(kCache, false) != S_OK)
        return 1;
    SyncDataStore::getInstance()->setCachePath(kCache);
    providerRunning.store(true);
    const auto root = cloud.tree().find(cloud.account().userId, "/Bench");
    if (!root)
        return 1;
    fileInfo_t info;
    info.filename = root->name;
    info.fileId = root->id;
    info.type = 1;
    info.createAt = root->createAt;
    info.updateAt = root->updateAt;
    info.etag = root->etag;
    qm::SyncFileHandler::createSandboxPlaceholder(info);

    // As the engine's start: the monitor and the change handler run, and the sync folder is
    // watched before the pass.
    SyncFileChangeHandlerThread::getInstance()->start(false);
    MonitorThread::getInstance()->start(false);
    qm::watchBeforePass(kCache);
    // Unwatched, the pass would take the path the app's start does not (its scan walks the
    // folders the listing made): no figure rather than one of another path.
    if (!qm::monitorWatches({{root->id, kCache + "\\Bench"}})) {
        std::fprintf(stderr, "bench_initial-sync: the monitor did not watch the sync folder before the pass\n");
        return 1;
    }
    bool complete = false;
    double firstSeconds = -1;
    const double syncProcessorStart = processorSeconds();
    const double syncSeconds = runInitialSync(root->id, kCache + "\\Bench", limitSeconds, complete, firstSeconds);
    const double syncProcessor = processorSeconds() - syncProcessorStart;
    const double rss = peakRssMiB();
    MonitorThread::getInstance()->stop();
    SyncFileChangeHandlerThread::getInstance()->stop();
    const std::int64_t made = filesBelow(kCache + "\\Bench");
    const double boundProcessorStart = processorSeconds();
    const double boundSeconds = runBound(root->id, files);
    const double boundProcessor = processorSeconds() - boundProcessorStart;
    providerRunning.store(false);

    const double rate = syncSeconds > 0 ? static_cast<double>(made) / syncSeconds : 0;
    const double boundRate = boundSeconds > 0 ? static_cast<double>(files) / boundSeconds : 0;
    std::printf("initial sync, %s: %lld of %lld placeholders in %.2f s%s; bound %.2f s; processor time of all threads "
                "(the local cloud's included) %.2f s, the bound's %.2f s; peak RSS %.1f MiB (target under 150 MiB, the "
                "local cloud in the same process included); %zu requests over %zu connections\n",
                layout.name, static_cast<long long>(made), static_cast<long long>(files), syncSeconds,
                complete ? "" : " (stopped at the time limit)", boundSeconds, syncProcessor, boundProcessor, rss,
                cloud.requests().size(), cloud.acceptedConnections());
    const std::string tree = std::to_string(files) + " files in " + layout.name;
    std::printf("BENCH|initial sync placeholders per second, %s|%.0f/s|%.0f/s|%.3f\n", tree.c_str(), rate, boundRate,
                boundRate > 0 ? rate / boundRate : 0);
    std::printf("BENCH|initial sync time to the first placeholder, %s|%.2f s|%.2f s (whole sync)|%.3f\n", tree.c_str(),
                firstSeconds, syncSeconds, syncSeconds > 0 ? firstSeconds / syncSeconds : 0);
    std::printf("BENCH|initial sync peak resident size, %s|%.0f MiB|150 MiB (target)|%.2f\n", tree.c_str(), rss,
                rss / 150.0);
    return 0;
}

// Each tree in a child process: the engine's singletons serve one initial sync per process.
int benchInChild(const Layout& layout, double limitSeconds)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int result = bench(layout, limitSeconds);
        std::fflush(stdout);
        std::_Exit(result);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const Layout smallFolders{10000, 2, 44, "folders of 5"};
    if (argc > 1 && std::string(argv[1]) == "small")
        return bench(smallFolders, 30);
    if (argc > 1) {
        const std::int64_t files = std::atoll(argv[1]);
        const double limit = argc > 2 ? std::atof(argv[2]) : 30;
        return bench(largeFolders(files > 0 ? files : 100000), limit > 0 ? limit : 30);
    }
    const int large = benchInChild(largeFolders(100000), 30);
    const int small = benchInChild(smallFolders, 30);
    return large != 0 ? large : small;
}
