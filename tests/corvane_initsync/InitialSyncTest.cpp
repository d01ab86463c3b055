// The initial sync of a sync root new to this machine, against the local cloud: the cloud's
// tree becomes placeholders with their rows, local plain files are queued for upload, and the
// comparing state gives way to idle. Also the placeholder fetch job of one sync folder.
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/jobs/ThreadManager.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/TreeGenerator.h"

namespace {

// Adds nothing to SyncDiskTest; the name only groups the tests.
class InitialSyncTest : public syncdisktest::SyncDiskTest {};

TEST_F(InitialSyncTest, GeneratedTreeBecomesPlaceholdersAndLocalFilesAreQueued)
{
    // 40 files of at most 16 bytes, spread two levels deep and two wide under /Gen.
    qm::localcloud::TreeShape shape;
    shape.root = "/Gen";
    shape.files = 40;
    shape.depth = 2;
    shape.width = 2;
    shape.maxSize = 16;
    ASSERT_TRUE(qm::localcloud::generateTree(cloud->store(), user, shape).ok);
    const auto gen = cloudItem("/Gen");
    ASSERT_TRUE(gen);
    // The Gen folder gets its placeholder first, so it is there as the local root the thread is
    // given for gen->id.
    qm::SyncFileHandler::createSandboxPlaceholder(syncdisktest::recordOf(*gen));
    // A plain file, not a placeholder: the one upload the sync should queue.
    itemfiles::writePlain(kDocs + "\\local.txt");
    // Earlier tasks are drained so that the check at the end sees only what the sync queued.
    queuedtasks::drainQueue();

    std::mutex mutex;
    std::vector<int> states;
    // A functor connected with no context object runs on the emitting thread, hence the mutex
    // around states.
    const auto connection = QObject::connect(qm::SignalStation::getInstance(),
                                             &qm::SignalStation::signalsChangeSyncStateUI,
                                             [&](enumSyncStateType state, QString text) {
                                                 std::lock_guard<std::mutex> lock(mutex);
                                                 // A signal with text is recorded as -1, so the
                                                 // expected list only matches plain state changes.
                                                 states.push_back(text.isEmpty() ? state : -1);
                                             });
    InitSyncFileThread* thread = InitSyncFileThread::getInstance();
    thread->setRootPath(kCache);
    // Each root maps a cloud folder id to its local folder: Docs, and the generated tree under the
    // cache.
    thread->setRoots({{docsId, kDocs}, {gen->id, kCache + "\\Gen"}});
    thread->start(false);
    // Waits up to 2000 × 10 ms = 20 s for the first two state signals.
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (states.size() >= 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The thread must finish before the signal is disconnected and the tree is checked, so no work
    // is still running.
    thread->waitUntilFinished();
    QObject::disconnect(connection);
    // Exactly two plain state signals, 6 then 1, and nothing with text.
    EXPECT_EQ(states, (std::vector<int>{6, 1}));

    // Every generated item is a placeholder with its row, at its place in the tree.
    std::vector<std::pair<std::int64_t, std::string>> pending{{gen->id, kCache + "\\Gen"}};
    int files = 0;
    // Walks the cloud tree depth first with a stack of (folder id, local path) pairs, checking
    // both the placeholder's id and the stored row against the cloud item.
    while (!pending.empty()) {
        const auto [id, local] = pending.back();
        pending.pop_back();
        // One page of up to 1000 children, which is more than any folder of this shape holds.
        for (const auto& item : cloud->tree().children(user, id, 0, 1000).items) {
            const std::string path = local + "\\" + item.name;
            EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), item.id) << path;
            EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(path).id, item.id) << path;
            if (item.type == 1)
                pending.emplace_back(item.id, path);
            else
                ++files;
        }
    }
    // Must equal shape.files, so every generated file was reached.
    EXPECT_EQ(files, 40);
    std::vector<std::string> uploads;
    // Only upload tasks count; the plain file must be the only one.
    for (const SyncTask& task : queuedtasks::drainQueue())
        if (task.kind == SyncTaskKind::Upload)
            uploads.push_back(task.path);
    EXPECT_EQ(uploads, std::vector<std::string>{kDocs + "\\local.txt"});
}

} // namespace

