// The fetch of the cloud's folders into placeholders: paging against the folder's total,
// breadth-first descent, names from the server, and cancellation.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/MadeItems.h"
#include "Corvane/src/syncfile/PlaceholderPage.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/TreeGenerator.h"

namespace {

using qm::localcloud::kFileListPath;
using qmtest::LogCapture;

class FetchPlaceholdersTest : public syncdisktest::SyncDiskTest {
protected:
    void TearDown() override
    {
        cancelFetchPlaceholders.store(false);
        SyncDiskTest::TearDown();
    }

    // A sync folder of that shape, on both sides; its id.
    std::int64_t makeSyncFolder(const qm::localcloud::TreeShape& shape)
    {
        EXPECT_TRUE(qm::localcloud::generateTree(cloud->store(), user, shape).ok);
        const auto folder = cloudItem(shape.root);
        qm::SyncFileHandler::createSandboxPlaceholder(syncdisktest::recordOf(*folder));
        return folder->id;
    }

    // A sync folder "Big" with that many files, on both sides; its id.
    std::int64_t makeBigSyncFolder(std::int64_t files)
    {
        qm::localcloud::TreeShape shape;
        shape.root = "/Big";
        shape.files = files;
        shape.depth = 0;
        shape.maxSize = 16;
        shape.cjkShare = 0;
        shape.blankShare = 0;
        return makeSyncFolder(shape);
    }

    struct Listed {
        std::string path;
        qm::localcloud::CloudItem item;
    };

    // The cloud folder and every item below it with its local path, breadth first in listing
    // order.
    std::vector<Listed> cloudTree(std::int64_t folderId, const std::string& path)
    {
        std::vector<Listed> items{{path, *cloud->tree().byId(user, folderId)}};
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].item.type != 1)
                continue;
            const Listed folder = items[i];
            for (const auto& child : cloud->tree().children(user, folder.item.id, 0, 1000000).items)
                items.push_back({folder.path + "\\" + child.name, child});
        }
        return items;
    }

    // Every item below the cloud folder is a placeholder with its row, of its id and size, and
    // nothing else is there; every folder is marked populated.
    void expectAsListed(std::int64_t folderId, const std::string& path)
    {
        for (const Listed& listed : cloudTree(folderId, path)) {
            SCOPED_TRACE(listed.path);
            EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(listed.path), listed.item.id);
            // A sync folder itself has no row.
            const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(listed.path);
            if (!listed.item.syncFolder) {
                EXPECT_EQ(row.id, listed.item.id);
                EXPECT_EQ(row.size, listed.item.size);
            }
            if (listed.item.type != 1)
                continue;
            if (!listed.item.syncFolder) {
                EXPECT_EQ(row.unpopulated, 0);
            }
            const auto local = std::filesystem::directory_iterator(itemfiles::linuxOf(listed.path));
            EXPECT_EQ(std::distance(begin(local), end(local)),
                      cloud->tree().children(user, listed.item.id, 0, 1).total);
        }
    }

    // The folder ids of the file list requests, in order.
    std::vector<std::int64_t> listedFolders() const
    {
        std::vector<std::int64_t> folders;
        for (const auto& [page, folder] : listRequests())
            folders.push_back(std::stoll(folder));
        return folders;
    }

    // "page" and "fileId" of every file list request, in order.
    std::vector<std::pair<std::string, std::string>> listRequests() const
    {
        std::vector<std::pair<std::string, std::string>> pages;
        for (const auto& record : requestsTo(kFileListPath))
            pages.emplace_back(record.request.queryParam("page"), record.request.queryParam("fileId"));
        return pages;
    }

    std::map<std::int64_t, std::string> docsRoot() const { return {{docsId, kDocs}}; }

    // Fetches the roots; a fetch still asking after 200 list requests (or 30 s) is stopped.
    // False when it had to be stopped.
    bool fetchBounded(const std::map<std::int64_t, std::string>& roots, bool recursive)
    {
        std::atomic<bool> done{false};
        std::thread fetch([&] {
            qm::SyncFileHandler::fetchPlaceholders(roots, recursive);
            done = true;
        });
        const size_t before = requestsTo(kFileListPath).size();
        for (int i = 0; i < 3000 && !done && requestsTo(kFileListPath).size() < before + 200; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool ended = done;
        cancelFetchPlaceholders.store(true);
        fetch.join();
        cancelFetchPlaceholders.store(false);
        return ended;
    }
    static std::int64_t unpopulated(const std::string& path)
    {
        return SyncDataStore::getInstance()->getFileRecord(path).unpopulated;
    }

    static std::string finishLine(std::int64_t total, std::int64_t accumulate, std::int64_t page,
                                  const std::string& path)
    {
        return "Fetch placeholders finish.total=" + std::to_string(total) + ",accumulate=" + std::to_string(accumulate)
            + ",page=" + std::to_string(page) + ",path=" + path;
    }
};

