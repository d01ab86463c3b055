// Hostile input against the engine's real classes and the local cloud, from a fixed seed: lines
// of the application pipe (over the running pipe thread, beside clients that try to keep the
// pipe to themselves, to the signal station and the change handler's thread), folder listings
// (the local cloud answers each fetch with a generated page) and push frames (the WebSocket
// manager's reader, its tasks carried out by the task executor). Each reader's run ends with
// the engine still answering, resident memory within 64 MiB of where the run started, nothing
// outside the sync roots changed (the program's own state aside) and nothing deleted on the
// service; the delete requests sent are counted and shown.
//
// Long (minutes): not run by CTest or bench.sh. usage: build/bench/fuzz_hostile
// (QM_FUZZ_INPUTS sets the inputs per reader, default 100000; QM_FUZZ_SEED the seed, default 43.)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <malloc.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "CommonPart/pipe/PipeMessenger.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskExecutor.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/ui/frame/MessageWindow.h"
#include "Corvane/src/workers/NamedPipeThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "tests/bench/hostile-fuzz/FuzzInput.h"
#include "tests/corvane_station/PipeCrowd.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace lc = qm::localcloud;
using Clock = std::chrono::steady_clock;

constexpr double kMemoryAllowanceMiB = 64;
constexpr int kChunk = 500;
constexpr int kPipeBatch = 500; // lines per connection of the pipe reader
// Files on the service under names the fuzz also draws; every one must still be there at the end.
const char* const kServiceFiles[] = {"/Docs/a", "/Docs/b.txt", "/Docs/x.tmp", "/Docs/同步空间/a", "/Docs/Sync/b.txt"};

