// The offline reconciliation of a sync folder changed while the program was not running: new
// items, placeholders moved, renamed or edited, and deletions found in the change journal.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/database/SqlRunner.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tests/corvane_offline/OfflineFixture.h"

using namespace offlinetest;
using namespace itemfiles;

namespace {

const std::string kOld = "2020-01-02 03:04:05";
const std::string kFuture = "2099-01-02 03:04:05";

// The folder's items as a scan walks them: each entry, a folder before its contents.
void walk(const std::string& folder, std::vector<std::string>& paths)
{
    for (auto& entry : DirIterator(folder)) {
        if (entry.name() == "." || entry.name() == "..")
            continue;
        paths.push_back(entry.path());
        if (isDirectory(entry.path()))
            walk(entry.path(), paths);
    }
}

TEST_F(OfflineTest, NewFilesAreUploadedOnceEachInWalkOrder)
{
    makeFolder(kDocs + "\\new");
    for (int i = 0; i < 2000; ++i)
        writePlain(kDocs + "\\new\\f" + std::to_string(i) + ".txt");
    writePlain(kDocs + "\\~$lock.docx");
    makePlaceholder(kDocs, "synced.txt", 41, 0);
    std::vector<std::string> expected;
    walk(kDocs, expected);
    expected.erase(std::remove(expected.begin(), expected.end(), kDocs + "\\~$lock.docx"), expected.end());
    expected.erase(std::remove(expected.begin(), expected.end(), kDocs + "\\synced.txt"), expected.end());

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward(log);
    EXPECT_EQ(sent.uploads.size(), 2001u);
    EXPECT_EQ(sent.uploads, expected);
    EXPECT_EQ(state(kDocs + "\\~$lock.docx")["pin"], CF_PIN_STATE_EXCLUDED) << "marked as not supported";
    EXPECT_EQ(log.texts(spdlog::level::info).front(), "开始离线同步");
    EXPECT_EQ(log.texts(spdlog::level::info).back(), "离线同步完成");
}

TEST_F(OfflineTest, PlaceholderMovedAndRenamedGivesMoveRenameThenUpload)
{
    struct Case {
        const char* what;
        std::string rowMtime; // empty: the file's own time
        bool upload;
    };
    const Case cases[] = {
        {"unchanged content", "", false},
        {"changed content", kOld, true},
    };
    std::int64_t id = 50;
    for (const Case& c : cases) {
        ++id;
        const std::string from = kDocs + "\\a" + std::to_string(id);
        const std::string to = kDocs + "\\b" + std::to_string(id);
        makeFolder(from);
        makeFolder(to);
        makePlaceholder(from, "old.txt", id, 0);
        addRow(id, from.substr(kDocs.size()) + "\\old.txt",
               c.rowMtime.empty() ? getModificationTimeText(from + "\\old.txt") : c.rowMtime);
        journaltest::move(from + "\\old.txt", to + "\\new.txt");
        ASSERT_FALSE(CloudFiles::isInSyncPlaceholder(to + "\\new.txt")) << "a move by another program";

        qmtest::LogCapture log;
        OfflineSyncScanner().run(kCache);
        const Outward sent = outward(log);
        EXPECT_EQ(sent.moves, std::vector<std::string>{to + "\\new.txt <- " + from + "\\old.txt"}) << c.what;
        EXPECT_EQ(sent.renames, std::vector<std::string>{to + "\\new.txt"}) << c.what;
        // The folders a and b are new items; the placeholder is uploaded only when changed.
        const bool uploaded =
            std::find(sent.uploads.begin(), sent.uploads.end(), to + "\\new.txt") != sent.uploads.end();
        EXPECT_EQ(uploaded, c.upload) << c.what;
        // The requests are not answered here: the next case starts without this one's items.
        std::filesystem::remove_all(linuxOf(from));
        std::filesystem::remove_all(linuxOf(to));
    }
}

TEST_F(OfflineTest, PlaceholderMovedBetweenSyncFoldersIsAMove)
{
    // Same relative place in both folders, whose paths have the same length.
    qm::SyncFileHandler::createSandboxPlaceholder(syncfiletest::record("Pics", 200, 1));
    makeFolder(kCache + "\\Pics\\sub");
    makeFolder(kDocs + "\\sub");
    makePlaceholder(kCache + "\\Pics\\sub", "x.txt", 81, 0);
    SandboxObject row;
    row.id = 81;
    row.file_path = "\\sub\\x.txt";
    row.mtime = getModificationTimeText(kCache + "\\Pics\\sub\\x.txt");
    ASSERT_TRUE(insertSandboxObject(sandboxObjectTableName(kCache + "\\Pics"), row));
    journaltest::move(kCache + "\\Pics\\sub\\x.txt", kDocs + "\\sub\\x.txt");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward(log);
    EXPECT_EQ(sent.moves, std::vector<std::string>{kDocs + "\\sub\\x.txt <- " + kCache + "\\Pics\\sub\\x.txt"});
    EXPECT_TRUE(sent.renames.empty());
}

TEST_F(OfflineTest, DeletionsAreSentOnceWhenTheRowIsOlderThanTheRecord)
{
    struct Case {
        std::string name;
        const char* rowMtime; // nullptr: no row
        bool deleted;
    };
    const Case cases[] = {
        {"old.txt", kOld.c_str(), true},
        {"newer.txt", kFuture.c_str(), false},
        {"norow.txt", nullptr, false},
        {"it's 100%_\u6587\".txt", kOld.c_str(), true},
        {"garbled.txt", "yesterday", false},
        {"gone.tmp", kOld.c_str(), false},
    };
    std::int64_t id = 60;
    for (const Case& c : cases) {
        journaltest::write(kDocs + "\\" + c.name);
        if (c.rowMtime)
            addRow(++id, "\\" + c.name, c.rowMtime);
    }
    journaltest::mkdir(kDocs + "\\sub");
    journaltest::write(kDocs + "\\sub\\deep.txt");
    addRow(++id, "\\sub\\deep.txt", kOld);
    // Renamed while offline, still in sync: its old name is no deletion.
    journaltest::write(kDocs + "\\renamed-old.txt");
    addRow(++id, "\\renamed-old.txt", kOld);
    for (const Case& c : cases)
        journaltest::remove(kDocs + "\\" + c.name);
    journaltest::remove(kDocs + "\\sub\\deep.txt");
    journaltest::move(kDocs + "\\renamed-old.txt", kDocs + "\\renamed-new.txt");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward(log);
    ASSERT_EQ(sent.deletes.size(), 1u);
    std::vector<std::string> paths;
    std::string joined = sent.deletes.front();
    for (std::size_t at; (at = joined.find('|')) != std::string::npos; joined.erase(0, at + 1))
        paths.push_back(joined.substr(0, at));
    paths.push_back(joined);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{kDocs + "\\it's 100%_\u6587\".txt", kDocs + "\\old.txt",
                                               kDocs + "\\sub\\deep.txt"}));
    EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    EXPECT_GT(getLatestUsn(kDocs), 0) << "the position moves on after a completed step";

    // Read again from the stored position: nothing new is deleted.
    qmtest::LogCapture again;
    OfflineSyncScanner().run(kCache);
    EXPECT_TRUE(outward(again).deletes.empty());
}