TEST_F(FetchPlaceholdersTest, PagesFollowTheFolderTotal)
{
    const std::int64_t bigId = makeBigSyncFolder(2500);
    const std::string big = kCache + "\\Big";
    struct Case {
        std::int64_t shortPage;  // entries the service sends per page; 0: as asked
        std::vector<std::string> pages;
        std::int64_t accumulate;
    };
    const Case cases[] = {
        {0, {"1", "2", "3"}, 2500},
        // The service sends less than its total: the paging ends at total / 1000 + 2 pages.
        {500, {"1", "2", "3", "4"}, 2000},
    };
    for (const Case& c : cases) {
        cloud->switches().set({c.shortPage, 0, {}, 20});
        const size_t before = requestsTo(kFileListPath).size();
        LogCapture log;

        qm::SyncFileHandler::fetchPlaceholders({{bigId, big}}, false);

        const auto requests = listRequests();
        std::vector<std::string> pages;
        for (size_t i = before; i < requests.size(); ++i) {
            pages.push_back(requests[i].first);
            EXPECT_EQ(requests[i].second, std::to_string(bigId));
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_TRUE(log.contains(spdlog::level::info,
                                 finishLine(2500, c.accumulate, static_cast<std::int64_t>(c.pages.size()), big)));
    }
    const auto last = cloud->tree().children(user, bigId, 2499, 1).items.at(0);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(big + "\\" + last.name), last.id);
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(big + "\\" + last.name).id, last.id);
}

// The commits a run made to brevan.db: the file change counter of its header (bytes 24-27,
// big-endian), which every transaction that writes moves on by one.
std::uint32_t databaseCommits()
{
    std::ifstream file(itemfiles::linuxOf("C:\\ProgramData\\OmbrixBrevan\\DataBase\\brevan.db"), std::ios::binary);
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return (std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) | (std::uint32_t{header[26]} << 8)
        | header[27];
}

// A page's rows are one commit, and the listed folder's populated mark goes into the commit of
// its last page: a small folder costs one.
TEST_F(FetchPlaceholdersTest, EachPageIsOneCommitAndTheLastCarriesThePopulatedMark)
{
    const auto few = addSynced("few", 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(cloud->tree().addChild(user, few.id, "f" + std::to_string(i), 0, "x"));
    const auto none = addSynced("none", 1);
    const std::int64_t bigId = makeBigSyncFolder(2500);
    struct Case {
        std::int64_t id;
        std::string path;
        std::uint32_t commits;
        bool hasRow; // a sync folder itself has no row to mark
    };
    const Case cases[] = {
        {few.id, kDocs + "\\few", 1, true}, {none.id, kDocs + "\\none", 1, true}, {bigId, kCache + "\\Big", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.hasRow) {
            ASSERT_EQ(unpopulated(c.path), 1);
        }
        const std::uint32_t before = databaseCommits();
        qm::SyncFileHandler::fetchPlaceholders({{c.id, c.path}}, false);
        EXPECT_EQ(databaseCommits() - before, c.commits);
        if (c.hasRow) {
            EXPECT_EQ(unpopulated(c.path), 0);
        }
    }
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(kDocs + "\\few\\f2").id, cloudItem("/Docs/few/f2")->id);
}

