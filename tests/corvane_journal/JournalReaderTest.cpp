// The journal reader over journals written by the recorder: which deletions and renames of a
// sync folder it keeps, and what it does with volumes, journals and time stamps it cannot use.
#include <gtest/gtest.h>

#include "CommonPart/database/SandboxTables.h"
#include "Corvane/src/journal/UsnJournalReader.h"
#include "Corvane/src/journal/UsnVolumeJournal.h"
#include "CommonPart/file/FileUtil.h"
#include "platform/journal/JournalStore.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tests/support/LogCapture.h"

using namespace journaltest;

namespace {

constexpr std::uint32_t kDelete = USN_REASON_FILE_DELETE;
constexpr std::uint32_t kOld = USN_REASON_RENAME_OLD_NAME;
constexpr std::uint32_t kNew = USN_REASON_RENAME_NEW_NAME;

// Changes inside Docs, in a subfolder and in another folder. Reading from position 0 must keep
// deletes and renames under Docs by relative path, and drop C:\Other and Docs's own records.
TEST_F(JournalTest, PositionZeroKeepsEveryDeleteAndRenameUnderTheFolder)
{
    mkdir(kDocs + "\\sub");
    write(kDocs + "\\a.txt");
    write(kDocs + "\\sub\\b.txt");
    write(kDocs + "\\it's 100%_\u6587.txt");
    write("C:\\Other\\c.txt");
    // kept.txt is never deleted, yet a record of it is still kept.
    write(kDocs + "\\kept.txt");
    remove(kDocs + "\\a.txt");
    move(kDocs + "\\sub\\b.txt", kDocs + "\\sub\\b2.txt");
    remove(kDocs + "\\it's 100%_\u6587.txt");
    remove("C:\\Other\\c.txt");

    const auto kept = keptRecords();
    EXPECT_EQ(kept.at("a.txt") & kDelete, kDelete);
    EXPECT_EQ(kept.at("sub\\b.txt") & kOld, kOld) << "relative folder \"sub\\\"";
    EXPECT_EQ(kept.at("sub\\b2.txt") & kNew, kNew);
    EXPECT_EQ(kept.at("it's 100%_\u6587.txt") & kDelete, kDelete);
    EXPECT_EQ(kept.count("c.txt"), 0u) << "outside the folder";
    EXPECT_EQ(kept.count("kept.txt"), 1u) << "its close record passes the mask";
    EXPECT_EQ(kept.count("Docs"), 0u) << "the folder's own records go";
}

// A file moved from Docs into the recycle bin is kept under its old name. One created and deleted
// inside the bin is not kept.
TEST_F(JournalTest, RecycleBinKeepsWhatCameFromInside)
{
    write(kDocs + "\\binned.txt");
    write(recycleBin() + "\\born-there.txt");
    move(kDocs + "\\binned.txt", recycleBin() + "\\$R1.txt");
    remove(recycleBin() + "\\born-there.txt");

    const auto kept = keptRecords();
    EXPECT_EQ(kept.count("binned.txt"), 1u);
    EXPECT_EQ(kept.count("born-there.txt"), 0u);
}

// Records come in three groups: before the stamp, after the stamp but before the stored position,
// and after the position. Only the last passes until the position is reset to 0. Then the middle
// group returns, while the first stays out because of the stamp.
TEST_F(JournalTest, StoredPositionAndFirstUseStampBothDrop)
{
    write("C:\\Other\\marker.txt");
    write(kDocs + "\\before-stamp.txt");
    remove(kDocs + "\\before-stamp.txt");
    setFirstUseNow();
    write(kDocs + "\\before-position.txt");
    remove(kDocs + "\\before-position.txt");
    // The stored position is this record's, read again next time. A rename: a new file could
    // take the number of a deleted one.
    move("C:\\Other\\marker.txt", "C:\\Other\\marker2.txt");
    {
        UsnVolumeJournal journal('C');
        journal.setFolder(kDocs);
        // The newest position is found first and then stored for Docs; storeLatestUsn saves what
        // findLastestUsn found.
        journal.findLastestUsn();
        journal.storeLatestUsn();
        EXPECT_GT(getLatestUsn(kDocs), 0);
    }
    write(kDocs + "\\after.txt");
    remove(kDocs + "\\after.txt");

    const auto kept = keptRecords();
    EXPECT_EQ(kept.count("before-stamp.txt"), 0u);
    EXPECT_EQ(kept.count("before-position.txt"), 0u);
    EXPECT_EQ(kept.count("after.txt"), 1u);

    // Position 0 means reading the whole journal again, limited only by the stamp.
    ASSERT_TRUE(setLatestUsn(kDocs, 0));
    ASSERT_EQ(getLatestUsn(kDocs), 0);
    const auto fromZero = keptRecords();
    EXPECT_EQ(fromZero.count("before-stamp.txt"), 0u) << "older than the first use, though after the position";
    EXPECT_EQ(fromZero.count("before-position.txt"), 1u);
}

// An empty stamp, one with letters, a negative one and one too large for 64 bits must each keep
// nothing and log the quoted error.
TEST_F(JournalTest, DoubtfulStampLetsNoRecordPass)
{
    write(kDocs + "\\gone.txt");
    remove(kDocs + "\\gone.txt");
    for (const std::wstring stamp : {L"", L"12ab", L"-5", L"99999999999999999999999"}) {
        setFirstUseText(stamp);
        qmtest::LogCapture log;
        EXPECT_TRUE(keptRecords().empty());
        EXPECT_TRUE(log.contains(spdlog::level::err, "install time stamp is empty"));
    }
}

// Three failures: drive Q has no volume, the folder does not exist, and the stored journal for C
// is corrupt. Each yields no records and its own log line.
TEST_F(JournalTest, UnusableVolumeJournalOrFolderYieldNothing)
{
    write(kDocs + "\\gone.txt");
    remove(kDocs + "\\gone.txt");
    {
        qmtest::LogCapture log;
        EXPECT_TRUE(keptRecords("Q:\\Docs").empty());
        EXPECT_FALSE(log.texts(spdlog::level::err).empty());
        // rfind with position 0 is a prefix test: the first error must begin with this text.
        EXPECT_EQ(log.texts(spdlog::level::err).front().rfind("CreateFile failed, error: ", 0), 0u);
        EXPECT_TRUE(log.contains(spdlog::level::err, "enumDeletedRecords failed, hVol_ is invalid"));
    }
    {
        qmtest::LogCapture log;
        EXPECT_TRUE(keptRecords(kDocs + "\\missing").empty());
        EXPECT_TRUE(log.contains(spdlog::level::info, "没有找到同步根" + kDocs + "\\missing"));
    }
    qmtest::TestMachine::writeFile(standin::JournalStore('C').journalPath(), "corrupt");
    qmtest::LogCapture log;
    EXPECT_TRUE(keptRecords().empty());
    bool queried = false;
    for (const std::string& text : log.texts(spdlog::level::err))
        queried |= text.rfind("DeviceIOControl failed, error: ", 0) == 0;
    EXPECT_TRUE(queried);
}

// Two folders whose parents point at each other. isUnderFolder must end and answer false for a
// chain that never reaches Docs, while a folder counts as under itself.
TEST_F(JournalTest, ParentCycleCountsAsNotUnder)
{
    standin::JournalStore store('C');
    standin::FileTableEntry a;
    a.parentRef = 900002;
    a.name = u"a";
    a.attributes = FILE_ATTRIBUTE_DIRECTORY;
    standin::FileTableEntry b = a;
    b.parentRef = 900001;
    b.name = u"b";
    ASSERT_TRUE(store.putFiles({{900001, a}, {900002, b}}));
    UsnVolumeJournal journal('C');
    std::uint64_t docs = 0;
    // getFileRefNum returns 0 when it found the reference.
    ASSERT_EQ(journal.getFileRefNum(kDocs, docs), 0u);
    EXPECT_FALSE(journal.isUnderFolder(900001, docs));
    EXPECT_TRUE(journal.isUnderFolder(docs, docs));
}

// With an empty root path nothing is stored. With kCache as the root, Docs and the folder reached
// through Elsewhere.lnk both get the journal's newest position.
TEST_F(JournalTest, RefreshStoresThePositionOfEverySyncFolderShortcutsFollowed)
{
    mkdir("C:\\Elsewhere");
    ASSERT_TRUE(createSandboxTables(200, "C:\\Elsewhere"));
    ASSERT_TRUE(createShortcut(kCache + "\\Elsewhere.lnk", "C:\\Elsewhere", ""));
    write(kDocs + "\\a.txt");

    UsnJournalReader::getInstance()->setRootPath("");
    UsnJournalReader::getInstance()->updateAllLatestUsn();
    EXPECT_EQ(getLatestUsn(kDocs), 0) << "nothing before a root path is known";

    UsnJournalReader::getInstance()->setRootPath(kCache);
    UsnJournalReader::getInstance()->updateAllLatestUsn();
    UsnVolumeJournal journal('C');
    journal.findLastestUsn();
    EXPECT_GT(journal.newestUsn(), 0);
    EXPECT_EQ(getLatestUsn(kDocs), journal.newestUsn());
    EXPECT_EQ(getLatestUsn("C:\\Elsewhere"), journal.newestUsn());
}

} // namespace