int inputsPerReader()
{
    const char* text = std::getenv("QM_FUZZ_INPUTS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}

std::uint64_t seed()
{
    const char* text = std::getenv("QM_FUZZ_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 43;
}

// Resident memory once the allocator has handed back the free pages it keeps: memory the
// process freed is not counted as held.
double residentMiB()
{
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string dumped(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Size and write time of every file of the machine outside the sync cache, the
// local cloud's data and the program's own state (databases, logs, its pipe's socket and lock).
using Snapshot = std::map<std::string, std::pair<std::uintmax_t, std::int64_t>>;

Snapshot outsideTheRoots(const std::string& machineRoot, const std::vector<std::string>& skipped)
{
    Snapshot snapshot;
    std::error_code error;
    auto it = std::filesystem::recursive_directory_iterator(machineRoot, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        bool skip = false;
        for (const std::string& prefix : skipped)
            skip = skip || path.rfind(prefix, 0) == 0;
        const std::string extension = it->path().extension().string();
        skip = skip || path.find("/AppData/") != std::string::npos || extension == ".db" || extension == ".log" || extension == ".jsonl" ||
               path.find(".db-") != std::string::npos || path.find("/logs") != std::string::npos ||
               path.find("/pipe-locks") != std::string::npos || path.find("/pipes") != std::string::npos;
        if (skip) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        std::error_code ignored;
        if (!it->is_regular_file(ignored))
            continue; // folders count by their files (the canaries below stand in every one)
        const auto time = std::filesystem::last_write_time(it->path(), ignored).time_since_epoch().count();
        snapshot[path] = {std::filesystem::file_size(it->path(), ignored), static_cast<std::int64_t>(time)};
    }
    return snapshot;
}

std::size_t differences(const Snapshot& before, const Snapshot& after)
{
    std::size_t count = 0;
    for (const auto& [path, facts] : before) {
        const auto it = after.find(path);
        if (it == after.end() || it->second != facts) {
            std::printf("  changed or gone outside the roots: %s\n", path.c_str());
            ++count;
        }
    }
    for (const auto& [path, facts] : after)
        if (before.count(path) == 0) {
            std::printf("  new outside the roots: %s\n", path.c_str());
            ++count;
        }
    return count;
}

class HostileFuzz : public wstest::WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        spdlog::set_level(spdlog::level::off); // millions of refusal lines would only slow the run
        input = std::make_unique<fuzz::FuzzInput>(seed());
        for (const char* path : kServiceFiles)
            ASSERT_TRUE(cloud->tree().add(cloud->account().userId, path, 0, "kept"));
        skipped = {itemfiles::linuxOf(kCache), cloud->dataFolder()};
        for (const char* canary : {"/canary.txt", "/Windows/canary.txt", "/Users/canary.txt", "/Users/u/canary.txt"})
            qmtest::TestMachine::writeFile(machine.driveC() + canary, "outside every root");
        before = outsideTheRoots(machine.root(), skipped);
        startMiB = residentMiB();
        started = Clock::now();
    }

    void TearDown() override
    {
        spdlog::set_level(spdlog::level::info);
        WebSocketTest::TearDown();
    }

    // Counts the requests of the paths that change the service, then forgets the requests held
    // in the process (the cloud runs in-process; its memory is not the engine's).
    void tallyRequests()
    {
        for (const lc::RequestRecord& record : cloud->requests()) {
            if (record.request.path == lc::kFileDeletePath) {
                ++deletes;
                std::printf("  delete request: %s\n", record.request.body.substr(0, 300).c_str());
            }
            renamesAndMoves +=
                record.request.path == lc::kFileRenamePath || record.request.path == lc::kFileMovePath ? 1 : 0;
        }
        cloud->forgetRequests();
        // As the task thread does whenever its queue runs empty.
        SyncTaskQueue::pruneFailed();
        QCoreApplication::processEvents();
    }

    void report(const char* reader, int inputs, bool answering)
    {
        tallyRequests();
        const double endMiB = residentMiB();
        const std::size_t outside = differences(before, outsideTheRoots(machine.root(), skipped));
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::size_t lost = 0;
        for (const char* path : kServiceFiles)
            lost += cloud->tree().find(cloud->account().userId, path) ? 0 : 1;
        std::printf("FUZZ|%s|inputs=%d|seconds=%.1f|rss_start_mib=%.1f|rss_end_mib=%.1f|answering=%d|"
                    "outside_changes=%zu|service_files_lost=%zu|delete_requests=%zu|rename_move_requests=%zu\n",
                    reader, inputs, seconds, startMiB, endMiB, answering ? 1 : 0, outside, lost, deletes,
                    renamesAndMoves);
        std::fflush(stdout);
        EXPECT_TRUE(answering);
        EXPECT_LE(endMiB - startMiB, kMemoryAllowanceMiB);
        EXPECT_EQ(outside, 0u);
        EXPECT_EQ(lost, 0u);
    }

    std::unique_ptr<fuzz::FuzzInput> input;
    std::vector<std::string> skipped;
    Snapshot before;
    double startMiB = 0;
    Clock::time_point started;
    std::size_t deletes = 0;
    std::size_t renamesAndMoves = 0;
};

// ---- the application pipe ----

std::string pipeLine(fuzz::FuzzInput& in, const std::string& root)
{
    switch (in.below(10)) {
    case 0:
        return in.chance(80) ? "showWindow" : "showWindow" + in.name();
    case 1:
        return in.chance(50) ? "startSyncCompare" : "stopSyncCompare";
    case 2:
        return "isSynchronising";
    case 3:
    case 4:
    case 5:
        return "Changed:" + in.hexNumber() + ":" + in.hexNumber() + ":" + in.hexNumber() + ":" + in.path(root, '\\');
    case 6: {
        // Command 2 on a folder in a root refuses it in a notice of the sync window.
        const char* const ids[] = {"0", "1", "2", "9"};
        std::string line = std::string("MENU_COMMAND:") + ids[in.below(4)] + ":";
        for (std::size_t i = in.below(4); i > 0; --i)
            line += in.path(root, '\\') + (i > 1 ? "\x1e" : "");
        return line;
    }
    case 7:
        return in.chance(50) ? "GET_STRINGS:" + in.name() : "GET_MENU_ITEMS:" + in.path(root, '\\');
    case 8:
        return in.bend(pipeLine(in, root));
    default:
        return in.name() + ":" + in.name();
    }
}

bool endsTheProgram(const std::string& line)
{
    return line.rfind("quitBrevan", 0) == 0 || line.rfind("logoutBrevan", 0) == 0;
}

bool pipeServed()
{
    HANDLE probe = PipeMessenger::openPipe(PipeMessenger::applicationPipeName());
    const bool served = probe != INVALID_HANDLE_VALUE || GetLastError() == ERROR_PIPE_BUSY;
    PipeMessenger::closePipe(probe);
    return served;
}

// The lines go over the running pipe thread, a batch per connection as fast as the pipe takes
// them, beside a crowd of clients that try to keep the pipe to themselves; the crowd's ordinary
// client and this one must each get the pipe within a second every time. The notices the lines
// open in the sync window are closed as a user would, one at a time.
TEST_F(HostileFuzz, PipeLines)
{
    SyncFileChangeHandlerThread::getInstance()->start(false);
    qm::SignalStation::getInstance();
    NamedPipeThread::getInstance()->start(false);
    ASSERT_TRUE(waitFor(pipeServed));
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<MessageWindow*>(widget) != nullptr && widget->isVisible())
                widget->close();
    });
    closer.start(50);
    stationtest::PipeCrowd crowd;
    const int inputs = inputsPerReader();
    std::atomic<int> sent{0};
    std::atomic<int> notOpened{0};
    std::atomic<long long> longestOpenMs{0};
    std::atomic<bool> finished{false};
    std::thread client([&] {
        while (sent < inputs && notOpened < 10) {
            std::string batch;
            int count = 0;
            for (; count < kPipeBatch && sent + count < inputs; ++count) {
                const std::string line = pipeLine(*input, kDocs);
                batch += endsTheProgram(line) ? "showWindow\n" : line + "\n";
            }
            const auto start = Clock::now();
            HANDLE pipe = stationtest::PipeCrowd::openWaiting(std::chrono::seconds(5));
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            longestOpenMs = std::max<long long>(longestOpenMs, waited);
            if (pipe == INVALID_HANDLE_VALUE) {
                ++notOpened;
                continue;
            }
            DWORD written = 0;
            WriteFile(pipe, batch.data(), static_cast<DWORD>(batch.size()), &written, nullptr);
            PipeMessenger::closePipe(pipe);
            sent += count;
        }
        finished = true;
    });
    while (!waitFor([&] { return finished.load(); }, std::chrono::milliseconds(200))) {
        takeQueued();
        tallyRequests();
    }
    client.join();
    crowd.stop();
    closer.stop();
    // The change handler still serves: a new file reported now becomes its upload task.
    const std::string added = kDocs + "\\answering.txt";
    itemfiles::writePlain(added, "after the fuzz");
    HANDLE pipe = stationtest::PipeCrowd::openWaiting(std::chrono::seconds(5));
    EXPECT_TRUE(PipeMessenger::writeMessage(pipe, utf8ToWide("Changed:1:0:20:" + added + "\n")));
    PipeMessenger::closePipe(pipe);
    bool answering = false;
    waitFor(
        [&] {
            for (const SyncTask& task : takeQueued())
                answering = answering || task.path == added;
            return answering;
        },
        std::chrono::seconds(120));
    NamedPipeThread::getInstance()->stop();
    waitFor([] { return !pipeServed(); });
    std::printf("FUZZ|pipe-clients|batches_not_opened=%d|longest_open_wait_ms=%lld|crowd_served=%d|"
                "crowd_unanswered=%d|crowd_longest_wait_ms=%lld\n",
                notOpened.load(), longestOpenMs.load(), crowd.served(), crowd.unanswered(),
                static_cast<long long>(crowd.longestWait().count()));
    EXPECT_EQ(notOpened.load(), 0);
    EXPECT_LT(longestOpenMs.load(), 1000);
    EXPECT_EQ(crowd.unanswered(), 0);
    EXPECT_LT(crowd.longestWait(), std::chrono::seconds(1));
    report("pipe", sent.load(), answering);
}