TEST_F(FetchPlaceholdersTest, AnEmptyFolderTakesOnePage)
{
    const auto empty = addSynced("empty", 1);
    ASSERT_EQ(unpopulated(kDocs + "\\empty"), 1);
    LogCapture log;
    qm::SyncFileHandler::fetchPlaceholders({{empty.id, kDocs + "\\empty"}}, true);
    EXPECT_EQ(listRequests().size(), 1u);
    EXPECT_TRUE(log.contains(spdlog::level::info, finishLine(0, 0, 1, kDocs + "\\empty")));
    EXPECT_EQ(unpopulated(kDocs + "\\empty"), 0);
}

TEST_F(FetchPlaceholdersTest, RecursiveFetchGoesLevelByLevel)
{
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(cloud->tree().setSyncFolder(user, pics->id, true));
    qm::SyncFileHandler::createSandboxPlaceholder(syncdisktest::recordOf(*pics));
    const auto d1 = cloud->tree().add(user, "/Docs/d1", 1);
    const auto dd1 = cloud->tree().add(user, "/Docs/d1/dd1", 1);
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/d1/dd1/deep.txt", 0, "deep"));
    const auto p1 = cloud->tree().add(user, "/Pics/p1", 1);

    qm::SyncFileHandler::fetchPlaceholders({{pics->id, kCache + "\\Pics"}, {docsId, kDocs}}, true);

    std::vector<std::string> folders;
    for (const auto& [page, folder] : listRequests())
        folders.push_back(folder);
    const std::vector<std::string> expected{std::to_string(docsId), std::to_string(pics->id), std::to_string(d1->id),
                                            std::to_string(p1->id), std::to_string(dd1->id)};
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\d1\\dd1\\deep.txt"),
              cloudItem("/Docs/d1/dd1/deep.txt")->id);
    EXPECT_EQ(unpopulated(kDocs + "\\d1\\dd1"), 0);
}

TEST_F(FetchPlaceholdersTest, ServerNamesThatAreNoOneComponentAreSkipped)
{
    answerWith(kFileListPath, R"({"code":0,"data":{"total":5,"infoList":[
        {"filename":"a/b","fileId":11,"type":0},
        {"filename":"..","fileId":12,"type":1},
        {"filename":"c:d","fileId":13,"type":0},
        {"filename":"..\\..\\x","fileId":14,"type":0},
        {"filename":"ok.txt","fileId":15,"type":0,"size":3}]}})");
    LogCapture log;

    qm::SyncFileHandler::fetchPlaceholders(docsRoot(), true);

    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\ok.txt"), 15);
    for (const char* name : {"a/b", "..", "c:d", "..\\..\\x"})
        EXPECT_TRUE(log.contains(spdlog::level::err,
                                 std::string("Sync item refused, the name is not one path component. name=") + name));
    EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(kCache + "\\x")));
    EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(kDocs + "\\a")));
    // The ".." folder was not descended into: one request only.
    EXPECT_EQ(listRequests().size(), 1u);
}

TEST_F(FetchPlaceholdersTest, ACancelledFetchStopsAtOncePastThePageInFlight)
{
    const auto cut = addSynced("cut", 1);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(cloud->tree().addChild(user, cut.id, "f" + std::to_string(i), 0, "x"));
    const auto pics = cloud->tree().add(user, "/Pics", 1);
    ASSERT_TRUE(cloud->tree().setSyncFolder(user, pics->id, true));
    // The first page takes about a second to arrive.
    qm::localcloud::Fault slow;
    slow.kind = qm::localcloud::Fault::Kind::Slow;
    slow.bytesPerSecond = 6000;
    cloud->setFault("", kFileListPath, slow);
    const std::string cutPath = kDocs + "\\cut";

    std::thread fetch([&] { qm::SyncFileHandler::fetchPlaceholders({{cut.id, cutPath}, {pics->id, kCache + "\\Pics"}}, true); });
    ASSERT_TRUE(cloud->waitForRequests(kFileListPath, 1, std::chrono::seconds(10)));
    cancelFetchPlaceholders.store(true);
    // A fetch that starts now does not erase the stop of the one under way.
    qm::SyncFileHandler::fetchPlaceholders({{pics->id, kCache + "\\Pics"}}, false);
    fetch.join();

    EXPECT_EQ(listRequests().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(cutPath + "\\f0")));
    EXPECT_EQ(unpopulated(cutPath), 1);
}

