// Requests the service refuses with an HTTP status: each failure line names the status and the
// service's own message, and a refused login is announced for the user.
#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

#include <gtest/gtest.h>

#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/SyncDiskRequests.h"
#include "Corvane/src/syncfile/DeletesToSend.h"
#include "Corvane/src/syncfile/RenamesToSend.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_upload/UploadFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace lc = qm::localcloud;
using qmtest::LogCapture;
using spdlog::level::err;

// Adds to the upload fixture a record of every reason announced through signalsLoginRefused, so
// each round of the test can check which refusals reached the user.
class RefusalReasonTest : public uploadtest::UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        qm::SignalStation* station = qm::SignalStation::getInstance();
        // A direct connection runs the lambda on whichever thread emits the signal, which need not
        // be the test's own thread, so the vector is only touched under refusalsMutex.
        connection = QObject::connect(
            station, &qm::SignalStation::signalsLoginRefused, station,
            [this](const QString& reason) {
                std::lock_guard<std::mutex> lock(refusalsMutex);
                loginRefusals.push_back(reason.toStdString());
            },
            Qt::DirectConnection);
    }
    void TearDown() override
    {
        // Disconnected before the base teardown so that no later emission reaches a lambda that
        // still holds this fixture's pointer.
        QObject::disconnect(connection);
        UploadTest::TearDown();
    }

    std::vector<std::string> takeLoginRefusals()
    {
        std::lock_guard<std::mutex> lock(refusalsMutex);
        // Hands back everything gathered so far and leaves the vector empty, so each call sees
        // only the refusals announced since the previous call.
        return std::exchange(loginRefusals, {});
    }

    static FileChangeEvent removal(const std::string& path)
    {
        FileChangeEvent event;
        event.action = 2;
        event.path = path;
        return event;
    }

private:
    std::mutex refusalsMutex;
    std::vector<std::string> loginRefusals;
    QMetaObject::Connection connection;
};

TEST_F(RefusalReasonTest, EachFailureLineNamesTheStatusAndTheServicesMessage)
{
    const std::string file = kDocs + "\\new.txt";
    itemfiles::writePlain(file, "x");
    // kept.txt is synced for the delete request, which removes it from disk first; old.txt is
    // synced and then renamed on disk so the rename request has a change to report.
    addSynced("kept.txt", 0);
    addSynced("old.txt", 0);
    std::filesystem::rename(itemfiles::linuxOf(kDocs + "\\old.txt"), itemfiles::linuxOf(kDocs + "\\renamed.txt"));
    const struct {
        const char* line;
        const char* path;
        std::function<void()> send;
        // Empty for every entry but the upload's.
        std::string named = {}; // what follows the reason: the upload names its file
    } requests[] = {
        // First: the failed upload leaves its path for the stop.
        {"Upload request failed.", lc::kUploadPath,
         [&] {
             int code = 0;
             qm::sendUpload(&code, uploadTask(file));
         },
         " (" + file + ")"},
        {"Stop upload failed.", lc::kStopUploadPath, [&] { manager->requestStopUpload(); }},
        {"Request file list failed.", lc::kFileListPath,
         [&] { qm::SyncDiskRequests::requestSyncFileList(docsId, 1, [](const auto&, const auto&) {}); }},
        {"Delete request failed.", lc::kFileDeletePath,
         [&] {
             // The file is gone from disk before the removal event for it is sent.
             std::filesystem::remove(itemfiles::linuxOf(kDocs + "\\kept.txt"));
             std::list<FileChangeEvent> events{removal(kDocs + "\\kept.txt")};
             qm::sendLocalDeletes(events);
         }},
        {"Rename request failed.", lc::kFileRenamePath,
         [&] { qm::tellServiceOfRename(kDocs + "\\renamed.txt"); }},
        {"Request sync folder failed.", lc::kFolderListPath,
         [&] { manager->requestSyncFolderList([](const bool&, const fileInfo_t&) {}); }},
    };
    // Each status comes with the body the service sends and the text expected right after the
    // request's line. The 403 body's JSON escape decodes to a newline, which the expected reason
    // shows as a space, so the message stays on one log line.
    const struct {
        int status;
        const char* body;
        const char* reason;
    } refusals[] = {
        {500, "", " HTTP 500"},
        {500, "<html>busy</html>", " HTTP 500"},  // no message of the service's to show
        {401, R"({"code":401,"message":"token expired"})", " HTTP 401: token expired"},
        {403, R"({"code":403,"message":"two\nlines"})", " HTTP 403: two lines"},
    };
    const std::string token = cloud->account().token;
    ASSERT_FALSE(token.empty());
    // Six requests under four refusals give 24 rounds, and each round has its own fault and its
    // own log capture.
    for (const auto& refusal : refusals) {
        for (const auto& request : requests) {
            SCOPED_TRACE(std::string(request.line) + " " + std::to_string(refusal.status) + " " + refusal.body);
            lc::Fault fault;
            fault.kind = lc::Fault::Kind::Status;
            fault.status = refusal.status;
            fault.body = refusal.body;
            cloud->setFault("", request.path, fault);
            LogCapture log;
            request.send();
            // Cleared straight after the request so that no fault outlives its round.
            cloud->clearFaults();
            const auto errors = log.texts(err);
            // For the upload under 401, the expected line is "Upload request failed. HTTP 401:
            // token expired (", then the file path, then ")".
            EXPECT_TRUE(log.contains(err, request.line + std::string(refusal.reason) + request.named))
                << (errors.empty() ? std::string("no error line") : errors[0]);
            for (const auto& line : log.lines())
                EXPECT_EQ(line.text.find(token), std::string::npos) << line.text;
            // Drained every round. A 401 must be announced exactly once, with the reason minus its
            // leading space; any other status announces nothing.
            const auto announced = takeLoginRefusals();
            if (refusal.status == 401)
                EXPECT_EQ(announced, std::vector<std::string>{"HTTP 401: token expired"});
            else
                EXPECT_TRUE(announced.empty());
        }
    }
}

} // namespace