// ---- folder listings ----

nlohmann::json listEntry(fuzz::FuzzInput& in, int& folders)
{
    nlohmann::json entry{{"filename", in.name()},
                         {"fileId", in.chance(70) ? static_cast<std::int64_t>(in.below(40)) : in.number()},
                         {"type", in.chance(70) ? 0 : 1},
                         {"size", in.number()},
                         {"createAt", in.chance(80) ? "2026-01-02 03:04:05" : in.name()},
                         {"updateAt", in.chance(80) ? "2026-01-03 03:04:05" : in.name()},
                         {"etag", in.name()}};
    if (entry["type"] == 1 && ++folders > 3)
        entry["type"] = 0; // a page names at most three folders, so each fetch stays short
    if (in.chance(10))
        entry[in.chance(50) ? "fileId" : in.chance(50) ? "filename" : "type"] = in.anyValue(2);
    return entry;
}

std::string listingBody(fuzz::FuzzInput& in)
{
    nlohmann::json list = nlohmann::json::array();
    int folders = 0;
    for (std::size_t i = in.below(7); i > 0; --i)
        list.push_back(listEntry(in, folders));
    nlohmann::json reply{{"code", in.chance(90) ? 0 : in.number()},
                         {"data", {{"total", in.chance(50) ? static_cast<std::int64_t>(list.size()) : in.number()},
                                   {"infoList", list}}}};
    if (in.chance(5))
        reply["data"][in.chance(50) ? "total" : "infoList"] = in.anyValue(2);
    const std::string body = dumped(reply);
    return in.chance(5) ? in.bend(body) : body;
}

