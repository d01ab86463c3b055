/*
 * Builds the test world for the sync-disk tests. SetUp starts an in-process local cloud, registers
 * the cache folder as the sync root, and marks "/Docs" as a sync folder on the service, with a
 * local placeholder that carries its id. addSynced then adds items under /Docs on the service and
 * mirrors each one locally as a placeholder with matching content, write time and record. The
 * other helpers read the cloud's recorded requests and tree, or make a path answer with a chosen
 * body. TearDown undoes SetUp and drops the cloud last.
 */
#include "tests/corvane_syncdisk/SyncDiskFixture.h"

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"

namespace syncdisktest {
namespace {

// Gives the file the write time of a service entry ("%Y-%m-%d %H:%M:%S", local time).
void setWriteTime(const std::string& linuxPath, const std::string& text)
{
    std::tm local{};
    // -1 lets mktime work out whether daylight time applies, so the entry's local time maps to the
    // right instant.
    local.tm_isdst = -1;
    ASSERT_NE(::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &local), nullptr) << text;
    // Access and modification times both get the entry's whole seconds.
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, linuxPath.c_str(), times, 0), 0) << linuxPath;
}

} // namespace

const std::string SyncDiskTest::kCache = "C:\\Users\\u\\Sync";
const std::string SyncDiskTest::kDocs = "C:\\Users\\u\\Sync\\Docs";

// Copies the service entry into the engine's record, so placeholders carry the service's id, size,
// times and etag.
fileInfo_t recordOf(const qm::localcloud::CloudItem& item)
{
    fileInfo_t info;
    info.filename = item.name;
    info.fileId = item.id;
    info.type = item.type;
    info.size = item.size;
    info.createAt = item.createAt;
    info.updateAt = item.updateAt;
    info.etag = item.etag;
    return info;
}

void SyncDiskTest::SetUp()
{
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    user = cloud->account().userId;
    seedFromCloud(*cloud);

    itemfiles::makeFolder(kCache);
    ASSERT_EQ(CloudFiles::registerSyncRoot(kCache, false), S_OK);
    SyncDataStore::getInstance()->setCachePath(kCache);
    providerRunning.store(true);
    const auto docs = cloud->tree().add(user, "/Docs", 1);
    ASSERT_TRUE(docs.has_value());
    ASSERT_TRUE(cloud->tree().setSyncFolder(user, docs->id, true));
    docsId = docs->id;
    // The placeholder must carry docsId, which the assert below reads back as the sandbox id of
    // kDocs.
    qm::SyncFileHandler::createSandboxPlaceholder(recordOf(*docs));
    ASSERT_EQ(SyncDataStore::getInstance()->getSandboxId(kDocs), docsId);
}

void SyncDiskTest::TearDown()
{
    providerRunning.store(false);
    SyncDataStore::getInstance()->setCachePath("");
    NetworkClientTest::TearDown();
    cloud.reset();
}

qm::localcloud::CloudItem SyncDiskTest::addSynced(const std::string& relative, int type)
{
    const std::optional<qm::localcloud::CloudItem> item =
        cloud->tree().add(user, "/Docs/" + relative, type, type == 0 ? "content of " + relative : std::string());
    EXPECT_TRUE(item.has_value()) << relative;
    // A failed add has already been recorded by the EXPECT, and it yields an empty item.
    if (!item)
        return {};
    std::string local = kDocs + "\\" + relative;
    // A relative path such as "sub/a.txt" becomes "…\Docs\sub\a.txt".
    for (char& c : local)
        if (c == '/')
            c = '\\';
    if (type == 0) {
        // The service's file as the engine would have left it: the entry's size and write time.
        itemfiles::writePlain(local, "content of " + relative);
        // The file must match the entry's updateAt so the engine sees it as unchanged.
        setWriteTime(itemfiles::linuxOf(local), item->updateAt);
    } else
        itemfiles::makeFolder(local);
    SyncTask task;
    task.kind = SyncTaskKind::Upload;
    task.path = local;
    task.info = recordOf(*item);
    EXPECT_TRUE(qm::SyncFileHandler::createTaskPlaceholder(task)) << local;
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(local), item->id) << local;
    return *item;
}

std::vector<qm::localcloud::RequestRecord> SyncDiskTest::requestsTo(const std::string& path) const
{
    std::vector<qm::localcloud::RequestRecord> found;
    for (const qm::localcloud::RequestRecord& record : cloud->requests())
        if (record.request.path == path)
            found.push_back(record);
    return found;
}

nlohmann::json SyncDiskTest::onlyBody(const std::string& path) const
{
    const auto records = requestsTo(path);
    EXPECT_EQ(records.size(), 1u) << path;
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing.
    return records.empty() ? nlohmann::json() : nlohmann::json::parse(records.front().request.body, nullptr, false);
}

void SyncDiskTest::answerWith(const std::string& path, const std::string& body)
{
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Status;
    // Status 200 makes the reply count as answered, so the body decides the outcome.
    fault.status = 200;
    fault.body = body;
    cloud->setFault("", path, fault);
}

std::optional<qm::localcloud::CloudItem> SyncDiskTest::cloudItem(const std::string& serverPath) const
{
    return cloud->tree().find(user, serverPath);
}

} // namespace syncdisktest
