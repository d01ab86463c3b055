// The scans of the local side: unsynced items queued for upload, the top of the sync folder
// tidied, the Explorer commands' selections, and a folder's population switch.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/shellreg/WindowsShellExtensions.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestMachine.h"

namespace {

using itemfiles::linuxOf;
using itemfiles::makeFolder;
using itemfiles::writePlain;
using qmtest::LogCapture;

class LocalScansTest : public syncdisktest::SyncDiskTest {
protected:
    void SetUp() override
    {
        SyncDiskTest::SetUp();
        SyncTaskQueue::clear();
    }
    void TearDown() override
    {
        SyncTaskQueue::clear();
        SyncDiskTest::TearDown();
    }

    // The paths of the queued uploads, sorted.
    static std::vector<std::string> queuedUploads()
    {
        std::vector<std::string> paths;
        for (;;) {
            SyncTask task;
            {
                std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
                if (!SyncTaskQueue::copyHeadWhileLocked(task))
                    break;
            }
            SyncTaskQueue::popFront();
            EXPECT_EQ(task.kind, SyncTaskKind::Upload);
            paths.push_back(task.path);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // A file placeholder whose content is not on the disk, made directly by the wrapper.
    void addDehydrated(const std::string& relative)
    {
        const auto item = cloud->tree().add(user, "/Docs/" + relative, 0, "remote content");
        ASSERT_TRUE(item.has_value());
        std::string path = kDocs + "\\" + relative;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        ASSERT_EQ(CloudFiles::createPlaceholder(getParentPath(path), syncdisktest::recordOf(*item), false), S_OK);
        ASSERT_TRUE(CloudFiles::isDehydrated(path)) << path;
    }

    static void setOutOfSync(const std::string& path)
    {
        const auto handle = CloudFiles::openPlaceholder(path);
        ASSERT_EQ(CfSetInSyncState(handle.get(), CF_IN_SYNC_STATE_NOT_IN_SYNC, CF_SET_IN_SYNC_FLAG_NONE, nullptr), S_OK);
    }

    static void hide(const std::string& path)
    {
        ASSERT_TRUE(SetFileAttributesW(utf8ToWide(path).c_str(), FILE_ATTRIBUTE_HIDDEN));
    }

    // The pin state the platform keeps for the item, placeholder or not.
    static bool excluded(const std::string& path)
    {
        return itemfiles::state(path).value("pin", 0) == CF_PIN_STATE_EXCLUDED;
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(linuxOf(path)); }
};

TEST_F(LocalScansTest, EveryItemThatIsNoInSyncPlaceholderIsQueuedForUpload)
{
    writePlain(kDocs + "\\new.txt");
    makeFolder(kDocs + "\\newdir");
    writePlain(kDocs + "\\newdir\\in.txt");
    writePlain(kDocs + "\\.hidden.txt"); // a dot-name is an ordinary name
    writePlain(kDocs + "\\hidden.txt");
    hide(kDocs + "\\hidden.txt");
    writePlain(kDocs + "\\plain.tmp");  // a temporary file is marked, as a change of it running is
    makeFolder(kDocs + "\\build.tmp");  // so is a temporary folder, which is not entered
    writePlain(kDocs + "\\build.tmp\\gen.o");
    addSynced("synced.txt", 0);
    addSynced("changed.txt", 0);
    setOutOfSync(kDocs + "\\changed.txt");
    addSynced("sdir", 1);
    writePlain(kDocs + "\\sdir\\fresh.txt");
    addDehydrated("~$draft.docx");
    setOutOfSync(kDocs + "\\~$draft.docx");
    LogCapture log;

    qm::SyncFileHandler::scanUnsyncedFiles({{docsId, kDocs}});

    // Hidden and system items are walked like any other: a hidden file made while the engine ran
    // (whose change it left) goes up at the next start.
    const std::vector<std::string> expected{kDocs + "\\.hidden.txt", kDocs + "\\changed.txt",  kDocs + "\\hidden.txt",
                                            kDocs + "\\new.txt",     kDocs + "\\newdir",       kDocs + "\\newdir\\in.txt",
                                            kDocs + "\\sdir\\fresh.txt"};
    EXPECT_EQ(queuedUploads(), expected);
    // Temporary items (a placeholder out of sync or not, a file or a folder) are marked instead.
    EXPECT_TRUE(excluded(kDocs + "\\~$draft.docx"));
    EXPECT_TRUE(excluded(kDocs + "\\plain.tmp"));
    EXPECT_TRUE(excluded(kDocs + "\\build.tmp"));
    EXPECT_FALSE(excluded(kDocs + "\\build.tmp\\gen.o"));
    EXPECT_FALSE(excluded(kDocs + "\\hidden.txt"));
    EXPECT_FALSE(excluded(kDocs + "\\synced.txt"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "检索结束: " + kDocs + "。待同步文件数量：7"));
}

// A link a user put in a sync folder is neither uploaded nor walked into: nothing outside the
// root is queued.
TEST_F(LocalScansTest, LinksAreNotUploadedAndNeverWalkedThrough)
{
    const std::string outside = "C:\\Users\\u\\Private";
    writePlain(outside + "\\secret.txt");
    writePlain(outside + "\\deep\\more.txt");
    writePlain(kDocs + "\\own.txt");
    makeFolder(kDocs + "\\sub");
    std::filesystem::create_directory_symlink(linuxOf(outside), linuxOf(kDocs + "\\private"));
    std::filesystem::create_directory_symlink(linuxOf(outside + "\\deep"), linuxOf(kDocs + "\\sub\\deep"));
    std::filesystem::create_symlink(linuxOf(outside + "\\secret.txt"), linuxOf(kDocs + "\\secret.txt"));
    LogCapture log;

    qm::SyncFileHandler::scanUnsyncedFiles({{docsId, kDocs}});

    EXPECT_EQ(queuedUploads(), (std::vector<std::string>{kDocs + "\\own.txt", kDocs + "\\sub"}));
    for (const std::string& link : {kDocs + "\\private", kDocs + "\\secret.txt", kDocs + "\\sub\\deep"})
        EXPECT_TRUE(log.contains(spdlog::level::warn, "Not synchronised, the item is a link: " + link)) << link;
}

TEST_F(LocalScansTest, AMissingRootIsLoggedAndTheNextRootsAreScanned)
{
    const std::string gone = kCache + "\\Gone";
    const std::string pics = kCache + "\\Pics";
    makeFolder(pics);
    writePlain(pics + "\\p.jpg");
    LogCapture log;

    qm::SyncFileHandler::scanUnsyncedFiles({{1, kDocs}, {2, gone}, {3, pics}});

    const std::vector<std::string> lines{"开始检索所有未同步文件",
                                         "开始检索: " + kDocs,
                                         "检索结束: " + kDocs + "。待同步文件数量：0",
                                         "开始检索: " + gone,
                                         "开始检索: " + pics,
                                         "检索结束: " + pics + "。待同步文件数量：1",
                                         "所有未同步文件检索完成"};
    EXPECT_EQ(log.texts(spdlog::level::info), lines);
    EXPECT_EQ(log.texts(spdlog::level::err), std::vector<std::string>{"path does not exist. " + gone});
    EXPECT_EQ(queuedUploads(), std::vector<std::string>{pics + "\\p.jpg"});
}

TEST_F(LocalScansTest, ShortcutsOfGoneSyncFoldersAreDeleted)
{
    ASSERT_TRUE(WindowsShellExtensions().registerSyncRootManager(L"OmbrixBrevan", L"D:\\Work\\Kept"));
    ASSERT_TRUE(createShortcut(kCache + "\\Kept.lnk", "D:\\Work\\Kept", ""));
    ASSERT_TRUE(createShortcut(kCache + "\\Gone.lnk", "D:\\Work\\Gone", ""));
    ASSERT_TRUE(createShortcut(kCache + "\\Other.LNK", "D:\\Work\\Other", ""));
    writePlain(kCache + "\\notes.txt");
    LogCapture log;

    qm::SyncFileHandler::clearDirtyShortcuts();

    EXPECT_TRUE(exists(kCache + "\\Kept.lnk"));
    EXPECT_FALSE(exists(kCache + "\\Gone.lnk"));
    EXPECT_TRUE(exists(kCache + "\\Other.LNK"));  // the extension compares case-sensitively
    EXPECT_TRUE(exists(kCache + "\\notes.txt"));
    EXPECT_TRUE(exists(kDocs));
    const std::vector<std::string> lines{"Clear dirty shortcut.", "Current SyncRoot count: 1", "删除无效快捷方式：Gone"};
    EXPECT_EQ(log.texts(spdlog::level::info), lines);
}

TEST_F(LocalScansTest, StrayItemsAtTheTopAreMarkedAndSyncFoldersAndShortcutsLeft)
{
    writePlain(kCache + "\\loose.txt");
    makeFolder(kCache + "\\LooseDir");
    writePlain(kCache + "\\secret.txt");
    hide(kCache + "\\secret.txt");
    ASSERT_TRUE(createShortcut(kCache + "\\Kept.lnk", "D:\\Work\\Kept", ""));

    qm::SyncFileHandler::markUnsupportedItems();

    EXPECT_TRUE(excluded(kCache + "\\loose.txt"));
    EXPECT_TRUE(excluded(kCache + "\\LooseDir"));
    EXPECT_FALSE(excluded(kCache + "\\secret.txt"));
    EXPECT_FALSE(excluded(kCache + "\\Kept.lnk"));
    EXPECT_FALSE(excluded(kDocs));
}

TEST_F(LocalScansTest, CollectorsSelectInSyncPlaceholderFilesByTheirContent)
{
    addSynced("full.txt", 0);
    addSynced("sub", 1);
    addDehydrated("empty.txt");
    addDehydrated("sub/empty2.txt");
    addDehydrated("secret.txt");
    hide(kDocs + "\\secret.txt");
    addDehydrated("partial.tmp");
    writePlain(kDocs + "\\plain.txt");
    const auto top = cloud->tree().add(user, "/top.txt", 0, "top");
    ASSERT_EQ(CloudFiles::createPlaceholder(kCache, syncdisktest::recordOf(*top), false), S_OK);

    struct Case {
        void (*collect)(QDir, QStringList&);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {qm::SyncFileHandler::collectHydratable, {kDocs + "\\empty.txt", kDocs + "\\sub\\empty2.txt"}},
        {qm::SyncFileHandler::collectDehydratable, {kDocs + "\\full.txt"}},
    };
    for (const Case& c : cases) {
        QStringList paths;
        c.collect(QDir(QString::fromStdString(kCache)), paths);
        std::vector<std::string> found;
        for (const QString& path : paths)
            found.push_back(path.toStdString());
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, c.expected);
    }
}

TEST_F(LocalScansTest, PopulationIsSwitchedOnThePlaceholderAndInItsRow)
{
    addSynced("sub", 1);
    const std::string sub = kDocs + "\\sub";
    for (const bool onDemand : {true, false}) {
        EXPECT_TRUE(qm::SyncFileHandler::setPopulation(sub, onDemand));
        EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(sub).unpopulated, onDemand ? 1 : 0);
        EXPECT_EQ(itemfiles::state(sub).value("populated", onDemand), !onDemand) << itemfiles::state(sub).dump();
    }
    makeFolder(kDocs + "\\plain");
    EXPECT_FALSE(qm::SyncFileHandler::setPopulation(kDocs + "\\plain", true));
}

// A file the user wrote early in a start, before the directory monitor ran: the start's listing
// leaves it out of sync and the scan after the listing queues its upload.
TEST_F(LocalScansTest, TheStartsListingLeavesAChangedFileOutOfSyncForTheScanAfterIt)
{
    struct Case {
        const char* name;
        const char* written;  // what the user wrote before the listing reached it; null: nothing
        bool placeholder;     // the file was an in-sync placeholder before
        bool inSyncAfter;
        // Another item of the service has the user's file's name: the path takes the service's
        // file, the user's bytes are kept beside it as a conflict copy that goes up.
        bool keptAside = false;
    };
    const Case cases[] = {
        {"untouched.txt", nullptr, true, true},
        {"edited.txt", "the user's edit, longer than the server's", true, false},
        {"same size.txt", "CONTENT OF SAME SIZE.TXT", true, false},
        {"own file.txt", "a file of the user's with the server's name", false, true, true},
    };
    std::vector<std::string> changed;
    for (const Case& c : cases) {
        const std::string path = kDocs + "\\" + c.name;
        if (c.placeholder)
            addSynced(c.name, 0);
        else
            ASSERT_TRUE(cloud->tree().add(user, "/Docs/" + std::string(c.name), 0, "the server's"));
        if (c.written != nullptr)
            writePlain(path, c.written);
        if (!c.inSyncAfter)
            changed.push_back(path);
    }

    qm::SyncFileHandler::fetchPlaceholders({{docsId, kDocs}}, false);
    qm::SyncFileHandler::scanUnsyncedFiles({{docsId, kDocs}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kDocs + "\\" + c.name;
        EXPECT_EQ(CloudFiles::isInSyncPlaceholder(path), c.inSyncAfter);
        std::string holder = path;
        if (c.keptAside) {
            const std::string stem = std::string(c.name).substr(0, std::string(c.name).rfind('.'));
            for (const auto& entry : std::filesystem::directory_iterator(linuxOf(kDocs)))
                if (entry.path().filename().string().rfind(stem + " (冲突副本 ", 0) == 0)
                    holder = kDocs + "\\" + entry.path().filename().string();
            EXPECT_NE(holder, path) << "a conflict copy beside it";
            // Queued when it is set aside, and again by the scan after the listing.
            changed.insert(changed.end(), 2, holder);
        }
        if (c.written != nullptr) {
            EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(holder)), c.written);
        }
    }
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(queuedUploads(), changed) << "each change goes to the upload queue";
}

} // namespace

