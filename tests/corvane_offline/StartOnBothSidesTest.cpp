// A start after both sides changed the same items while the program was stopped: the user's
// changes found on the disk and in the change journal meet what the service's listing holds, and
// neither side's version is lost. The start runs as the offline sync thread runs it (the
// reconciliation around the start's listing), against the local cloud; the uploads it queues are
// then sent as the task thread sends them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommonPart/database/DatabaseOpen.h"
#include "CommonPart/database/SandboxTables.h"
#include "CommonPart/file/DirIterator.h"
#include "CommonPart/file/FileUtil.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/offline/OfflineSyncScanner.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_jobs/QueuedTasks.h"
#include "tests/corvane_journal/JournalFixture.h"
#include "tests/corvane_offline/OfflineFixture.h"

using namespace offlinetest;
using namespace itemfiles;

namespace {

class StartTest : public OfflineTest {
protected:
    // One start: the reconciliation with the start's listing inside; `afterListing` runs right
    // after the listing, before anything waiting for it (a stop there stands for a kill).
    void start(const std::function<void()>& afterListing = {})
    {
        const std::map<std::int64_t, std::string> roots{{docsId, kDocs}};
        OfflineSyncScanner().run(kCache, [&](const qm::HeldDeletions& held, const std::function<void()>& after) {
            qm::SyncFileHandler::passAtStart(roots, false, &held, [&] {
                if (afterListing)
                    afterListing();
                if (!offlineSyncQuit.load())
                    after();
            });
        });
        offlineSyncQuit.store(false);
        for (SyncTask& task : queuedtasks::drainQueue()) {
            int code = 0;
            if (task.kind == SyncTaskKind::Upload)
                qm::sendUpload(&code, task);
        }
    }

    std::optional<std::string> serviceContent(const std::string& serverPath) const
    {
        const auto item = cloudItem(serverPath);
        return item ? cloud->tree().content(user, item->id) : std::nullopt;
    }

    std::int64_t serviceId(const std::string& serverPath) const
    {
        const auto item = cloudItem(serverPath);
        return item ? item->id : 0;
    }

    // The local conflict copies of the file name in Docs ("a (冲突副本 ...).txt").
    std::vector<std::string> conflictCopies(const std::string& stem) const
    {
        std::vector<std::string> names;
        for (auto& entry : DirIterator(kDocs))
            if (entry.name().rfind(stem + " (冲突副本 ", 0) == 0)
                names.push_back(entry.name());
        return names;
    }

