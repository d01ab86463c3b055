/*
 * Shared fixture and builders for the sync-file tests. SetUp registers kCache as a sync root,
 * points the data store at it and marks the provider running. It then has the handler make Docs,
 * so every test starts with kDocs as an in-sync folder placeholder. TearDown clears the provider
 * flag and the cache path. record and task build the service records and tasks that tests hand to
 * the handler.
 */
#include "tests/corvane_syncfile/SyncFileTestSupport.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"

namespace syncfiletest {

using namespace itemfiles;

const std::string SyncFileTest::kCache = "C:\\Users\\u\\Sync";
const std::string SyncFileTest::kDocs = "C:\\Users\\u\\Sync\\Docs";

void SyncFileTest::SetUp()
{
    makeFolder(kCache);
    // Registration must come before createSandboxPlaceholder, which makes nothing while the main
    // sync folder is not registered.
    ASSERT_EQ(CloudFiles::registerSyncRoot(kCache, false), S_OK);
    SyncDataStore::getInstance()->setCachePath(kCache);
    providerRunning.store(true);
    // docsRecord is virtual, so a derived fixture can give Docs another id; the assert checks that
    // the store's row took that id.
    qm::SyncFileHandler::createSandboxPlaceholder(docsRecord());
    ASSERT_EQ(SyncDataStore::getInstance()->getSandboxId(kDocs), docsRecord().fileId);
}

fileInfo_t SyncFileTest::docsRecord() const
{
    return record("Docs", 100, 1);
}

void SyncFileTest::TearDown()
{
    providerRunning.store(false);
    SyncDataStore::getInstance()->setCachePath("");
}

bool SyncFileTest::existsOnDisk(const std::string& windowsPath)
{
    // The Windows-style path is passed through linuxOf before the host file system is asked.
    return std::filesystem::exists(linuxOf(windowsPath));
}

void SyncFileTest::makePlaceholder(const std::string& parent, const std::string& name, std::int64_t id, int type,
                                   DWORD identityLength)
{
    const std::wstring wideName = utf8ToWide(name);
    CF_PLACEHOLDER_CREATE_INFO entry{};
    entry.RelativeFileName = wideName.c_str();
    // Any nonzero type makes a folder; 0 makes a file.
    if (type != 0)
        entry.FsMetadata.BasicInfo.FileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    // The platform takes only the first identityLength bytes of id, so the default 8 stores the
    // whole id and 4 stores a truncated one.
    entry.FileIdentity = &id;
    entry.FileIdentityLength = identityLength;
    // Placeholders made here are already marked in sync.
    entry.Flags = CF_PLACEHOLDER_CREATE_FLAG_MARK_IN_SYNC;
    ASSERT_EQ(CfCreatePlaceholders(utf8ToWide(parent).c_str(), &entry, 1, CF_CREATE_FLAG_NONE, nullptr), S_OK);
}

fileInfo_t record(const std::string& name, std::int64_t id, int type)
{
    fileInfo_t info;
    info.filename = name;
    info.fileId = id;
    info.type = type;
    info.createAt = "2026-02-03 04:05:06";
    info.updateAt = "2026-02-04 04:05:06";
    // The etag is derived from the id: id 100 gives "etag-100".
    info.etag = "etag-" + std::to_string(id);
    return info;
}

SyncTask task(int kind, const std::string& path, std::int64_t id, int type, const std::string& secondPath)
{
    SyncTask t;
    t.kind = kind;
    t.path = path;
    t.secondPath = secondPath;
    // The record's name is the path's last component: kDocs + "\\a.txt" gives the filename
    // "a.txt".
    t.info = record(getFileName(path), id, type);
    return t;
}

} // namespace syncfiletest
