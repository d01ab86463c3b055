// Local renames and moves told to the server: what is sent, how the confirmed item is
// recorded, and a refusal shown on the item.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/RenamesToSend.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/workers/CustomStateThread.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::localcloud::kFileMovePath;
using qm::localcloud::kFileRenamePath;
using qmtest::LogCapture;
using spdlog::level::err;

// Exercises tellServiceOfRename and tellServiceOfMove on items under the fixture's Docs folder.
// Each test first changes the disk with moveOnDisk, as the user would, then calls the sender. It
// then checks the request that went out, the SyncDataStore rows and the placeholder's file id.
// Refusals are checked through the custom state the state thread puts on the item, read back with
// shownStates. TearDown stops that thread and waits for it, so it is no longer running when the
// base teardown runs.
class RenameMoveTest : public syncdisktest::SyncDiskTest {
protected:
    void TearDown() override
    {
        CustomStateThread::getInstance()->stop();
        CustomStateThread::getInstance()->waitUntilFinished();
        SyncDiskTest::TearDown();
    }

    // Renames or moves the item on the disk as the user would.
    static void moveOnDisk(const std::string& from, const std::string& to)
    {
        std::filesystem::rename(itemfiles::linuxOf(from), itemfiles::linuxOf(to));
    }

    // The tests take a negative id as no row for that path, and the item's own id as its row being
    // there.
    static SandboxObject row(const std::string& path) { return SyncDataStore::getInstance()->getFileRecord(path); }

    // The custom states shown on the item, once the state thread applied them (bounded wait).
    static std::vector<standin::ItemProperty> shownStates(const std::string& path)
    {
        CustomStateThread::getInstance()->start(false);
        // Polls every 10 ms, up to 300 times (about three seconds), and returns the first
        // non-empty set of properties. An empty result means nothing was shown in that time.
        for (int i = 0; i < 300; ++i) {
            auto shown = standin::itemProperties(utf8ToWide(path));
            if (!shown.empty())
                return shown;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    // A refusal must show as exactly one property, with the server's message as its value and the
    // icon that getResourceRef gives for 102.
    static void expectRefused(const std::string& path, const std::string& message)
    {
        const auto shown = shownStates(path);
        ASSERT_EQ(shown.size(), 1u) << path;
        EXPECT_EQ(shown[0].value, message);
        EXPECT_EQ(shown[0].iconResource, wideToUtf8(getResourceRef(102)));
    }
};

// The auth key travels both as a query parameter and as a header, with the same non-empty value.
// The body is compared as exact text, so key order and spacing matter. The row keeps the item's id
// under the new path, and the placeholder keeps that id too.
TEST_F(RenameMoveTest, ARenameIsSentSignedTwiceAndTheRowTakesTheNewNameAndTheTimesOfData)
{
    const auto item = addSynced("a.txt", 0);
    moveOnDisk(kDocs + "\\a.txt", kDocs + "\\b.txt");

    qm::tellServiceOfRename(kDocs + "\\b.txt");

    const auto records = requestsTo(kFileRenamePath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, 200);
    EXPECT_FALSE(records[0].request.queryParam("auth-key").empty());
    EXPECT_EQ(records[0].request.queryParam("auth-key"), records[0].request.header("auth-key"));
    EXPECT_EQ(records[0].request.body, R"({"RequestSource":1,"driveId":0,"duplicate":1,"fileId":)"
                                           + std::to_string(item.id) + R"(,"fileName":"b.txt","operatePlace":1})");
    ASSERT_TRUE(cloudItem("/Docs/b.txt"));
    const SandboxObject renamed = row(kDocs + "\\b.txt");
    EXPECT_EQ(renamed.id, item.id);
    // "Info" carries no times; those of the row come from "data".
    EXPECT_EQ(renamed.ctime, cloudItem("/Docs/b.txt")->createAt);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kDocs + "\\b.txt"), item.id);
}

