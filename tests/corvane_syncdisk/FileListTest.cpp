// One page of a cloud folder: the entries with ids in order, with their etags, and every reply
// that does not read as a page calling nothing.
#include <gtest/gtest.h>

#include "Corvane/src/network/SyncDiskRequests.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::localcloud::kFileListPath;
using qmtest::LogCapture;
using spdlog::level::err;

// Runs requestSyncFileList for the fixture's Docs folder and checks what its callback receives and
// which request went out. listDocs collects the callback into a Page. Each test seeds the cloud
// tree, or replaces the endpoint's reply with answerWith or a fault, then compares the Page with
// the tree and with the error lines captured during the call.
class FileListTest : public syncdisktest::SyncDiskTest {
protected:
    struct Page {
        int calls = 0;
        std::list<fileInfo_t> entries;
        // -1 shows that no callback ran, since a real reply sets it even when the total is 0.
        std::int64_t total = -1;
    };

    // The Page is read as soon as the request returns, so the callback must have run by then.
    Page listDocs(std::int64_t page = 1)
    {
        Page result;
        qm::SyncDiskRequests::requestSyncFileList(docsId, page,
                                                  [&](const std::list<fileInfo_t>& entries, const std::int64_t& total) {
                                                      ++result.calls;
                                                      result.entries = entries;
                                                      result.total = total;
                                                  });
        return result;
    }
};

TEST_F(FileListTest, APageHoldsTheFolderEntriesInOrderWithTheirRecordsAndTheQueryIsExact)
{
    // Only direct children count: sub/deeper.txt is left out of the page, so total is 2. Entries
    // keep the tree's order, the file and then the folder, and the file's size of 3 is the length
    // of its content, abc.
    const auto a = cloud->tree().add(user, "/Docs/a.txt", 0, "abc");
    const auto sub = cloud->tree().add(user, "/Docs/sub", 1);
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/sub/deeper.txt", 0, "x"));

    const Page page = listDocs();
    ASSERT_EQ(page.calls, 1);
    EXPECT_EQ(page.total, 2);
    ASSERT_EQ(page.entries.size(), 2u);
    const fileInfo_t& file = page.entries.front();
    EXPECT_EQ(file.filename, "a.txt");
    EXPECT_EQ(file.fileId, a->id);
    EXPECT_EQ(file.type, 0);
    EXPECT_EQ(file.size, 3);
    EXPECT_EQ(file.etag, a->etag);
    EXPECT_EQ(file.createAt, a->createAt);
    EXPECT_EQ(page.entries.back().fileId, sub->id);
    EXPECT_EQ(page.entries.back().type, 1);

    const auto records = requestsTo(kFileListPath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].request.method, "GET");
    // The query is compared as one string, which pins the parameter order and the page size of
    // 1000.
    EXPECT_EQ(records[0].request.query, "page=1&pageSize=1000&fileId=" + std::to_string(docsId));
}

TEST_F(FileListTest, EntriesWithoutIdAreDroppedWithTheirNameLogged)
{
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/a.txt", 0, "a"));
    ASSERT_TRUE(cloud->tree().add(user, "/Docs/b.txt", 0, "b"));
    // With these switches both entries come back without an id. They are dropped from entries
    // while total still reports 2, and each drop logs fileId=0 joined to the entry's name by a
    // dot.
    cloud->switches().set({0, 2, {}, 20});
    LogCapture log;

    const Page page = listDocs();
    ASSERT_EQ(page.calls, 1);
    EXPECT_TRUE(page.entries.empty());
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(log.texts(err), (std::vector<std::string>{"fileId=0.a.txt", "fileId=0.b.txt"}));
}

TEST_F(FileListTest, RepliesThatAreNoPageCallNothingAndLogOneLine)
{
    struct Case {
        const char* body;
        const char* line;  // the start of the one error line
    };
    // Each of these makes the whole page fail: no callback and a single error line. A text code
    // counts as no code, a non-zero numeric code logs the server's message, and data needs
    // infoList as an array as well as total.
    const Case cases[] = {
        {"", "File list response is empty."},
        {"<html>busy</html>", "File list response is invalid."},
        {R"({"message":"no code","data":{"infoList":[],"total":0}})", "File list response is invalid."},
        {R"({"code":"0","data":{"infoList":[],"total":0}})", "File list response is invalid."},
        {R"({"code":1009,"message":"folder locked"})", "Request file list failed:folder locked"},
        {R"({"code":0,"data":{"total":3}})", "File list response is invalid."},
        {R"({"code":0,"data":{"infoList":{},"total":3}})", "File list response is invalid."},
        // A text id ends the whole page, not only its entry.
        {R"({"code":0,"data":{"infoList":[{"filename":"a","fileId":"12"}],"total":1}})", "File list response is invalid."},
        {R"({"code":0,"data":{"infoList":[{"filename":"a","fileId":12}]}})", "File list response is invalid."},
    };
    for (const Case& c : cases) {
        answerWith(kFileListPath, c.body);
        LogCapture log;
        EXPECT_EQ(listDocs().calls, 0) << c.body;
        const auto lines = log.texts(err);
        ASSERT_EQ(lines.size(), 1u) << c.body;
        // rfind from position 0 tests only that the line starts with the expected text, so
        // whatever follows, such as the body, may vary.
        EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    }
}

TEST_F(FileListTest, AFailedTransferCallsNothing)
{
    // A 502 status and a dropped connection both skip the callback. The 502 line starts with the
    // transfer-failure text, which differs from the "Request file list failed:" refusal line in
    // the table above.
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Status;
    fault.status = 502;
    cloud->setFault("", kFileListPath, fault);
    LogCapture log;
    EXPECT_EQ(listDocs().calls, 0);
    ASSERT_FALSE(log.texts(err).empty());
    EXPECT_EQ(log.texts(err)[0].rfind("Request file list failed.", 0), 0u);

    fault.kind = qm::localcloud::Fault::Kind::Drop;
    cloud->setFault("", kFileListPath, fault);
    EXPECT_EQ(listDocs().calls, 0);
}

} // namespace
