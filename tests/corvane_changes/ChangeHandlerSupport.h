// The change handler running on its thread over the sync file handler's machine (main sync
// folder with the sync folder "Docs"), and what it hands on: queued and failed tasks, and the
// request lines of the sync-disk requests.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/SyncTask.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/LocalCloud.h"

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

// The same with the client logged in to a local cloud started in-process, which holds "/Docs" as
// a sync folder: what the engine sends reaches it, and it lists what the engine looks up there.
class ChangeHandlerCloudTest : public ChangeHandlerTest {
protected:
    void SetUp() override;
    void TearDown() override;
    fileInfo_t docsRecord() const override;

    // An item added on the service below /Docs ("sub/a.txt"); its record is the one a row of
    // the synced item holds.
    fileInfo_t addOnService(const std::string& relative, int type = 0);
    // The synced item's row at the path below kDocs, for the item added on the service there.
    void addSyncedRow(const std::string& relative, int type = 0);

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    std::string user;
    fileInfo_t docs;
};

} // namespace changetest
