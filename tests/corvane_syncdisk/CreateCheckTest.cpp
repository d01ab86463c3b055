// Creating a sync folder on the server, and the check whether a local folder may become one.
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/store/LoginValues.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

using qm::localcloud::Fault;
using qm::localcloud::kCheckSyncDirPath;
using qm::localcloud::kCreateSyncDirPath;
using qmtest::LogCapture;
using spdlog::level::err;

// Drives the sync-folder requests of SyncDiskRequests against the fixture's local cloud and checks
// what reaches their callbacks. Creation tests give requestSyncCreateDir a callback that collects
// fileInfo_t records, then compare them with the folder the cloud tree now holds. Check tests go
// through check, which records every callback of requestSyncCheckDir in an Answer. setFault
// installs a failure on the check endpoint only. TearDown restores the default check bound, so a
// test that shortens it does not affect the tests after it.
class CreateCheckTest : public syncdisktest::SyncDiskTest {
protected:
    void TearDown() override
    {
        qm::setCheckDirBoundMs(qm::kDefaultCheckDirBoundMs);
        SyncDiskTest::TearDown();
    }

    // Holds everything the check callback reported. calls counts invocations, so a test can tell
    // one answer from none or from a late second one. code and message keep the last values seen.
    struct Answer {
        int calls = 0;
        int code = 0;
        std::string message;
    };

    // The Answer is copied out as soon as requestSyncCheckDir returns, so a callback that ran
    // after the return would not show in it; the tests rely on the callback having run by then.
    static Answer check(const std::string& path)
    {
        Answer answer;
        qm::SyncDiskRequests::requestSyncCheckDir(path, [&](const int& code, const std::string& message) {
            ++answer.calls;
            answer.code = code;
            answer.message = message;
        });
        return answer;
    }

    // status and body default to 200 and empty, which the Hang and Drop cases keep. Create
    // requests made in the same test still reach the normal handler.
    void setFault(Fault::Kind kind, int status = 200, const std::string& body = {})
    {
        Fault fault;
        fault.kind = kind;
        fault.status = status;
        fault.body = body;
        cloud->setFault("", kCheckSyncDirPath, fault);
    }
};

// The callback must run exactly once, and its record must match the root folder now in the tree:
// same id and createAt, type 1, and marked as a sync folder. The request body carries the name as
// given, space included, and that JSON is also logged at info level.
TEST_F(CreateCheckTest, ACreatedSyncFolderComesBackAsAFolderRecord)
{
    std::vector<fileInfo_t> created;
    LogCapture log;
    qm::SyncDiskRequests::requestSyncCreateDir("Photos 2024", [&](const fileInfo_t& info) { created.push_back(info); });

    ASSERT_EQ(created.size(), 1u);
    const auto folder = cloudItem("/Photos 2024");
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(folder->syncFolder);
    EXPECT_EQ(created[0].filename, "Photos 2024");
    EXPECT_EQ(created[0].fileId, folder->id);
    EXPECT_EQ(created[0].type, 1);
    EXPECT_EQ(created[0].createAt, folder->createAt);
    EXPECT_EQ(onlyBody(kCreateSyncDirPath), nlohmann::json::parse(R"({"dirName":"Photos 2024"})"));
    EXPECT_TRUE(log.contains(spdlog::level::info, R"(Request create sandbox: {"dirName":"Photos 2024"})"));
}