TEST_F(OfflineTest, ShortcutRootIsScannedAtItsTargetAndAFolderWithoutTableIsSkipped)
{
    makeFolder("C:\\Far");
    writePlain("C:\\Far\\far.txt");
    ASSERT_TRUE(createShortcut(kCache + "\\Far.lnk", "C:\\Far", ""));
    journaltest::write("C:\\Far\\gone.txt");
    journaltest::remove("C:\\Far\\gone.txt");

    qmtest::LogCapture log;
    OfflineSyncScanner().run(kCache);
    const Outward sent = outward(log);
    EXPECT_NE(std::find(sent.uploads.begin(), sent.uploads.end(), "C:\\Far\\far.txt"), sent.uploads.end());
    EXPECT_TRUE(log.contains(spdlog::level::err, "syncDeletedFiles: no such db table " + sandboxObjectTableName("")));
    EXPECT_TRUE(sent.deletes.empty());
}

TEST_F(OfflineTest, StopBeforeAnyStepSendsNothingAndKeepsThePosition)
{
    writePlain(kDocs + "\\new.txt");
    journaltest::write(kDocs + "\\old.txt");
    addRow(70, "\\old.txt", kOld);
    journaltest::remove(kDocs + "\\old.txt");
    ASSERT_TRUE(setLatestUsn(kDocs, 1));
    offlineSyncQuit.store(true);

    qmtest::LogCapture log;
    OfflineSyncScanner scanner;
    scanner.run(kCache);
    qm::db::Connection db(openDatabase());
    scanner.syncDeletedFiles(db.get(), kDocs);
    const Outward sent = outward(log);
    EXPECT_TRUE(sent.uploads.empty());
    EXPECT_TRUE(sent.deletes.empty());
    EXPECT_EQ(getLatestUsn(kDocs), 1);
    EXPECT_TRUE(log.contains(spdlog::level::info, "离线同步完成"));
}

} // namespace
