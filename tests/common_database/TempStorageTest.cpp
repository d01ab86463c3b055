/*
 * Checks the temporary storage table of the event database. Creating the table yields one fixed
 * schema. upsertTempStorage inserts a new id or updates some columns of an existing row.
 * takeTempStorageEntries hands each stored row to a callback and then leaves the table empty.
 * SetUp creates the table before each test, and takeAll collects what one take returns.
 */
#include <gtest/gtest.h>

#include "CommonPart/database/TempStorage.h"
#include "tests/common_database/DbTestSupport.h"

namespace {

using qmtest::RawDb;
using qmtest::TextRows;

class TempStorageTest : public qmtest::DatabaseTest {
protected:
    void SetUp() override { ASSERT_TRUE(createTempStorageTable()); }

    // Collects entries in the order the callback receives them, and requires the take itself to
    // report success.
    std::vector<TempStorageEntry> takeAll()
    {
        std::vector<TempStorageEntry> taken;
        EXPECT_TRUE(takeTempStorageEntries([&](const TempStorageEntry& entry) { taken.push_back(entry); }));
        return taken;
    }
};

// A second call after SetUp must still succeed and leave the stored CREATE statement exactly as
// given, including NOCASE collation on both paths.
TEST_F(TempStorageTest, TableHasTheExactSchema)
{
    EXPECT_TRUE(createTempStorageTable());
    EXPECT_EQ(tableSql(eventDbPath(), "temporaryStorageArea"),
              "CREATE TABLE temporaryStorageArea(id INTEGER,source_path TEXT COLLATE NOCASE NOT NULL,"
              "dest_path TEXT COLLATE NOCASE,size INTEGER,dir INTEGER DEFAULT 0,opType TEXT,time INTEGER,"
              "account TEXT,PRIMARY KEY (id))");
}

TEST_F(TempStorageTest, NewEntriesAreInsertedAndExistingOnesUpdated)
{
    TempStorageEntry entry;
    entry.id = 7;
    // The source path holds a quote and UTF-16 code units beyond ASCII, including a high and low
    // surrogate pair, all of which must come back unchanged.
    entry.source_path = {L'C', L':', L'\\', L'\'', 0x6587, 0xD83D, 0xDE00};
    entry.dest_path = L"C:\\ignored";
    entry.dir = 1;
    // 5368709120 is 5 GiB, beyond the 32-bit range, so size must be kept as a 64-bit integer.
    entry.size = 5368709120LL;
    entry.opType = "move";
    entry.time = 1700000000;
    entry.account = "u'1";
    ASSERT_TRUE(upsertTempStorage(entry));
    // A first insert stores no dest_path at all, so the column reads back as NULL rather than the
    // given path.
    EXPECT_EQ(RawDb(eventDbPath()).query("SELECT dest_path FROM temporaryStorageArea"), (TextRows{{"<null>"}}));

    TempStorageEntry update = entry;
    update.source_path = L"C:\\changed";
    update.dest_path = L"C:\\dest 100%";
    update.dir = 0;
    update.size = 3;
    update.opType = "rename";
    update.time = 5;
    update.account = "u2";
    ASSERT_TRUE(upsertTempStorage(update));

    // The second write keeps source_path and dir from the first write and replaces dest_path,
    // size, opType, time and account.
    const auto taken = takeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].id, 7);
    EXPECT_EQ(taken[0].source_path, entry.source_path) << "kept from the first write";
    EXPECT_EQ(taken[0].dir, 1) << "kept from the first write";
    EXPECT_EQ(taken[0].dest_path, update.dest_path);
    EXPECT_EQ(taken[0].size, 3);
    EXPECT_EQ(taken[0].opType, "rename");
    EXPECT_EQ(taken[0].time, 5);
    EXPECT_EQ(taken[0].account, "u2");
}

TEST_F(TempStorageTest, TakingHandsOutEachEntryOnceAndRemovesIt)
{
    EXPECT_TRUE(takeAll().empty());
    for (std::int64_t id = 1; id <= 5; ++id) {
        TempStorageEntry entry;
        entry.id = id;
        entry.source_path = L"C:\\s" + std::wstring(1, static_cast<wchar_t>(L'0' + id));
        ASSERT_TRUE(upsertTempStorage(entry));
    }
    const auto taken = takeAll();
    ASSERT_EQ(taken.size(), 5u);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i].id, static_cast<std::int64_t>(i + 1));
    // A NULL dest_path is handed out as an empty string.
    EXPECT_EQ(taken[0].dest_path, L"");
    // Taking removes what it hands out, so a second take finds nothing.
    EXPECT_TRUE(takeAll().empty());
}

} // namespace
