// Local deletions told to the server: one request with the server path of every synced item,
// then the rows go.
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/DeletesToSend.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::localcloud::kFileDeletePath;
using qmtest::LogCapture;
using spdlog::level::err;

constexpr std::uint32_t kDirectory = 0x10;

class DeleteTest : public syncdisktest::SyncDiskTest {
protected:
    // The user's removal of the local item, as the change handler reports it: the item is gone.
    static FileChangeEvent deleted(const std::string& path, std::uint32_t attributes)
    {
        std::error_code ignored;
        std::filesystem::remove_all(itemfiles::linuxOf(path), ignored);
        FileChangeEvent event;
        event.action = 2;
        event.path = path;
        event.attributes = attributes;
        return event;
    }

    static bool hasRow(const std::string& path) { return SyncDataStore::getInstance()->getFileRecord(path).id > 0; }
};

TEST_F(DeleteTest, AFolderAndAFileGoInOneRequestAndTheirRowsWithWhatLiesBelow)
{
    addSynced("sub", 1);
    addSynced("sub/in.txt", 0);
    addSynced("a.txt", 0);
    addSynced("kept.txt", 0);
    std::list<FileChangeEvent> events{deleted(kDocs + "\\sub", kDirectory), deleted(kDocs + "/a.txt", 0x20)};

    qm::sendLocalDeletes(events);

    EXPECT_EQ(onlyBody(kFileDeletePath), nlohmann::json::parse(R"({"filePathList":["/Docs/sub","/Docs/a.txt"]})"));
    EXPECT_FALSE(cloudItem("/Docs/sub/in.txt"));
    EXPECT_FALSE(cloudItem("/Docs/a.txt"));
    // The folder's result carries type 1, so the rows below it go too; the placeholders stay.
    EXPECT_FALSE(hasRow(kDocs + "\\sub"));
    EXPECT_FALSE(hasRow(kDocs + "\\sub\\in.txt"));
    EXPECT_FALSE(hasRow(kDocs + "\\a.txt"));
    EXPECT_TRUE(hasRow(kDocs + "\\kept.txt"));
}

TEST_F(DeleteTest, AnItemOutsideEverySyncFolderIsNotSent)
{
    addSynced("a.txt", 0);
    std::list<FileChangeEvent> events{deleted("D:\\x", 0), deleted(kDocs + "\\a.txt", 0)};
    LogCapture log;

    qm::sendLocalDeletes(events);

    EXPECT_EQ(onlyBody(kFileDeletePath), nlohmann::json::parse(R"({"filePathList":["/Docs/a.txt"]})"));
    EXPECT_TRUE(log.contains(err, "Delete skipped, the path is outside every sync folder. path=D:\\x"));

    std::list<FileChangeEvent> outside{deleted("D:\\y", 0)};
    qm::sendLocalDeletes(outside);
    EXPECT_EQ(requestsTo(kFileDeletePath).size(), 1u);
}

TEST_F(DeleteTest, ARefusalIsLoggedAndTheRowsStay)
{
    addSynced("a.txt", 0);
    struct Case {
        const char* body;
        const char* line;
    };
    const Case cases[] = {
        {R"({"code":5004,"message":""})", R"(error message is empty.delete response: {"code":5004,"message":""})"},
        {R"({"code":5004,"message":"not yours"})", "delete response: not yours"},
        {R"({"code":5004})", R"(error message is empty.delete response: {"code":5004})"},
        {"not json", "Delete response is invalid. not json"},
        {"", "Delete response is empty."},
    };
    for (const Case& c : cases) {
        answerWith(kFileDeletePath, c.body);
        std::list<FileChangeEvent> events{deleted(kDocs + "\\a.txt", 0)};
        LogCapture log;
        qm::sendLocalDeletes(events);
        EXPECT_EQ(log.texts(err), std::vector<std::string>{c.line}) << c.body;
        EXPECT_TRUE(hasRow(kDocs + "\\a.txt")) << c.body;
    }
}