TEST_F(CreateCheckTest, ARefusedCreationCallsNothing)
{
    cloud->switches().set({0, 0, {}, 2});
    int calls = 0;
    const auto count = [&](const fileInfo_t&) { ++calls; };
    LogCapture log;
    qm::SyncDiskRequests::requestSyncCreateDir("Docs", count);
    EXPECT_TRUE(log.contains(err, "create syncDir response: the sync folder exists"));
    qm::SyncDiskRequests::requestSyncCreateDir("Second", count);
    // Docs was refused as an existing folder, so this one call comes from Second; the count then
    // stays at 1 after Third is refused.
    EXPECT_EQ(calls, 1);
    qm::SyncDiskRequests::requestSyncCreateDir("Third", count);
    EXPECT_TRUE(log.contains(err, "create syncDir response: no more sync folders allowed"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cloudItem("/Third"));
}

TEST_F(CreateCheckTest, CreationRepliesThatDoNotReadCallNothing)
{
    // Each body fails in its own way: empty, not JSON, a text fileId with empty times, data
    // without an id, and no data. For every one the callback is skipped and exactly one error line
    // is logged, so a reply yields either a full record or nothing.
    const char* bodies[] = {
        "",
        "<html>Bad Gateway</html>",
        R"({"code":0,"data":{"fileName":"New","fileId":"12","createAt":"","updateAt":""}})",
        R"({"code":0,"data":{"fileName":"New"}})",
        R"({"code":0})",
    };
    for (const char* body : bodies) {
        // calls and log are fresh on each pass, so counts do not add up across bodies.
        answerWith(kCreateSyncDirPath, body);
        int calls = 0;
        LogCapture log;
        qm::SyncDiskRequests::requestSyncCreateDir("New", [&](const fileInfo_t&) { ++calls; });
        EXPECT_EQ(calls, 0) << body;
        EXPECT_EQ(log.texts(err).size(), 1u) << body;
    }
}

TEST_F(CreateCheckTest, TheFolderNameReachesTheServiceWhateverItHolds)
{
    // These names hold characters with a meaning in a query string (&, #, +, =, %), a blank and
    // non-ASCII text. Each must come back unchanged once decoded as dirName, which carries only
    // the last component, not the D:\Data prefix.
    const std::string names[] = {"A&B", "Q#1", "a+b=c", "two words", "照片 2024", "100%"};
    for (const std::string& name : names) {
        const Answer answer = check("D:\\Data\\" + name);
        EXPECT_EQ(answer.calls, 1) << name;
        EXPECT_EQ(answer.code, 0) << name;
    }
    const auto records = requestsTo(kCheckSyncDirPath);
    // There is one request per call, in order, so records[i] pairs with names[i].
    ASSERT_EQ(records.size(), std::size(names));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].request.decodedQueryParam("dirName"), names[i]);
        EXPECT_EQ(records[i].request.header("mac-addr"), LoginValues::macAddress);
        // Without this check the header comparison would also pass when both sides are empty.
        EXPECT_FALSE(LoginValues::macAddress.empty());
        EXPECT_EQ(records[i].status, 200);
    }
}

TEST_F(CreateCheckTest, AFolderOverlappingABackupFolderIsRefusedWith6001)
{
    struct Case {
        const char* backup;
        int code;
    };
    const Case cases[] = {
        {"D:\\Work", 6001},               // contains the folder
        {"D:\\Work\\Photos\\2024", 6001}, // lies inside it
        {"D:\\Work\\Photos", 6001},       // is the folder
        {"D:\\WorkPhotos", 0},            // shares only the beginning of the text
        {"D:\\work\\photos", 0},          // components compared case-sensitively
    };
    for (const Case& c : cases) {
        // The first backup folder never overlaps D:\Work\Photos, so each outcome rests on the
        // second one alone.
        cloud->switches().set({0, 0, {"E:\\Other", c.backup}, 20});
        const Answer answer = check("D:\\Work\\Photos");
        EXPECT_EQ(answer.calls, 1) << c.backup;
        EXPECT_EQ(answer.code, c.code) << c.backup;
    }
}

TEST_F(CreateCheckTest, EveryReplyThatIsNoAnswerGivesMinusOneOnce)
{
    struct Case {
        Fault::Kind kind;
        int status;
        const char* body;
        int code;
        const char* message;
    };
    // A reply with no readable numeric code ends in -1: a non-200 status, an HTML, empty or
    // plain-text body, and a dropped connection. A message is still passed on when present, and a
    // numeric non-zero code such as 7001 reaches the callback with its message, not as -1.
    const Case cases[] = {
        {Fault::Kind::Status, 404, "<html><title>404 Not Found</title></html>", -1, ""},
        {Fault::Kind::Status, 200, R"({"code":0,"message":"Not Found"})", -1, ""},
        {Fault::Kind::Status, 200, "", -1, ""},
        {Fault::Kind::Status, 200, "plain text", -1, ""},
        {Fault::Kind::Status, 200, R"({"message":"no code"})", -1, "no code"},
        // A code that is not a number is no permission.
        {Fault::Kind::Status, 200, R"({"code":"0"})", -1, ""},
        {Fault::Kind::Status, 200, R"({"code":7001,"message":"not allowed here"})", 7001, "not allowed here"},
        {Fault::Kind::Drop, 200, "", -1, ""},
    };
    for (const Case& c : cases) {
        // Each pass replaces the previous fault, so the cases do not stack.
        setFault(c.kind, c.status, c.body);
        const Answer answer = check("D:\\Work\\Photos");
        EXPECT_EQ(answer.calls, 1) << c.body;
        EXPECT_EQ(answer.code, c.code) << c.body;
        EXPECT_EQ(answer.message, c.message) << c.body;
    }
}

TEST_F(CreateCheckTest, AServiceThatNeverAnswersGivesMinusOneAfterTheBound)
{
    // With the bound at 500 ms and the service hanging, check must wait about that long and then
    // report -1 exactly once.
    qm::setCheckDirBoundMs(500);
    setFault(Fault::Kind::Hang);
    QElapsedTimer timer;
    timer.start();
    const Answer answer = check("D:\\Work\\Photos");
    // 450 rather than 500 leaves room for the coarse timer.
    EXPECT_GE(timer.elapsed(), 450);
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.code, -1);
    // Nothing more arrives afterwards.
    processEventsFor(300);
    EXPECT_EQ(answer.calls, 1);
}

} // namespace