TEST_F(FetchPlaceholdersTest, AFolderWithAFailedLaterPageIsNotMarkedFilled)
{
    const auto big = addSynced("big", 1);
    ASSERT_TRUE(cloud->store().exec("BEGIN IMMEDIATE", {}));
    for (int i = 0; i < 1001; ++i)
        ASSERT_TRUE(cloud->tree().addChild(user, big.id, "f" + std::to_string(i), 0, "x"));
    ASSERT_TRUE(cloud->store().exec("COMMIT", {}));
    const std::string bigPath = kDocs + "\\big";
    LogCapture log;

    std::thread fetch([&] { qm::SyncFileHandler::fetchPlaceholders({{big.id, bigPath}}, false); });
    // Once the first page is being handled, every later page fails.
    bool handling = false;
    for (int i = 0; i < 2000 && !handling; ++i) {
        handling = std::filesystem::exists(itemfiles::linuxOf(bigPath + "\\f0"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    qm::localcloud::Fault failed;
    failed.status = 500;
    cloud->setFault("", kFileListPath, failed);
    fetch.join();

    ASSERT_TRUE(handling);
    std::vector<std::string> pages;
    for (const auto& [page, folder] : listRequests())
        pages.push_back(page);
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Fetch placeholders incomplete, a page failed.total=1001,accumulate=1000,page=3,path=" + bigPath));
    EXPECT_EQ(unpopulated(bigPath), 1);
}

// A name beyond the platform's limit is refused with one line; the rest of the page is made.
TEST_F(FetchPlaceholdersTest, AnOverlongServerNameIsRefused)
{
    answerWith(kFileListPath, R"({"code":0,"data":{"total":2,"infoList":[{"filename":")" + std::string(100000, 'N') +
                                  R"(","fileId":11,"type":1},{"filename":"ok.txt","fileId":15,"type":0,"size":3}]}})");
    LogCapture log;
    EXPECT_TRUE(fetchBounded(docsRoot(), true));
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\ok.txt"), 15);
    EXPECT_EQ(listRequests().size(), 1u);
    const std::vector<std::string> errors = log.texts(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().rfind("Sync item refused: refused a path longer than the platform allows.", 0), 0u);
}

// A total that the pages do not bear out ends the folder's listing: an empty page, or one with
// no name not seen before.
TEST_F(FetchPlaceholdersTest, PagesThatDoNotBearOutTheTotalEndTheListing)
{
    struct Case {
        const char* name;
        std::string body;
        size_t requests;
    };
    const Case cases[] = {
        {"empty pages", R"({"code":0,"data":{"total":9223372036854775807,"infoList":[]}})", 1},
        {"the same entry on every page",
         R"({"code":0,"data":{"total":9223372036854775807,"infoList":[{"filename":"same.txt","fileId":21,"type":0}]}})", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(kFileListPath, c.body);
        const size_t before = listRequests().size();
        LogCapture log;
        EXPECT_TRUE(fetchBounded(docsRoot(), false));
        EXPECT_EQ(listRequests().size() - before, c.requests);
        EXPECT_EQ(log.texts(spdlog::level::warn).size(), 1u);
    }
}

// A folder listed inside itself (or inside one of the folders above it) is refused.
TEST_F(FetchPlaceholdersTest, AFolderListedInsideItselfIsRefused)
{
    struct Case {
        std::int64_t id;
        size_t requests;
        bool made;
        std::string refused;
    };
    const Case cases[] = {{77, 2, true, kDocs + "\\loop\\loop"}, {docsId, 1, false, kDocs + "\\loop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        std::filesystem::remove_all(itemfiles::linuxOf(kDocs + "\\loop"));
        answerWith(kFileListPath, R"({"code":0,"data":{"total":1,"infoList":[{"filename":"loop","fileId":)" +
                                      std::to_string(c.id) + R"(,"type":1}]}})");
        const size_t before = listRequests().size();
        LogCapture log;
        EXPECT_TRUE(fetchBounded(docsRoot(), true));
        EXPECT_EQ(listRequests().size() - before, c.requests);
        EXPECT_EQ(std::filesystem::exists(itemfiles::linuxOf(kDocs + "\\loop")), c.made);
        EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(kDocs + "\\loop\\loop")));
        EXPECT_TRUE(log.contains(spdlog::level::err, "Sync item refused, the folder is listed inside itself. id=" +
                                                         std::to_string(c.id) + ",path=" + c.refused));
    }
}