void answerListingsWith(lc::LocalCloud& cloud, const std::string& body)
{
    lc::Fault fault;
    fault.kind = lc::Fault::Kind::Status;
    fault.status = 200;
    fault.body = body;
    cloud.setFault("", lc::kFileListPath, fault);
}

// A fetch that does not end within a minute is stopped and counts against the run.
bool fetchWithin(const std::map<std::int64_t, std::string>& roots, bool recursive)
{
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 6000 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done)
            cancelFetchPlaceholders.store(true);
    });
    qm::SyncFileHandler::fetchPlaceholders(roots, recursive);
    const bool ended = !cancelFetchPlaceholders.load();
    done = true;
    watchdog.join();
    cancelFetchPlaceholders.store(false);
    return ended;
}

TEST_F(HostileFuzz, FolderListings)
{
    // The change handler takes the paths the placeholders touch, as it does in the program;
    // unserved, they would pile up in its queue.
    SyncFileChangeHandlerThread::getInstance()->start(false);
    const int inputs = inputsPerReader();
    int stopped = 0;
    for (int i = 1; i <= inputs; ++i) {
        answerListingsWith(*cloud, listingBody(*input));
        stopped += fetchWithin({{100, kDocs}}, input->chance(30)) ? 0 : 1;
        if (i % kChunk == 0)
            tallyRequests();
    }
    EXPECT_EQ(stopped, 0) << "fetches that had to be stopped";
    // A sound listing still becomes placeholders.
    answerListingsWith(*cloud, R"({"code":0,"data":{"total":1,"infoList":[{"filename":"answering.txt","fileId":4242,)"
                                R"("type":0,"size":3}]}})");
    fetchWithin({{100, kDocs}}, false);
    report("listing", inputs, qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\answering.txt") == 4242);
}

// ---- push frames ----

nlohmann::json pushEntry(fuzz::FuzzInput& in)
{
    nlohmann::json entry{{"newFilePath", in.path("/Docs", '/')},
                         {"oldFilePath", in.path("/Docs", '/')},
                         {"fileId", in.chance(70) ? static_cast<std::int64_t>(in.below(40)) : in.number()},
                         {"type", in.chance(70) ? 0 : 1},
                         {"size", in.number()},
                         {"sign", in.chance(2) ? 1 : 0},
                         {"createAt", in.chance(80) ? "2026-01-02 03:04:05" : in.name()},
                         {"updateAt", in.chance(80) ? "2026-01-03 03:04:05" : in.name()}};
    if (in.chance(10))
        entry[in.name()] = in.anyValue(2);
    if (in.chance(10))
        entry.erase(entry.begin());
    return entry;
}

std::string pushFrame(fuzz::FuzzInput& in)
{
    static const char* const kTypes[] = {"ADD", "DELETE", "RENAME", "MOVE", "COVER", "RECYCLE", "PATCH", ""};
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t i = in.below(4); i > 0; --i)
        entries.push_back(pushEntry(in));
    nlohmann::json frame{{"operationType", kTypes[in.below(sizeof kTypes / sizeof kTypes[0])]},
                         {"changeInfoList", entries}};
    if (in.chance(5))
        frame[in.chance(50) ? "operationType" : "changeInfoList"] = in.anyValue(2);
    const std::string text = dumped(frame);
    return in.chance(5) ? in.bend(text) : text;
}

TEST_F(HostileFuzz, PushFrames)
{
    const int inputs = inputsPerReader();
    for (int i = 1; i <= inputs; ++i) {
        deliver(pushFrame(*input));
        for (const SyncTask& task : takeQueued())
            SyncTaskExecutor::getInstance()->execute(task);
        if (i % kChunk == 0)
            tallyRequests();
    }
    // A sound push is still read into its task (the fuzz may have had the folder deleted on
    // the server's word, so the task is not carried out).
    deliver(push("ADD", {entry("/Docs/answering.txt", 4343)}));
    bool answering = false;
    for (const SyncTask& task : takeQueued())
        answering = answering || (task.path == kDocs + "\\answering.txt" && task.info.fileId == 4343);
    report("push", inputs, answering);
}

} // namespace
