/*
 * Runs the directory monitor on the test machine and checks the events it hands to its sink. The
 * fixture routes each event into a mutex-guarded vector. Tests start the monitor thread and poll
 * the captured log for each folder's "Monitoring path:" line before changing files. The tests
 * cover the watch-list rules, the action codes and ids for writes, renames and moves, and the
 * dropping of folders that cannot be watched or go away. They also cover lost-change warnings,
 * restarting after stop, and arming a folder before a pass. TearDown stops the thread before
 * destroying the monitor instance.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"
#include "platform/watch/WatchTree.h"

namespace {

using namespace itemfiles;

// This is the bound for every waitFor. With 20 ms sleeps it allows about 500 checks.
constexpr auto kLimit = std::chrono::seconds(10);

class DirectoryMonitorTest : public qmtest::MachineTest {
protected:
    // Only this instance feeds the vector. A monitor created after destroy or stop must be wired
    // again with sinkInto.
    void SetUp() override { sinkInto(DirectoryMonitor::getInstance()); }

    void TearDown() override
    {
        MonitorThread::getInstance()->stop();
        DirectoryMonitor::destroyInstance();
    }

    void sinkInto(DirectoryMonitor* monitor)
    {
        // The sink runs on the monitor's thread, so it takes the same mutex the test thread uses
        // to read.
        monitor->setEventSink([this](const FileChangeEvent& event) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
        });
    }

    // Starts the monitor thread and waits until each folder is armed.
    void startWatching(const std::vector<std::string>& armed)
    {
        MonitorThread::getInstance()->start(false);
        // An empty list starts the thread without waiting for any folder.
        for (const std::string& folder : armed)
            ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Monitoring path:" + folder); })) << folder;
    }

    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        const auto end = std::chrono::steady_clock::now() + kLimit;
        // The condition is tested first, so one that already holds returns true without sleeping.
        // False comes back only after the deadline passes with the condition still unmet.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Waits until an event of the action arrives for the path, then returns all events so far.
    std::vector<FileChangeEvent> eventsUntil(int action, const std::string& path)
    {
        // waitFor's result is ignored here. On a timeout the caller still gets whatever arrived,
        // and its own checks fail.
        waitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            for (const FileChangeEvent& event : events)
                if (event.action == action && event.path == path)
                    return true;
            return false;
        });
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, so the caller can read it without the lock while the sink keeps
        // appending.
        return events;
    }

    void clearEvents()
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.clear();
    }

    static void append(const std::string& windowsPath, const std::string& text)
    {
        // The temporary stream opens in append mode and closes at the end of the statement. The
        // write is therefore flushed before the test waits for the event.
        std::ofstream(linuxOf(windowsPath), std::ios::app) << text;
    }

    qmtest::LogCapture log;
    std::mutex mutex;
    std::vector<FileChangeEvent> events;
};

TEST_F(DirectoryMonitorTest, WatchListAddAndRemoveRules)
{
    DirectoryMonitor* monitor = DirectoryMonitor::getInstance();
    struct Step {
        bool add;
        const char* folder;
        bool result;
        QStringList after;
    };
    // The steps run in order, each starting from the list the previous step left. An empty path
    // and a path inside a watched folder are refused. "C:\Top\AB" is accepted because a prefix
    // counts only at a whole path component. Adding "C:\Top" keeps its children in the list.
    // Removing it drops "C:\Top\AB" along with it.
    const Step steps[] = {
        {true, "", false, {}},
        {true, "C:\\Top\\A", true, {"C:\\Top\\A"}},
        {true, "C:\\Top\\A", false, {"C:\\Top\\A"}},            // already watched
        {true, "C:\\Top\\A\\Inner", false, {"C:\\Top\\A"}},     // inside a watched folder
        {true, "C:\\Top\\AB", true, {"C:\\Top\\A", "C:\\Top\\AB"}},  // whole components only
        {true, "C:\\Top", true, {"C:\\Top\\A", "C:\\Top\\AB", "C:\\Top"}},  // a parent is added too
        {false, "C:\\Elsewhere", false, {"C:\\Top\\A", "C:\\Top\\AB", "C:\\Top"}},
        {false, "C:\\Top\\A", true, {"C:\\Top\\AB", "C:\\Top"}},
        {false, "C:\\Top", true, {}},                            // with everything inside it
    };
    for (const Step& step : steps) {
        const QString folder = QString::fromUtf8(step.folder);
        // An add or a remove is chosen by the step, and the same result and list checks apply to
        // both.
        EXPECT_EQ(step.add ? monitor->addWatchPath(folder) : monitor->removeWatchPath(folder), step.result) << step.folder;
        EXPECT_EQ(monitor->watchedFolders(), step.after) << step.folder;
    }
}

TEST_F(DirectoryMonitorTest, WritesRenamesAndMovesAsTheChangeHandlerGetsThem)
{
    const std::string root = "C:\\Watched";
    writePlain(root + "\\doc.txt", "one");
    writePlain(root + "\\old.txt");
    writePlain(root + "\\from\\moved.txt");
    makeFolder(root + "\\to");
    DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(root));
    startWatching({root});

    append(root + "\\doc.txt", "two");
    // Appending produces action 3, and every event must name the file itself, never its parent
    // folder.
    for (const FileChangeEvent& event : eventsUntil(3, root + "\\doc.txt")) {
        EXPECT_EQ(event.action, 3);
        EXPECT_EQ(event.path, root + "\\doc.txt") << "the folder's own change is not reported";
        EXPECT_TRUE(event.secondPath.empty());
    }

    clearEvents();
    std::filesystem::rename(linuxOf(root + "\\old.txt"), linuxOf(root + "\\new.txt"));
    // A rename inside one folder gives exactly two events: 4 with the old name, then 5 with the
    // new name. Both carry the same nonzero file id, so the two can be paired.
    std::vector<FileChangeEvent> seen = eventsUntil(5, root + "\\new.txt");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].action, 4);
    EXPECT_EQ(seen[0].path, root + "\\old.txt");
    EXPECT_EQ(seen[1].path, root + "\\new.txt");
    EXPECT_EQ(seen[0].fileId, seen[1].fileId);
    EXPECT_NE(seen[0].fileId, 0);

    clearEvents();
    std::filesystem::rename(linuxOf(root + "\\from\\moved.txt"), linuxOf(root + "\\to\\moved.txt"));
    // A move between folders arrives as 2 at the source, then 1 at the destination, with one
    // shared file id.
    seen = eventsUntil(1, root + "\\to\\moved.txt");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].action, 2);
    EXPECT_EQ(seen[0].path, root + "\\from\\moved.txt");
    EXPECT_EQ(seen[1].action, 1);
    EXPECT_EQ(seen[0].fileId, seen[1].fileId);
}

TEST_F(DirectoryMonitorTest, AFolderThatCannotBeWatchedDelaysNoOther)
{
    makeFolder("C:\\Second");
    makeFolder("C:\\Third");
    DirectoryMonitor* monitor = DirectoryMonitor::getInstance();
    // C:\Missing was never created, so arming it fails. It is dropped with a warning, and the two
    // folders after it are still armed.
    monitor->addWatchPath("C:\\Missing");
    monitor->addWatchPath("C:\\Second");
    monitor->addWatchPath("C:\\Third");
    startWatching({"C:\\Second", "C:\\Third"});
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Monitoring path failed, dropped:C:\\Missing"));
    EXPECT_EQ(monitor->watchedFolders(), (QStringList{"C:\\Second", "C:\\Third"}));

    writePlain("C:\\Third\\new.txt");
    EXPECT_FALSE(eventsUntil(1, "C:\\Third\\new.txt").empty());

    // A watched folder that goes away is dropped; the others stay watched.
    std::filesystem::remove_all(linuxOf("C:\\Second"));
    // Removing the watched folder itself must take it off the list, with only C:\Third left.
    EXPECT_TRUE(waitFor([&] { return monitor->watchedFolders() == QStringList{"C:\\Third"}; }));
    clearEvents();
    writePlain("C:\\Third\\later.txt");
    EXPECT_FALSE(eventsUntil(1, "C:\\Third\\later.txt").empty());
}

TEST_F(DirectoryMonitorTest, LostChangesAreReportedAndTheFolderStaysWatched)
{
    makeFolder("C:\\Busy");
    DirectoryMonitor::getInstance()->addWatchPath("C:\\Busy");
    startWatching({"C:\\Busy"});
    // With no watch left for a new sub-folder the system drops what it gathered: a completion
    // without records.
    standin::setWatchDescriptorLimit(1);
    makeFolder("C:\\Busy\\sub");
    EXPECT_TRUE(waitFor([&] { return log.contains(spdlog::level::warn, "Monitor buffer overflowed, changes lost:C:\\Busy"); }));
    // A limit of 0 lifts the cap again. The later write shows the folder is still watched after
    // the overflow warning.
    standin::setWatchDescriptorLimit(0);
    writePlain("C:\\Busy\\after.txt");
    EXPECT_FALSE(eventsUntil(1, "C:\\Busy\\after.txt").empty());
}

TEST_F(DirectoryMonitorTest, StopWaitsForTheLoopSoAQuickRestartWatchesTheNewRoot)
{
    makeFolder("C:\\First");
    makeFolder("C:\\Next");
    DirectoryMonitor::getInstance()->addWatchPath("C:\\First");
    startWatching({"C:\\First"});

    MonitorThread::getInstance()->stop();
    // The quit line is already in the log when stop returns, which shows that stop waits for the
    // loop to end.
    EXPECT_TRUE(log.contains(spdlog::level::info, "[Thread] ------------Monitor thread quit."));
    // The folder list went with the monitor; the next one starts empty.
    DirectoryMonitor* next = DirectoryMonitor::getInstance();
    // After stop, getInstance gives a monitor with an empty folder list.
    EXPECT_TRUE(next->watchedFolders().isEmpty());
    sinkInto(next);
    MonitorThread::getInstance()->start(false);
    // The folder is added after the thread starts, so the running loop must pick it up.
    next->addWatchPath("C:\\Next");
    ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Monitoring path:C:\\Next"); }));
    writePlain("C:\\Next\\file.txt");
    EXPECT_FALSE(eventsUntil(1, "C:\\Next\\file.txt").empty());
}

TEST_F(DirectoryMonitorTest, AFolderAddedToTheIdleLoopIsWatchedWhenTheAddReturns)
{
    // The start's pass follows the add at once: a write right after it must not fall between
    // the pass's look and the watch.
    makeFolder("C:\\Root");
    startWatching({});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the loop is idle, no folder yet
    // The call returns only once the idle loop has armed the folder, so the write that follows is
    // not missed.
    qm::watchBeforePass("C:\\Root");
    writePlain("C:\\Root\\early.txt");
    EXPECT_FALSE(eventsUntil(1, "C:\\Root\\early.txt").empty());
    EXPECT_FALSE(log.contains(spdlog::level::warn, "Monitoring path not armed"));

    // Without a loop to arm it, the wait ends at its bound with a warning.
    MonitorThread::getInstance()->stop();
    sinkInto(DirectoryMonitor::getInstance());
    makeFolder("C:\\Unwatched");
    // No thread is running, so the wait ends at its bound and logs the warning.
    qm::watchBeforePass("C:\\Unwatched");
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Monitoring path not armed before the pass:C:\\Unwatched"));
}

} // namespace