    std::vector<std::string> deletedPaths()
    {
        std::vector<std::string> all;
        for (const std::vector<std::string>& request : outward().deleted)
            all.insert(all.end(), request.begin(), request.end());
        return all;
    }
};

std::string localOf(const std::string& relative)
{
    std::string path = journaltest::kDocs + "\\" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The rows as a run long ago left them: a deletion recorded now is newer than each of them.
void ageRows()
{
    qm::db::Connection db(openDatabase());
    ASSERT_TRUE(execWithRetry(db.get(), "UPDATE " + sandboxObjectTableName(journaltest::kDocs) +
                                            " SET mtime = '2020-01-02 03:04:05';"));
}

std::string readLocal(const std::string& path)
{
    std::ifstream in(linuxOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The user deletes while the program is stopped; the service changes what was deleted or adds
// to a deleted folder meanwhile. What the service changed or added stays there and comes back;
// only what it still holds as the rows name it is deleted. A stop right after the listing (a
// kill before the deletes went out) sends nothing and re-creates nothing: the next start does it.
TEST_F(StartTest, ADeletionWhileStoppedKeepsWhatTheServiceChangedOrAddedMeanwhile)
{
    struct Case {
        std::string folder;           // a synced folder deleted with its files ("" for a file alone)
        std::string file;             // the synced file deleted (inside the folder when there is one)
        std::string serviceChange;    // "add", "change" or "" (nothing)
        bool stopAfterListing;
    };
    const Case cases[] = {
        {"folder_2", "folder_2/a.txt", "add", false},
        {"", "changed.txt", "change", false},
        {"folder_3", "folder_3/b.txt", "change", false},
        {"", "unchanged.txt", "", false},
        {"folder_4", "folder_4/c.txt", "", false},
        {"folder_5", "folder_5/d.txt", "add", true},
        {"", "stopped.txt", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.folder.empty())
            addSynced(c.folder, 1);
        addSynced(c.file, 0);
        const std::string localBack = localOf(c.file);
        const std::string top = c.folder.empty() ? c.file : c.folder;
        const std::string topLocal = localOf(top);
        const std::string added = "/Docs/" + top + "/from-other-device.txt";
        outward();
        ageRows();

        journaltest::remove(localBack);
        if (!c.folder.empty())
            journaltest::remove(topLocal);
        if (c.serviceChange == "add") {
            ASSERT_TRUE(cloud->tree().add(user, added, 0, "the other device's file\n"));
        }
        if (c.serviceChange == "change") {
            ASSERT_TRUE(cloud->tree().change(user, "/Docs/" + c.file, "the other device's version\n"));
        }

        if (c.stopAfterListing) {
            start([] { offlineSyncQuit.store(true); });
            EXPECT_TRUE(deletedPaths().empty()) << "nothing deleted before a stop";
            EXPECT_FALSE(pathExists(topLocal)) << "the listing does not make the deleted item again";
            EXPECT_TRUE(cloudItem("/Docs/" + c.file).has_value());
        }
        start();
        const std::vector<std::string> deleted = deletedPaths();
        const bool unchanged = c.serviceChange.empty();
        if (unchanged) {
            EXPECT_EQ(deleted, std::vector<std::string>{"/Docs/" + top});
            EXPECT_FALSE(cloudItem("/Docs/" + top).has_value());
            EXPECT_FALSE(pathExists(topLocal));
            continue;
        }
        EXPECT_EQ(std::count(deleted.begin(), deleted.end(), "/Docs/" + top), 0) << "the top item is not deleted";
        if (c.serviceChange == "add") {
            EXPECT_EQ(serviceContent(added), std::optional<std::string>("the other device's file\n"));
            EXPECT_EQ(deleted, std::vector<std::string>{"/Docs/" + c.file}) << "the unchanged file still goes";
            EXPECT_FALSE(cloudItem("/Docs/" + c.file).has_value());
            const std::string addedLocal = topLocal + "\\from-other-device.txt";
            EXPECT_NE(qm::SyncFileHandler::getPlaceholderFileId(addedLocal), 0) << "comes back as a placeholder";
            EXPECT_FALSE(pathExists(localBack));
        } else {
            EXPECT_EQ(serviceContent("/Docs/" + c.file),
                      std::optional<std::string>("the other device's version\n"));
            EXPECT_TRUE(deleted.empty());
            EXPECT_NE(qm::SyncFileHandler::getPlaceholderFileId(localBack), 0) << "comes back as a placeholder";
        }
        // Read again: nothing more is sent for the deletion, nothing comes back twice.
        start();
        EXPECT_TRUE(deletedPaths().empty());
    }
}

// Both sides made a file of one name while the program was stopped, or the user edited a file
// the service deleted and made anew under its name: the service's file keeps the name, the
// user's bytes become a conflict copy beside it and go up as a new item. The same bytes on both
// sides are no conflict.
TEST_F(StartTest, TheUsersFileMeetingAnotherServiceItemOfItsNameBecomesAConflictCopy)
{
    struct Case {
        std::string name;
        bool synced;             // a synced file the user edits and the service deletes and makes anew
        std::string users;
        std::string services;
    };
    const Case cases[] = {
        {"new.txt", false, "the user's new file\n", "the other device's new file\n"},
        {"same.txt", false, "the same bytes\n", "the same bytes\n"},
        {"remade.txt", true, "the user's edit, longer than before\n", "the service's file made anew\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string local = kDocs + "\\" + c.name;
        std::int64_t oldId = 0;
        if (c.synced)
            oldId = addSynced(c.name, 0).id;
        journaltest::write(local, c.users);
        if (c.synced) {
            ASSERT_TRUE(cloud->tree().remove(user, "/Docs/" + c.name));
        }
        const auto made = cloud->tree().add(user, "/Docs/" + c.name, 0, c.services);
        ASSERT_TRUE(made && made->id != oldId);

        start();
        const std::string stem = c.name.substr(0, c.name.rfind('.'));
        EXPECT_EQ(serviceContent("/Docs/" + c.name), std::optional<std::string>(c.services));
        EXPECT_EQ(serviceId("/Docs/" + c.name), made->id) << "the service's file keeps its name and id";
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(local), made->id);
        const std::vector<std::string> copies = conflictCopies(stem);
        if (c.users == c.services) {
            EXPECT_TRUE(copies.empty());
            EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(local));
            continue;
        }
        EXPECT_EQ(copies.size(), 1u);
        if (copies.size() != 1)
            continue;
        EXPECT_EQ(readLocal(kDocs + "\\" + copies[0]), c.users);
        EXPECT_EQ(serviceContent("/Docs/" + copies[0]), std::optional<std::string>(c.users))
            << "the user's version went up as a new item";
    }
    EXPECT_TRUE(deletedPaths().empty());
}

// A folder renamed while stopped with a new file saved into it, and an edit of the same size in
// the same second as the last sync of a file renamed while stopped: the renames reach the
// service first, so the new file goes up into the renamed folder (no second folder of the old
// or new name), and the edit goes up under the new name.
TEST_F(StartTest, RenamesWhileStoppedGoFirstAndAnEditAfterARenameGoesUp)
{
    const auto folder = addSynced("folder_1", 1);
    const auto inside = addSynced("folder_1/x.txt", 0);
    const auto file = addSynced("k.txt", 0);
    journaltest::move(kDocs + "\\folder_1", kDocs + "\\folder_9");
    journaltest::write(kDocs + "\\folder_9\\new.txt", "saved into the renamed folder\n");

    const std::string renamed = kDocs + "\\k2.txt";
    journaltest::move(kDocs + "\\k.txt", renamed);
    const auto written = std::filesystem::last_write_time(linuxOf(renamed));
    const std::string before = readLocal(renamed);
    std::string edited = before;
    edited[0] = edited[0] == 'X' ? 'Y' : 'X';
    {
        std::ofstream out(linuxOf(renamed), std::ios::binary | std::ios::trunc);
        out << edited;
    }
    std::filesystem::last_write_time(linuxOf(renamed), written);

    start();
    const auto movedFolder = cloudItem("/Docs/folder_9");
    ASSERT_TRUE(movedFolder.has_value());
    EXPECT_EQ(movedFolder->id, folder.id) << "renamed, not made anew";
    EXPECT_FALSE(cloudItem("/Docs/folder_1").has_value());
    EXPECT_EQ(serviceContent("/Docs/folder_9/new.txt"), std::optional<std::string>("saved into the renamed folder\n"));
    EXPECT_EQ(serviceId("/Docs/folder_9/x.txt"), inside.id);

    EXPECT_EQ(serviceId("/Docs/k2.txt"), file.id);
    EXPECT_EQ(serviceContent("/Docs/k2.txt"), std::optional<std::string>(edited)) << "the edit went up";
    EXPECT_FALSE(cloudItem("/Docs/k.txt").has_value());
    EXPECT_TRUE(deletedPaths().empty());
}

} // namespace
