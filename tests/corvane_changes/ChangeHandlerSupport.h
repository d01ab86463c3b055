// The change handler running on its thread over the sync file handler's machine (main sync
// folder with the sync folder "Docs"), and what it hands on: queued and failed tasks, and the
// request lines of the sync-disk requests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/SyncTask.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/support/LogCapture.h"

namespace changetest {

class ChangeHandlerTest : public syncfiletest::SyncFileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void post(int action, const std::string& path, std::int64_t fileId = 0);
    // Waits until the queue holds at least count tasks (at most 10 s), then takes them all.
    static std::vector<SyncTask> waitForTasks(size_t count);
    static std::vector<SyncTask> takeTasks();
    static std::vector<SyncTask> failedTasks();
    // Lets every 2-second wait of the handler run out.
    static void settle();
    // Waits (at most 10 s) for a line that begins with the text.
    bool waitForLine(const std::string& prefix);
    std::vector<std::string> linesStartingWith(const std::string& prefix) const;

    qmtest::LogCapture log;
};

} // namespace changetest
