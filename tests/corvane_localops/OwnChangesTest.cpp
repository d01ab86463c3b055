#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "platform/watch/DirectoryWatch.h"
#include "tests/corvane_localops/LocalOpsSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace itemfiles;
using localops::LocalOpsTest;
using qm::SyncFileHandler;

bool waitForLine(const qmtest::LogCapture& log, const std::string& text)
{
    for (int i = 0; i < 500 && !log.contains(spdlog::level::info, text); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return log.contains(spdlog::level::info, text);
}

size_t queuedTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().queueMutex);
    return taskLists().queue.size();
}

// The monitor and the change handler run as in the program while the engine carries out
// server changes: nothing of it goes back to the server.
TEST_F(LocalOpsTest, TheEnginesOwnChangesSendNothing)
{
    writePlain(kDocs + "\\del.txt");
    writePlain(kDocs + "\\deltree\\a.txt");
    writePlain(kDocs + "\\deltree\\sub\\b.txt");
    makeHydrated(kDocs + "\\ren.txt", 81, "r");
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, kDocs + "\\near", 82, 1));
    makeHydrated(kDocs + "\\near\\n.txt", 83, "n");
    makeFolder(kDocs + "\\dest");
    SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, kDocs + "\\far", 84, 1));
    makeHydrated(kDocs + "\\far\\h.txt", 85, "h");
    makeDehydrated(kDocs + "\\far\\d.bin", 86, 8192);
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        taskLists().queue.clear();
    }

    qmtest::LogCapture log;
    SyncFileChangeHandlerThread::getInstance()->start(false);
    DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(kCache));
    DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(kWork));
    MonitorThread::getInstance()->start(false);
    ASSERT_TRUE(waitForLine(log, "Monitoring path:" + kCache));
    ASSERT_TRUE(waitForLine(log, "Monitoring path:" + kWork));

    EXPECT_TRUE(SyncFileHandler::deleteLocal(kDocs + "\\del.txt"));
    EXPECT_TRUE(SyncFileHandler::deleteLocal(kDocs + "\\deltree"));
    EXPECT_TRUE(SyncFileHandler::renameLocal(kDocs + "\\ren.txt", kDocs + "\\renamed.txt"));
    EXPECT_TRUE(SyncFileHandler::moveLocal(syncfiletest::task(SyncTaskKind::Move, kDocs + "\\dest\\near", 0, 0, kDocs + "\\near")));
    EXPECT_TRUE(SyncFileHandler::moveLocal(syncfiletest::task(SyncTaskKind::Move, kWork + "\\far", 0, 0, kDocs + "\\far")));
    ASSERT_TRUE(existsOnDisk(kWork + "\\far\\h.txt"));

    // Every wait of the handler runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    MonitorThread::getInstance()->stop();
    for (const qmtest::LogLine& line : log.lines()) {
        EXPECT_EQ(line.text.rfind("Delete request", 0), std::string::npos) << line.text;
        EXPECT_EQ(line.text.rfind("Rename request", 0), std::string::npos) << line.text;
    }
    EXPECT_EQ(queuedTasks(), 0u);
    EXPECT_TRUE(failedTasks().empty());
}

// The service deletes a folder; the monitor reports the removal only after more than two
// seconds (a removal of many files, a monitor that falls behind), and meanwhile the service has
// made the folder again with a new file. Nothing of it is sent back; the user's deletion of the
// new file afterwards is the user's and is sent.
TEST_F(LocalOpsTest, AnOwnRemovalSeenLateIsNotSentBackAndTheUsersNextDeletionIs)
{
    const std::string folder = kDocs + "\\folder_1";
    ASSERT_TRUE(SyncFileHandler::createTaskPlaceholder(syncfiletest::task(SyncTaskKind::Add, folder, 91, 1)));
    for (int i = 0; i < 20; ++i)
        makeHydrated(folder + "\\file " + std::to_string(i) + ".txt", 200 + i, "the service's");
    {
        std::lock_guard<std::mutex> lock(taskLists().queueMutex);
        taskLists().queue.clear();
    }
    qmtest::LogCapture log;
    SyncFileChangeHandlerThread::getInstance()->start(false);
    DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(kCache));
    MonitorThread::getInstance()->start(false);
    ASSERT_TRUE(waitForLine(log, "Monitoring path:" + kCache));

    standin::holdWatchReaders(true);
    EXPECT_TRUE(SyncFileHandler::deleteLocal(folder));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    SyncTask again = syncfiletest::task(SyncTaskKind::Add, folder, 92, 1);
    EXPECT_TRUE(SyncFileHandler::createTaskPlaceholder(again));
    makeDehydrated(folder + "\\new.txt", 93, 10);
    standin::holdWatchReaders(false);

    // Every wait of the handler runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    for (const qmtest::LogLine& line : log.lines())
        EXPECT_EQ(line.text.rfind("Delete request", 0), std::string::npos) << line.text;
    EXPECT_TRUE(existsOnDisk(folder + "\\new.txt"));

    // The user's deletion is taken as the user's and goes to the service, which first has to
    // say that it still holds the version the row names. No service runs here: the look cannot
    // be answered, so the deletion is held back rather than sent on the row alone.
    std::filesystem::remove(linuxOf(folder + "\\new.txt"));
    const std::string heldBack = "Delete not sent, the service's entry could not be read: " + folder + "\\new.txt";
    for (int i = 0; i < 500 && !log.contains(spdlog::level::err, heldBack); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log.contains(spdlog::level::err, heldBack));
    MonitorThread::getInstance()->stop();
    for (const qmtest::LogLine& line : log.lines())
        EXPECT_EQ(line.text.rfind("Delete request", 0), std::string::npos) << line.text;
}

// A placeholder the platform cannot make (a size beyond what a file can have) is a failure of
// that item: the stand-in takes back what it began unseen, no row remains, nothing is sent.
TEST_F(LocalOpsTest, APlaceholderThatCannotBeMadeSendsNothing)
{
    qmtest::LogCapture log;
    SyncFileChangeHandlerThread::getInstance()->start(false);
    DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(kCache));
    MonitorThread::getInstance()->start(false);
    ASSERT_TRUE(waitForLine(log, "Monitoring path:" + kCache));

    SyncTask huge = syncfiletest::task(SyncTaskKind::Add, kDocs + "\\precious.txt", 90);
    huge.info.size = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(SyncFileHandler::createTaskPlaceholder(huge));

    // Every wait of the handler runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    MonitorThread::getInstance()->stop();
    for (const qmtest::LogLine& line : log.lines())
        EXPECT_EQ(line.text.rfind("Delete request", 0), std::string::npos) << line.text;
    EXPECT_FALSE(existsOnDisk(kDocs + "\\precious.txt"));
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(kDocs + "\\precious.txt").id, -1); // no row
    const std::vector<SyncTask> failed = failedTasks();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, kDocs + "\\precious.txt");
}

} // namespace