// A tree of many small folders, each listed in one page while the folder before it is written:
// every folder asked for once, level by level in listing order, and each page made in its own
// folder.
TEST_F(FetchPlaceholdersTest, ManySmallNestedFoldersEndAsListed)
{
    qm::localcloud::TreeShape shape;
    shape.root = "/Tree";
    shape.files = 60;
    shape.depth = 2;
    shape.width = 5;
    shape.maxSize = 64;
    const std::int64_t treeId = makeSyncFolder(shape);
    const std::string tree = kCache + "\\Tree";

    qm::SyncFileHandler::fetchPlaceholders({{treeId, tree}}, true);

    std::vector<std::int64_t> folders;
    for (const Listed& listed : cloudTree(treeId, tree))
        if (listed.item.type == 1)
            folders.push_back(listed.item.id);
    ASSERT_EQ(folders.size(), 31u);
    EXPECT_EQ(listedFolders(), folders);
    expectAsListed(treeId, tree);
}

// A folder whose listing fails (here: gone from the service after its parent named it) is
// skipped alone, unmarked; the folders before and after it, and those below them, are made.
TEST_F(FetchPlaceholdersTest, AFolderWhoseListingFailsIsSkippedAlone)
{
    std::map<std::string, std::int64_t> ids;
    for (const char* name : {"a", "b", "c", "c/sub"}) {
        ids[name] = cloud->tree().add(user, std::string("/Docs/") + name, 1)->id;
        for (const char* file : {"1.txt", "2.txt"})
            ASSERT_TRUE(cloud->tree().addChild(user, ids[name], file, 0, name));
    }
    LogCapture log;
    // The listing of Docs is held until "b" is gone on the service.
    qm::localcloud::Fault hold;
    hold.kind = qm::localcloud::Fault::Kind::Hold;
    cloud->setFault("", kFileListPath, hold);
    std::thread fetch([&] { qm::SyncFileHandler::fetchPlaceholders(docsRoot(), true); });
    const bool held = cloud->waitForRequests(kFileListPath, 1, std::chrono::seconds(10));
    ASSERT_TRUE(cloud->tree().remove(user, "/Docs/b"));
    cloud->clearFaults();
    fetch.join();

    ASSERT_TRUE(held);
    EXPECT_EQ(listedFolders(), (std::vector<std::int64_t>{docsId, ids["a"], ids["b"], ids["c"], ids["c/sub"]}));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Request file list failed:folder not found"));
    expectAsListed(ids["a"], kDocs + "\\a");
    expectAsListed(ids["c"], kDocs + "\\c");
    const std::string b = kDocs + "\\b";
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(b), ids["b"]);
    EXPECT_TRUE(std::filesystem::is_empty(itemfiles::linuxOf(b)));
    EXPECT_EQ(unpopulated(b), 1);
}

