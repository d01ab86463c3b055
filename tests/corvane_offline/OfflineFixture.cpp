/*
 * Sets up and tears down each offline test on top of the sync-disk fixture, writes file table rows
 * for items of Docs, and reports what the local cloud received. outward reads the cloud's request
 * log from the index seen onward. Because seen persists across calls within a test, each call
 * reports only the requests that arrived since the previous call.
 */
#include "tests/corvane_offline/OfflineFixture.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "platform/journal/ChangeRecorder.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace offlinetest {

using namespace qm::localcloud;

Outward OfflineTest::outward()
{
    Outward sent;
    const auto records = cloud->requests();
    // seen moves past every record, matched or not, so no request is ever reported twice.
    for (; seen < records.size(); ++seen) {
        const HttpRequest& request = records[seen].request;
        if (request.path == kUploadPath)
            sent.uploads.push_back(nlohmann::json::parse(request.body).at("absPath"));
        // An upload adds only its absPath; only move, rename and delete paths are recorded in
        // requests.
        if (request.path != kFileMovePath && request.path != kFileRenamePath && request.path != kFileDeletePath)
            continue;
        sent.requests.push_back(request.path);
        if (request.path != kFileDeletePath)
            continue;
        std::vector<std::string> paths = nlohmann::json::parse(request.body).at("filePathList");
        // Sorted so a test can compare a delete request's paths whatever order the engine listed
        // them in.
        std::sort(paths.begin(), paths.end());
        sent.deleted.push_back(paths);
    }
    return sent;
}

void OfflineTest::SetUp()
{
    SyncDiskTest::SetUp();
    // Any queued tasks are discarded and the quit flag is cleared, so the scan starts on an empty
    // queue.
    queuedtasks::drainQueue();
    offlineSyncQuit.store(false);
    // The change journal on drive C must exist, or the test stops here.
    ASSERT_TRUE(standin::ChangeRecorder::createJournal('C'));
    journaltest::setFirstUseText(L"1");
}

void OfflineTest::TearDown()
{
    // What waits out a pause after a passing failure (an upload whose row could not be written)
    // is the test's own.
    SyncTaskQueue::clear();
    // Cleared again after the test so leftover tasks and a set quit flag do not carry into the
    // next test.
    queuedtasks::drainQueue();
    offlineSyncQuit.store(false);
    SyncDiskTest::TearDown();
}

void OfflineTest::setRow(std::int64_t id, const std::string& relative, const std::string& mtime)
{
    const std::string table = sandboxObjectTableName(kDocs);
    SandboxObject row;
    row.id = id;
    row.file_path = relative;
    // The delete runs with only the id and path filled in, before mtime is set; a failed insert
    // fails the test.
    deleteSandboxObject(table, row);
    row.mtime = mtime;
    ASSERT_TRUE(insertSandboxObject(table, row));
}

void OfflineTest::setRow(const qm::localcloud::CloudItem& item, const std::string& relative, const std::string& mtime)
{
    const std::string table = sandboxObjectTableName(kDocs);
    SandboxObject row;
    row.id = item.id;
    row.file_path = relative;
    deleteSandboxObject(table, row);
    row.mtime = mtime;
    // Size, etag and type are copied from the service's item, so the row names its current
    // version.
    row.size = item.size;
    row.hash = item.etag;
    row.dir = item.type;
    ASSERT_TRUE(insertSandboxObject(table, row));
}

} // namespace offlinetest
