/*
 * Checks that default-constructed task and change-event records start zeroed and empty. It also
 * checks that task kinds, sync states and custom-folder codes keep fixed numbers. The meta-type
 * tests call each registration function, look the type up by the name signals use, and expect the
 * same id on a second call, so registration must be repeatable. A queued-style copy made through
 * that id must keep every field of the record.
 */
#include <cstdint>
#include <string>
#include <utility>

#include <QMetaType>
#include <gtest/gtest.h>

#include "Corvane/src/model/CustomFolderWindowType.h"
#include "Corvane/src/model/FileChangeEvent.h"
#include "Corvane/src/model/FileInfo.h"
#include "Corvane/src/model/MetaTypes.h"
#include "Corvane/src/model/StdMetaTypes.h"
#include "Corvane/src/model/SyncStateType.h"
#include "Corvane/src/model/SyncTask.h"

TEST(Records, StartEmpty)
{
    const SyncTask task;
    EXPECT_EQ(task.kind, 0);
    EXPECT_TRUE(task.path.empty());
    EXPECT_TRUE(task.secondPath.empty());
    EXPECT_FALSE(task.sign);
    EXPECT_TRUE(task.info.filename.empty());
    EXPECT_EQ(task.info.fileId, 0);
    EXPECT_EQ(task.info.type, 0);
    EXPECT_EQ(task.info.size, 0);
    EXPECT_TRUE(task.info.createAt.empty() && task.info.updateAt.empty() && task.info.etag.empty());

    const FileChangeEvent event;
    EXPECT_EQ(event.action, 0);
    EXPECT_EQ(event.fileId, 0);
    EXPECT_EQ(event.attributes, 0u);
    EXPECT_TRUE(event.path.empty() && event.secondPath.empty());
}

// Any enumerator that is renumbered fails this test, because rows and pipe lines already written
// depend on these numbers. No task kind has the number 6.
TEST(Records, NumericValuesAreTheWireValues)
{
    // These numbers travel in pipe lines, queued signals and database rows.
    const std::pair<int, int> values[] = {
        {SyncTaskKind::Upload, 1},         {SyncTaskKind::ServerDelete, 2},  {SyncTaskKind::ServerRename, 3},
        {SyncTaskKind::ServerMove, 4},     {SyncTaskKind::Hydrate, 5},       {SyncTaskKind::Add, 7},
        {SyncTaskKind::Cover, 8},          {SyncTaskKind::Delete, 9},        {SyncTaskKind::Rename, 10},
        {SyncTaskKind::Move, 11},          {SyncStateNoTask, 0},             {SyncStateIdle, 1},
        {SyncStateSyncing, 2},             {SyncStateFinished, 3},           {SyncStatePaused, 4},
        {SyncStateError, 5},               {SyncStateComparing, 6},          {CustomFolderCanCreate, 1},
        {CustomFolderExistsOnServer, 2},   {CustomFolderRefused, 3},         {CustomFolderUnderBackup, 4},
        {CustomFolderSyncStarted, 5},
    };
    // The structured binding converts each enumerator to int and compares it with its expected
    // number.
    for (auto [value, expected] : values)
        EXPECT_EQ(value, expected);
}

TEST(MetaTypes, RegisteredUnderTheirSignalNames)
{
    // Each pair holds the name that a queued connection looks up and the function that registers
    // the type and returns its id.
    const std::pair<const char*, int (*)()> registrations[] = {
        {"fileInfo_t", registerFileInfoMetaType},
        {"enumSyncStateType", registerSyncStateMetaType},
        {"customFolderWindowType", registerCustomFolderWindowMetaType},
        {"std::string", registerStdStringMetaTypes},
        {"nlohmann::json", registerJsonMetaType},
    };
    for (auto [name, registration] : registrations) {
        const int id = registration();
        EXPECT_NE(id, QMetaType::UnknownType) << name;
        // The name must resolve to the same id the function returned. Otherwise a queued signal
        // that names the type could not copy its argument.
        EXPECT_EQ(QMetaType::type(name), id) << name;
        EXPECT_EQ(registration(), id) << name;  // registering again changes nothing
    }
    // std::wstring has no row in the table, so its name is checked directly: it must map to the id
    // that qMetaTypeId gives.
    EXPECT_EQ(QMetaType::type("std::wstring"), qMetaTypeId<std::wstring>());
}

TEST(MetaTypes, QueuedCopiesCarryEveryField)
{
    // A queued signal copies its arguments through the meta type found by name.
    registerFileInfoMetaType();
    fileInfo_t info;
    // A non-ASCII UTF-8 name checks that the copy keeps the bytes intact.
    info.filename = "报告.docx";
    // -9000000000 and 5000000000 need more than 32 bits, so a copy that narrowed these fields
    // would change them.
    info.fileId = -9000000000LL;
    info.type = 1;
    info.size = 5000000000LL;
    info.createAt = "2024-01-02 03:04:05";
    info.updateAt = "2024-02-03 04:05:06";
    info.etag = "e1";
    const int id = QMetaType::type("fileInfo_t");
    // Passing a source pointer makes QMetaType::create copy-construct a new instance, as a queued
    // signal does.
    void* copy = QMetaType::create(id, &info);
    ASSERT_NE(copy, nullptr);
    const auto& seen = *static_cast<fileInfo_t*>(copy);
    EXPECT_EQ(seen.filename, info.filename);
    EXPECT_EQ(seen.fileId, info.fileId);
    EXPECT_EQ(seen.type, info.type);
    EXPECT_EQ(seen.size, info.size);
    EXPECT_EQ(seen.createAt, info.createAt);
    EXPECT_EQ(seen.updateAt, info.updateAt);
    EXPECT_EQ(seen.etag, info.etag);
    // Releases the copy through the same id that created it.
    QMetaType::destroy(id, copy);

    registerSyncStateMetaType();
    const enumSyncStateType state = SyncStateError;
    // The enum is copied through its registered name, and the value 5, SyncStateError, must
    // survive the copy.
    void* stateCopy = QMetaType::create(QMetaType::type("enumSyncStateType"), &state);
    EXPECT_EQ(*static_cast<enumSyncStateType*>(stateCopy), SyncStateError);
    QMetaType::destroy(QMetaType::type("enumSyncStateType"), stateCopy);
}