namespace {

// The start's pass tells the scan after it which placeholders it made; the scan still reads
// each one the user wrote, replaced or added to since, whatever the monitor saw of it.
TEST_F(LocalScansTest, WhatTheUserChangedInTheStartsNewPlaceholdersIsStillQueued)
{
    for (const char* name : {"untouched.txt", "rewritten.txt", "replaced.txt"})
        ASSERT_TRUE(cloud->tree().add(user, "/Docs/" + std::string(name), 0, "the server's bytes"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/kept folder", 1, ""));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/replaced folder", 1, ""));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/kept folder/inside.txt", 0, "inside"));

    qm::MadeItems made;
    qm::SyncFileHandler::fetchPlaceholders({{docsId, kDocs}}, true, true, &made);
    ASSERT_TRUE(CloudFiles::isInSyncPlaceholder(kDocs + "\\kept folder\\inside.txt"));
    ASSERT_TRUE(made.holds(kDocs + "\\rewritten.txt"));

    writePlain(kDocs + "\\rewritten.txt", "the user's longer bytes");
    std::filesystem::remove(linuxOf(kDocs + "\\replaced.txt"));
    writePlain(kDocs + "\\replaced.txt", "the server's bytes");
    std::filesystem::remove_all(linuxOf(kDocs + "\\replaced folder"));
    makeFolder(kDocs + "\\replaced folder");
    writePlain(kDocs + "\\kept folder\\added.txt", "the user's new file");

    qm::SyncFileHandler::scanUnsyncedFiles({{docsId, kDocs}}, &made);
    EXPECT_EQ(queuedUploads(), (std::vector<std::string>{kDocs + "\\kept folder\\added.txt",
                                                         kDocs + "\\replaced folder", kDocs + "\\replaced.txt",
                                                         kDocs + "\\rewritten.txt"}));
}

// When the monitor watched the roots before the pass, the scan leaves a folder the pass made and
// that stands as made to it: the user's new file there is reported by the monitor, not queued
// twice. A folder the user replaced is still walked.
TEST_F(LocalScansTest, UnderTheMonitorsWatchTheStartsNewFoldersAreLeftToIt)
{
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/kept folder", 1, ""));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/kept folder/inside.txt", 0, "inside"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/replaced folder", 1, ""));
    const std::map<std::int64_t, std::string> roots{{docsId, kDocs}};
    std::mutex mutex;
    std::set<std::string> reported;
    DirectoryMonitor::getInstance()->setEventSink([&](const FileChangeEvent& event) {
        std::lock_guard<std::mutex> lock(mutex);
        if (event.action == FILE_ACTION_ADDED)
            reported.insert(event.path);
    });
    EXPECT_FALSE(qm::monitorWatches(roots));
    MonitorThread::getInstance()->start(false);
    struct StopMonitor {
        ~StopMonitor()
        {
            MonitorThread::getInstance()->stop();
            DirectoryMonitor::destroyInstance();
        }
    } stopMonitor;
    qm::watchBeforePass(kDocs);
    ASSERT_TRUE(qm::monitorWatches(roots));

    qm::MadeItems made;
    made.setWatched(true);
    qm::SyncFileHandler::fetchPlaceholders(roots, true, true, &made);
    ASSERT_TRUE(made.holds(kDocs + "\\kept folder"));
    const std::string added = kDocs + "\\kept folder\\added.txt";
    writePlain(added, "the user's new file");
    std::filesystem::remove_all(linuxOf(kDocs + "\\replaced folder"));
    makeFolder(kDocs + "\\replaced folder");
    writePlain(kDocs + "\\replaced folder\\in.txt", "the user's file in a folder of its own");

    qm::SyncFileHandler::scanUnsyncedFiles(roots, &made);
    EXPECT_EQ(queuedUploads(),
              (std::vector<std::string>{kDocs + "\\replaced folder", kDocs + "\\replaced folder\\in.txt"}));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(mutex);
        seen = reported.count(added) != 0;
    }
    EXPECT_TRUE(seen);
}

} // namespace