// A path the engine has no row of names nothing the service should lose: a spelling that
// differs from a synced item's only by case or a trailing dot or blank would delete that item on
// a service that compares names as Windows does, and a file that was never uploaded (an editor's
// swap file) would make the service refuse the whole batch.
TEST_F(DeleteTest, OnlyItemsWithARowUnderTheirOwnSpellingAreSent)
{
    addSynced("folder_1", 1);
    addSynced("folder_1/in.txt", 0);
    addSynced("file_13.txt", 0);
    addSynced("a.txt", 0);
    const char* const absent[] = {"FOLDER_1", "Folder_1\\in.txt", "file_13.txt.", "file_13.txt ", "FILE_13.TXT",
                                  ".a.txt.swp", "new"};
    std::list<FileChangeEvent> events;
    for (const char* name : absent)
        events.push_back(deleted(kDocs + "\\" + name, kDirectory));

    qm::sendLocalDeletes(events);
    EXPECT_TRUE(requestsTo(kFileDeletePath).empty());

    // Beside a synced file, as a batch of the change handler; the row tells the kind, so a
    // folder reported without its attribute still takes the rows below it.
    events.push_back(deleted(kDocs + "\\a.txt", 0x20));
    events.push_back(deleted(kDocs + "\\folder_1", 0));
    qm::sendLocalDeletes(events);

    EXPECT_EQ(onlyBody(kFileDeletePath), nlohmann::json::parse(R"({"filePathList":["/Docs/a.txt","/Docs/folder_1"]})"));
    EXPECT_FALSE(cloudItem("/Docs/a.txt"));
    EXPECT_FALSE(cloudItem("/Docs/folder_1"));
    EXPECT_TRUE(cloudItem("/Docs/file_13.txt"));
    EXPECT_FALSE(hasRow(kDocs + "\\folder_1\\in.txt"));
    EXPECT_TRUE(hasRow(kDocs + "\\file_13.txt"));
}

// The service refuses a whole batch when one of its items is already gone there; the others
// are sent again one by one and deleted, the gone one keeps its row.
TEST_F(DeleteTest, ARefusedBatchIsSentAgainItemByItem)
{
    addSynced("a.txt", 0);
    addSynced("b.txt", 0);
    addSynced("c.txt", 0);
    std::list<FileChangeEvent> events{deleted(kDocs + "\\a.txt", 0), deleted(kDocs + "\\b.txt", 0),
                                      deleted(kDocs + "\\c.txt", 0)};
    // b goes on the service after the look at the folder, before the batch arrives.
    qm::localcloud::Fault hold;
    hold.kind = qm::localcloud::Fault::Kind::Hold;
    cloud->setFault("", qm::localcloud::kFileListPath, hold);
    auto sent = std::async(std::launch::async, [&] { qm::sendLocalDeletes(events); });
    ASSERT_TRUE(cloud->waitForRequests(qm::localcloud::kFileListPath, 1, std::chrono::seconds(10)));
    ASSERT_TRUE(cloud->tree().remove(user, "/Docs/b.txt"));
    cloud->clearFaults();
    sent.get();

    std::vector<nlohmann::json> bodies;
    for (const auto& record : requestsTo(kFileDeletePath))
        bodies.push_back(nlohmann::json::parse(record.request.body));
    const std::vector<nlohmann::json> expected{
        nlohmann::json::parse(R"({"filePathList":["/Docs/a.txt","/Docs/b.txt","/Docs/c.txt"]})"),
        nlohmann::json::parse(R"({"filePathList":["/Docs/a.txt"]})"),
        nlohmann::json::parse(R"({"filePathList":["/Docs/b.txt"]})"),
        nlohmann::json::parse(R"({"filePathList":["/Docs/c.txt"]})")};
    EXPECT_EQ(bodies, expected);
    EXPECT_FALSE(cloudItem("/Docs/a.txt"));
    EXPECT_FALSE(cloudItem("/Docs/c.txt"));
    EXPECT_FALSE(hasRow(kDocs + "\\a.txt"));
    EXPECT_TRUE(hasRow(kDocs + "\\b.txt"));
    EXPECT_FALSE(hasRow(kDocs + "\\c.txt"));
}

} // namespace
