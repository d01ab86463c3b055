#include "tests/corvane_offline/OfflineFixture.h"

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "platform/journal/ChangeRecorder.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_journal/JournalFixture.h"

namespace offlinetest {

namespace {

bool takeAfter(const std::string& text, const std::string& prefix, std::vector<std::string>& into)
{
    if (text.rfind(prefix, 0) != 0)
        return false;
    into.push_back(text.substr(prefix.size()));
    return true;
}

} // namespace

Outward outward(const qmtest::LogCapture& log)
{
    Outward sent;
    for (const SyncTask& task : queuedtasks::drainQueue())
        if (task.kind == SyncTaskKind::Upload)
            sent.uploads.push_back(task.path);
    for (const std::string& text : log.texts(spdlog::level::warn)) {
        takeAfter(text, "[seam] requestSyncFileMove ", sent.moves) ||
            takeAfter(text, "[seam] requestSyncFileRename ", sent.renames) ||
            takeAfter(text, "[seam] requestSyncFileDelete ", sent.deletes);
    }
    return sent;
}

void OfflineTest::SetUp()
{
    SyncFileTest::SetUp();
    queuedtasks::drainQueue();
    offlineSyncQuit.store(false);
    ASSERT_TRUE(standin::ChangeRecorder::createJournal('C'));
    journaltest::setFirstUseText(L"1");
}

void OfflineTest::TearDown()
{
    queuedtasks::drainQueue();
    offlineSyncQuit.store(false);
    SyncFileTest::TearDown();
}

void OfflineTest::addRow(std::int64_t id, const std::string& relative, const std::string& mtime)
{
    SandboxObject row;
    row.id = id;
    row.file_path = relative;
    row.mtime = mtime;
    ASSERT_TRUE(insertSandboxObject(sandboxObjectTableName(kDocs), row));
}

} // namespace offlinetest