TEST_F(RenameMoveTest, AnItemWithoutCloudIdIsNotRenamedOnTheServer)
{
    // A plain file without a cloud id and a path that does not exist both send nothing, and
    // neither logs an error.
    itemfiles::writePlain(kDocs + "\\plain.txt");
    LogCapture log;
    qm::tellServiceOfRename(kDocs + "\\plain.txt");
    qm::tellServiceOfRename(kDocs + "\\missing.txt");
    EXPECT_TRUE(requestsTo(kFileRenamePath).empty());
    EXPECT_TRUE(log.texts(err).empty());
}

TEST_F(RenameMoveTest, ARefusedRenameShowsTheServerMessageOnTheItem)
{
    addSynced("a.txt", 0);
    addSynced("b.txt", 0);
    moveOnDisk(kDocs + "\\a.txt", kDocs + "\\c.txt");
    // c.txt is already taken on the server by an item added straight to the tree, so renaming a to
    // c is refused. The message is logged and shown on c.txt, the item's new local name.
    cloud->tree().add(user, "/Docs/c.txt", 0, "taken");
    LogCapture log;

    qm::tellServiceOfRename(kDocs + "\\c.txt");

    EXPECT_TRUE(log.contains(err, "Rename response: the name is taken or not allowed"));
    expectRefused(kDocs + "\\c.txt", "the name is taken or not allowed");
}

TEST_F(RenameMoveTest, RenameRepliesThatDoNotReadChangeNothing)
{
    const auto item = addSynced("a.txt", 0);
    moveOnDisk(kDocs + "\\a.txt", kDocs + "\\b.txt");
    // Each body breaks a different part: empty, not JSON, a text FileId, missing format times, and
    // no data. Each gives one error line, and the row stays under a.txt while b.txt has none, so
    // the store changes only on a confirmed reply.
    const char* bodies[] = {
        "",
        "not json",
        R"({"code":0,"data":{"Info":{"FileId":"1","FileName":"b.txt","Type":0},"FormatCreateAt":"","FormatUpdateAt":""}})",
        R"({"code":0,"data":{"Info":{"FileId":1,"FileName":"b.txt","Type":0}}})",
        R"({"code":0})",
    };
    for (const char* body : bodies) {
        answerWith(kFileRenamePath, body);
        LogCapture log;
        qm::tellServiceOfRename(kDocs + "\\b.txt");
        EXPECT_EQ(log.texts(err).size(), 1u) << body;
        EXPECT_EQ(row(kDocs + "\\a.txt").id, item.id) << body;
        EXPECT_LT(row(kDocs + "\\b.txt").id, 0) << body;
    }
}

TEST_F(RenameMoveTest, AMoveNamesTheNewParentAndMovesTheRow)
{
    const auto sub = addSynced("sub", 1);
    const auto item = addSynced("a.txt", 0);
    moveOnDisk(kDocs + "\\a.txt", kDocs + "\\sub\\a.txt");
    SyncTask task;
    task.kind = SyncTaskKind::ServerMove;
    task.path = kDocs + "\\sub\\a.txt";
    // path is the new location and secondPath the old one. The body names the item by id in
    // fileIdList and the new parent sub by its id.
    task.secondPath = kDocs + "\\a.txt";

    qm::tellServiceOfMove(task);

    const auto records = requestsTo(kFileMovePath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].request.queryParam("auth-key"), records[0].request.header("auth-key"));
    EXPECT_EQ(nlohmann::json::parse(records[0].request.body),
              (nlohmann::json{{"RequestSource", 1},
                              {"event", "fileMove"},
                              {"fileIdList", {{{"FileId", item.id}}}},
                              {"fileNum", 1},
                              {"operatePlace", 1},
                              {"parentFileId", sub.id}}));
    EXPECT_TRUE(cloudItem("/Docs/sub/a.txt"));
    EXPECT_EQ(row(kDocs + "\\sub\\a.txt").id, item.id);
    EXPECT_LT(row(kDocs + "\\a.txt").id, 0);
}