namespace {

class FetchJobTest : public syncdisktest::SyncDiskTest {};

TEST_F(FetchJobTest, PlaceholderFetchJobListsOnlyTheFirstLevel)
{
    // top.txt and folder sub sit in Docs; deep.txt sits one level below, inside sub.
    const auto top = cloud->tree().add(user, "/Docs/top.txt", 0, "x");
    const auto sub = cloud->tree().add(user, "/Docs/sub", 1);
    const auto deep = cloud->tree().add(user, "/Docs/sub/deep.txt", 0, "x");
    ASSERT_TRUE(top && sub && deep);
    qmtest::LogCapture log;
    ThreadManager::getInstance()->startFetchPlaceholders({{docsId, kDocs}});
    // total=2 counts top.txt and sub only, listed in one page.
    const std::string finished = "Fetch placeholders finish.total=2,accumulate=2,page=1,path=" + kDocs;
    for (int i = 0; i < 1000 && !log.contains(spdlog::level::info, finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(log.contains(spdlog::level::info, finished));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\top.txt"), top->id);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\sub"), sub->id);
    // An id of 0 means no placeholder exists at that path.
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\sub\\deep.txt"), 0) << "not recursive";
    // The detached job notifies the shell after its last line; give it that moment before the
    // machine goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace

namespace {

class SandboxJobTest : public syncdisktest::SyncDiskTest {};

TEST_F(SandboxJobTest, SandboxInitialisationJobWatchesTheCacheAndStartsTheInitialSync)
{
    // Pics is marked as a sync folder, so the sandbox job fetches it under the cache.
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(pics && cloud->tree().setSyncFolder(user, pics->id, true));
    const auto photo = cloud->tree().add(user, "/Pics/photo.jpg", 0, "jpg");
    ASSERT_TRUE(photo);
    qmtest::LogCapture log;
    ThreadManager::getInstance()->startInitSandboxDir(utf8ToWide(kCache), false);
    // total=1: photo.jpg is the only child of Pics.
    const std::string finished = "Fetch placeholders finish.total=1,accumulate=1,page=1,path=" + kCache + "\\Pics";
    for (int i = 0; i < 1000 && !log.contains(spdlog::level::info, finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(log.contains(spdlog::level::info, finished));
    // The job starts the initial sync; it must finish before the watch and the placeholders are
    // checked.
    InitSyncFileThread::getInstance()->waitUntilFinished();
    EXPECT_TRUE(DirectoryMonitor::getInstance()->watchedFolders().contains(QString::fromStdString(kCache)));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kCache + "\\Pics"), pics->id);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kCache + "\\Pics\\photo.jpg"), photo->id);
    // Returns true only if the cache was being watched, and stops the watch before the next test.
    EXPECT_TRUE(DirectoryMonitor::getInstance()->removeWatchPath(QString::fromStdString(kCache)));
}

// A sync folder listed under a name that is no single path component ("..", a path) is skipped:
// it never becomes a root of the scans, so nothing above the main sync folder is walked.
TEST_F(SandboxJobTest, FolderNamesThatAreNoPathComponentNeverBecomeScanRoots)
{
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(pics);
    // Plain files above the cache; walking any folder outside it would queue them.
    itemfiles::writePlain("C:\\Users\\u\\outside.txt", "outside");
    itemfiles::writePlain("C:\\outside.txt", "outside");
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, id] : std::vector<std::pair<std::string, std::int64_t>>{
             {"..", 7001}, {"Windows\\..\\..", 7002}, {"a/b", 7003}, {"Pics", pics->id}})
        list.push_back({{"filename", name}, {"fileId", id}, {"type", 1}, {"size", 0}});
    // The folder list reply is replaced: three names that are not one path component, with ids the
    // cloud does not know, and the real Pics.
    answerWith(qm::localcloud::kFolderListPath, nlohmann::json{{"code", 0}, {"data", {{"fileInfoList", list}}}}.dump());
    qmtest::LogCapture log;

    ThreadManager::getInstance()->startInitSandboxDir(utf8ToWide(kCache), true);

    // The line this test waits for before it stops the offline scan.
    const std::string finished = "所有未同步文件检索完成";
    for (int i = 0; i < 1500 && !log.contains(spdlog::level::info, finished); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(log.contains(spdlog::level::info, finished));
    // The offline thread is stopped and joined so it cannot keep scanning into teardown.
    OfflineSyncThread::getInstance()->stop();
    OfflineSyncThread::getInstance()->waitUntilFinished();
    std::vector<std::string> scanned;
    // rfind at 0 tests for a prefix: each such line names one scan root, and only Pics may appear.
    for (const std::string& text : log.texts(spdlog::level::info))
        if (text.rfind("开始检索: ", 0) == 0)
            scanned.push_back(text);
    EXPECT_EQ(scanned, std::vector<std::string>{"开始检索: " + kCache + "\\Pics"});
    // Any queued task must lie under the cache, never outside it.
    for (const SyncTask& task : queuedtasks::drainQueue())
        EXPECT_EQ(task.path.rfind(kCache + "\\", 0), 0u) << task.path;
    for (const char* name : {"..", "Windows\\..\\..", "a/b"})
        EXPECT_TRUE(log.contains(spdlog::level::err, std::string("Sync item refused, the name is not one path component. name=") + name))
            << name;
    EXPECT_TRUE(DirectoryMonitor::getInstance()->removeWatchPath(QString::fromStdString(kCache)));
}

} // namespace
