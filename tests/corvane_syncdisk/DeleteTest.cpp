// Local deletions told to the server: one request with every server path, then the rows go.
#include <gtest/gtest.h>

#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/store/SyncDataStore.h"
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
    static FileChangeEvent deleted(const std::string& path, std::uint32_t attributes)
    {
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

    qm::SyncDiskRequests::requestSyncFileDelete(events);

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

    qm::SyncDiskRequests::requestSyncFileDelete(events);

    EXPECT_EQ(onlyBody(kFileDeletePath), nlohmann::json::parse(R"({"filePathList":["/Docs/a.txt"]})"));
    EXPECT_TRUE(log.contains(err, "Delete skipped, the path is outside every sync folder. path=D:\\x"));

    std::list<FileChangeEvent> outside{deleted("D:\\y", 0)};
    qm::SyncDiskRequests::requestSyncFileDelete(outside);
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
        qm::SyncDiskRequests::requestSyncFileDelete(events);
        EXPECT_EQ(log.texts(err), std::vector<std::string>{c.line}) << c.body;
        EXPECT_TRUE(hasRow(kDocs + "\\a.txt")) << c.body;
    }
}

} // namespace