size_t processThreads()
{
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// A cancel while the next folder's first page is on its way: the fetch ends once that reply is
// in, asks for nothing more, makes nothing of the page and leaves no thread behind.
TEST_F(FetchPlaceholdersTest, ACancelDuringAPrefetchEndsTheFetchAndItsThread)
{
    std::map<std::string, std::int64_t> ids;
    for (const char* name : {"a", "b", "c"})
        ids[name] = cloud->tree().add(user, std::string("/Docs/") + name, 1)->id;
    // The pages of Docs and "a" take about half a second to arrive, the one of "b" about two.
    ASSERT_TRUE(cloud->tree().addChild(user, ids["a"], "f.txt", 0, "a"));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(cloud->tree().addChild(user, ids["b"], "f" + std::to_string(i), 0, "b"));
    qm::localcloud::Fault slow;
    slow.kind = qm::localcloud::Fault::Kind::Slow;
    slow.bytesPerSecond = 1000;
    cloud->setFault("", kFileListPath, slow);
    const size_t threads = processThreads();
    std::atomic<bool> done{false};

    std::thread fetch([&] {
        qm::SyncFileHandler::fetchPlaceholders(docsRoot(), true);
        done = true;
    });
    // Docs and "a" are asked for by the fetch itself, "b" while "a" is written.
    const bool prefetching = cloud->waitForRequests(kFileListPath, 3, std::chrono::seconds(20));
    cancelFetchPlaceholders.store(true);
    for (int i = 0; i < 1000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = done;
    fetch.join();
    for (int i = 0; i < 500 && processThreads() > threads; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    ASSERT_TRUE(prefetching);
    EXPECT_TRUE(ended);
    EXPECT_EQ(processThreads(), threads);
    EXPECT_EQ(listedFolders(), (std::vector<std::int64_t>{docsId, ids["a"], ids["b"]}));
    EXPECT_TRUE(std::filesystem::is_empty(itemfiles::linuxOf(kDocs + "\\b")));
    EXPECT_EQ(unpopulated(kDocs + "\\b"), 1);
}

} // namespace

// Items the service renamed or moved while the engine did not hear of it: a listing finds each
// missing at its listed place and its id held by a row at the old one (the page reads the rows
// of all its ids at once); each item moves to its listed place with its row, and the entry
// beside them stays as it was. An item whose rename by the user is on its way (the listing read
// between that change's requests) stays where the user put it.
TEST_F(FetchPlaceholdersTest, ItemsTheServiceMovedUnheardFollowTheirListedPlacesWithTheirRows)
{
    std::map<std::string, std::int64_t> ids;
    ids["a"] = cloud->tree().add(user, "/Docs/a", 1)->id;
    ids["b"] = cloud->tree().add(user, "/Docs/b", 1)->id;
    for (const char* file : {"x.txt", "y.txt", "z.txt", "w.txt"})
        ids[file] = cloud->tree().addChild(user, ids["a"], file, 0, file)->id;
    qm::SyncFileHandler::fetchPlaceholders(docsRoot(), true);
    ASSERT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\a\\x.txt"), ids["x.txt"]);
    ASSERT_TRUE(cloud->tree().rename(user, "/Docs/a/x.txt", "x2.txt"));
    ASSERT_TRUE(cloud->tree().move(user, "/Docs/a/y.txt", "/Docs/b"));
    ASSERT_TRUE(cloud->tree().rename(user, "/Docs/a/w.txt", "w, the service's name between the requests.txt"));
    SyncTask usersRename;
    usersRename.kind = SyncTaskKind::ServerRename;
    usersRename.path = kDocs + "\\a\\w.txt";
    usersRename.secondPath = kDocs + "\\a\\w before.txt";
    const qm::MovesBeingSent sending({usersRename});

    qm::SyncFileHandler::fetchPlaceholders(docsRoot(), true);

    EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(kDocs + "\\a\\w, the service's name between the requests.txt")));
    SyncDataStore* store = SyncDataStore::getInstance();
    const struct {
        std::string from, to, name;
    } moves[] = {{"a\\x.txt", "a\\x2.txt", "x.txt"},
                 {"a\\y.txt", "b\\y.txt", "y.txt"},
                 {"a\\z.txt", "a\\z.txt", "z.txt"},
                 {"a\\w.txt", "a\\w.txt", "w.txt"}};
    for (const auto& moved : moves) {
        const std::string from = kDocs + "\\" + moved.from;
        const std::string to = kDocs + "\\" + moved.to;
        const std::int64_t id = ids[moved.name];
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(to), id) << to;
        EXPECT_EQ(store->getFileRecord(to).id, id) << to;
        if (from != to) {
            EXPECT_FALSE(std::filesystem::exists(itemfiles::linuxOf(from))) << from;
            EXPECT_LE(store->getFileRecord(from).id, 0) << from; // no row
        }
        std::string holder;
        EXPECT_FALSE(store->idHeldElsewhere(id, to, holder)) << holder;
    }
}