TEST_F(RenameMoveTest, EveryEntryOfTheReplyIsAppliedWithTheTaskPaths)
{
    addSynced("a.txt", 0);
    moveOnDisk(kDocs + "\\a.txt", kDocs + "\\b.txt");
    // The reply holds two entries named b.txt, with ids 71 and 72 that the folder's listing does
    // not know.
    answerWith(kFileMovePath, R"({"code":0,"data":{"Info":[
        {"FileId":71,"FileName":"b.txt","Type":0,"CreateAt":"2026-01-01 01:00:00","UpdateAt":"2026-01-01 01:00:00"},
        {"FileId":72,"FileName":"b.txt","Type":0,"CreateAt":"2026-01-02 02:00:00","UpdateAt":"2026-01-02 02:00:00"}]}})");
    SyncTask task;
    task.path = kDocs + "\\b.txt";
    task.secondPath = kDocs + "\\a.txt";

    LogCapture log;
    qm::tellServiceOfMove(task);

    // Each entry is applied with the task's own paths, secondPath as source and path as
    // destination, not with names from the reply, so the same line appears twice in the log.
    const std::string applied = "moveFileData: source: " + task.secondPath + ", dest: " + task.path;
    // Each entry is applied in turn; the folder's listing names neither id at the new name, so
    // the file is not marked in sync as either until a listing settles it.
    const std::string unread = "The renamed file's entry could not be read; it is not marked in sync. " + task.path;
    EXPECT_EQ(log.texts(spdlog::level::info),
              (std::vector<std::string>{"Move request: " + onlyBody(kFileMovePath).dump(), applied, unread, applied,
                                        unread}));
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(kDocs + "\\b.txt"));
}

TEST_F(RenameMoveTest, AMoveOfAPlainItemIsSentWithoutIdAndItsRefusalShown)
{
    // A plain file has no cloud id, so FileId 0 is sent, and the service answers "file not found".
    // That answer is logged and shown on the item. A second move naming a path that does not exist
    // sends nothing, leaving the count at 1.
    itemfiles::writePlain(kDocs + "\\plain.txt");
    SyncTask task;
    task.path = kDocs + "\\plain.txt";
    task.secondPath = kCache + "\\plain.txt";
    LogCapture log;

    qm::tellServiceOfMove(task);

    EXPECT_EQ(onlyBody(kFileMovePath)["fileIdList"], nlohmann::json::parse(R"([{"FileId":0}])"));
    EXPECT_TRUE(log.contains(err, "Move response: file not found"));
    expectRefused(task.path, "file not found");

    task.path = kDocs + "\\gone.txt";
    qm::tellServiceOfMove(task);
    EXPECT_EQ(requestsTo(kFileMovePath).size(), 1u);
}

TEST_F(RenameMoveTest, MoveRepliesThatDoNotReadChangeNothing)
{
    const auto item = addSynced("a.txt", 0);
    struct Case {
        const char* body;
        const char* line;
    };
    // The first line names the wrong shape of Info. The others start with "JSON parsing error: "
    // and may carry the body after it, which the prefix test allows.
    const Case cases[] = {
        {R"({"code":0,"data":{"Info":{"FileId":1}}})", "Info is not an array"},
        {R"({"code":0,"data":{"Info":[{"FileId":"1","FileName":"a.txt","Type":0}]}})", "JSON parsing error: "},
        {R"({"code":0,"data":{}})", "JSON parsing error: "},
        {"<html>", "JSON parsing error: <html>"},
        {"", "Move response is empty."},
    };
    SyncTask task;
    task.path = kDocs + "\\a.txt";
    task.secondPath = kDocs + "\\a.txt";
    for (const Case& c : cases) {
        answerWith(kFileMovePath, c.body);
        LogCapture log;
        qm::tellServiceOfMove(task);
        const auto lines = log.texts(err);
        ASSERT_EQ(lines.size(), 1u) << c.body;
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        // After every bad reply the placeholder still holds the item's id.
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(task.path), item.id);
    }
}

} // namespace
