/*
 * Sets up a test machine with a second sync root, D:\Work, next to the base fixture's roots, and
 * offers helpers that build placeholders with their rows and read file state through Windows
 * paths. SetUp runs the base setup first. It then maps drive D, creates and registers the root
 * with sandbox tables under id 500, connects both roots with an empty callback table, and clears
 * the shared failed-task list. TearDown disconnects every stored key before the base teardown
 * runs.
 */
#include "tests/corvane_localops/LocalOpsSupport.h"

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/TaskLists.h"
#include "platform/paths/PathMapping.h"
#include "tests/support/TestMachine.h"

namespace localops {

using namespace itemfiles;

const std::string LocalOpsTest::kWork = "D:\\Work";

void LocalOpsTest::SetUp()
{
    SyncFileTest::SetUp();
    // D:\Work can be created and registered only after drive D is mapped, so this must come first.
    ASSERT_TRUE(standin::setDrive('D', "drive_d"));
    makeFolder(kWork);
    ASSERT_EQ(CloudFiles::registerSyncRoot(kWork, false), S_OK);
    ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(500, kWork));
    // Connected as the running engine is, so that its own moves keep placeholders in sync.
    static const CF_CALLBACK_REGISTRATION kNoCallbacks[] = {CF_CALLBACK_REGISTRATION_END};
    for (const std::string& root : {kCache, kWork}) {
        CF_CONNECTION_KEY key{};
        ASSERT_EQ(CfConnectSyncRoot(utf8ToWide(root).c_str(), kNoCallbacks, nullptr, CF_CONNECT_FLAG_NONE, &key), S_OK);
        connections.push_back(key);
    }
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    // The failed list is reached through taskLists() and is not owned by this fixture, so it is
    // emptied here. Without this, failures left by earlier tests would show up in failedTasks().
    taskLists().failed.clear();
}

void LocalOpsTest::TearDown()
{
    // Disconnects every key pushed in SetUp before the base fixture tears down its own state.
    for (const CF_CONNECTION_KEY key : connections)
        CfDisconnectSyncRoot(key);
    SyncFileTest::TearDown();
}

std::string LocalOpsTest::read(const std::string& windowsPath)
{
    return qmtest::TestMachine::readFile(linuxOf(windowsPath));
}

bool LocalOpsTest::readOnly(const std::string& windowsPath)
{
    // The masked attribute word converts to bool, so any nonzero result reads as read-only.
    return GetFileAttributesW(utf8ToWide(windowsPath).c_str()) & FILE_ATTRIBUTE_READONLY;
}

void LocalOpsTest::setReadOnly(const std::string& windowsPath)
{
    const std::wstring wide = utf8ToWide(windowsPath);
    // ORs the flag into the current attributes, so attributes already set on the file are kept.
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), GetFileAttributesW(wide.c_str()) | FILE_ATTRIBUTE_READONLY));
}

void LocalOpsTest::makeHydrated(const std::string& windowsPath, std::int64_t id, const std::string& content)
{
    writePlain(windowsPath, content);
    // An Upload result with status 0 turns the plain file into an in-sync placeholder with its
    // row. The assertion confirms that the conversion happened.
    qm::SyncFileHandler::applyTaskResult(syncfiletest::task(SyncTaskKind::Upload, windowsPath, id), 0);
    ASSERT_TRUE(CloudFiles::isInSyncPlaceholder(windowsPath));
}

void LocalOpsTest::makeDehydrated(const std::string& windowsPath, std::int64_t id, std::int64_t size)
{
    SyncTask file = syncfiletest::task(SyncTaskKind::Add, windowsPath, id);
    // The size must be set before the placeholder is created, because the dehydrated file reports
    // it. The sparse check then shows that no content is held locally.
    file.info.size = size;
    ASSERT_TRUE(qm::SyncFileHandler::createTaskPlaceholder(file));
    ASSERT_TRUE(isSparseFile(windowsPath));
}

std::vector<SyncTask> LocalOpsTest::failedTasks()
{
    std::lock_guard<std::mutex> lock(taskLists().failedMutex);
    // Copies the list while holding its mutex, so callers get a snapshot that other threads cannot
    // change.
    return {taskLists().failed.begin(), taskLists().failed.end()};
}

} // namespace localops