// In a folder the start's pass made, a page's entries are looked at by what the folder held
// when the page began: its names read (a page of many entries) or its facts looked at (a few).
// A user's file there under an entry's name is met as an item: its bytes are kept beside it as a
// conflict copy for their upload and the path takes the service's file; a user's link to a folder outside the root under an entry's name is refused (no row,
// nothing made through it); the others are made.
TEST_F(FetchPlaceholdersTest, AStartsNewFolderMeetsTheItemsItHolds)
{
    const std::vector<std::string> roots = SyncDataStore::getInstance()->getSandboxRoots();
    const std::string outside = "C:\\Users\\u\\Private";
    std::filesystem::create_directories(itemfiles::linuxOf(outside));
    for (const int files : {8, 3}) {
        SCOPED_TRACE(files);
        const std::string name = "new" + std::to_string(files);
        const std::string folderPath = kDocs + "\\" + name;
        const auto folder = cloud->tree().add(user, "/Docs/" + name, 1);
        ASSERT_TRUE(folder);
        std::vector<fileInfo_t> entries;
        for (int i = 0; i < files; ++i)
            entries.push_back(syncdisktest::recordOf(*cloud->tree().add(
                user, "/Docs/" + name + "/f" + std::to_string(i) + ".txt", 0, "the server's bytes")));
        qm::MadeItems made;
        qm::PlaceholderPage top(roots);
        top.recordMadeIn(&made);
        SyncTask task;
        task.path = folderPath;
        task.info = syncdisktest::recordOf(*folder);
        top.add(task);
        ASSERT_TRUE(top.finish());
        ASSERT_TRUE(made.holds(folderPath));
        const std::string usersFile = "f" + std::to_string(files - 2) + ".txt";
        itemfiles::writePlain(folderPath + "\\" + usersFile, "the user's bytes");
        const auto linked = cloud->tree().add(user, "/Docs/" + name + "/linked", 1);
        ASSERT_TRUE(linked);
        entries.push_back(syncdisktest::recordOf(*linked));
        const std::string link = folderPath + "\\linked";
        std::filesystem::create_directory_symlink(itemfiles::linuxOf(outside), itemfiles::linuxOf(link));
        LogCapture log;

        qm::PlaceholderPage page(roots);
        page.recordMadeIn(&made);
        page.lookUpNames(folderPath, entries.size());
        for (const fileInfo_t& entry : entries) {
            task.path = folderPath + "\\" + entry.filename;
            task.info = entry;
            page.add(task);
        }
        EXPECT_TRUE(page.finish());

        EXPECT_TRUE(
            log.contains(spdlog::level::err, "Sync item refused, the path is outside every sync folder. path=" + link));
        EXPECT_LE(SyncDataStore::getInstance()->getFileRecord(link).id, 0);
        EXPECT_TRUE(std::filesystem::is_symlink(itemfiles::linuxOf(link)));
        EXPECT_TRUE(std::filesystem::is_empty(itemfiles::linuxOf(outside)));
        entries.pop_back();
        for (const fileInfo_t& entry : entries) {
            const std::string path = folderPath + "\\" + entry.filename;
            EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path)) << path;
            EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), entry.fileId) << path;
        }
        std::string copy;
        for (const auto& item : std::filesystem::directory_iterator(itemfiles::linuxOf(folderPath)))
            if (item.path().filename().string().rfind(usersFile.substr(0, usersFile.size() - 4) + " (冲突副本 ", 0) == 0)
                copy = item.path().string();
        ASSERT_FALSE(copy.empty()) << "the user's bytes kept as a conflict copy";
        std::ifstream in(copy);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's bytes");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(itemfiles::linuxOf(folderPath)),
                                std::filesystem::directory_iterator()),
                  files + 2);
    }
}
