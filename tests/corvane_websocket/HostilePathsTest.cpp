// Server pushes and local programs' lines that name paths through a link, with "..", or in
// another spelling of a sync folder: the real engine (WSS channel, sync task thread, directory
// monitor, change handler) touches nothing outside the sync root, and sends the server nothing
// it did itself on the server's word.
#include <filesystem>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/app/SignalStation.h"
#include "Corvane/src/monitor/DirectoryMonitor.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/MonitorThread.h"
#include "Corvane/src/workers/SyncFileChangeHandlerThread.h"
#include "Corvane/src/workers/SyncTaskThread.h"
#include "tests/corvane_websocket/WebSocketFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using itemfiles::linuxOf;
using itemfiles::writePlain;

class HostilePathsTest : public wstest::WebSocketTest {
protected:
    void SetUp() override
    {
        WebSocketTest::SetUp();
        ASSERT_TRUE(startChannelAndTaskThread());
        writePlain(kOutside + "\\canary.txt", "canary");
        writePlain(kOutside + "\\deep\\more.txt", "more");
    }

    void TearDown() override
    {
        if (monitoring)
            MonitorThread::getInstance()->stop();
        SyncTaskThread::getInstance()->stop();
        SyncTaskThread::getInstance()->waitUntilFinished();
        WebSocketTest::TearDown();
    }

    std::int64_t change(const nlohmann::json& body)
    {
        const nlohmann::json reply = control("/control/tree", body);
        EXPECT_EQ(reply.value("ok", false), true) << body.dump();
        return reply.contains("item") ? reply["item"].value("fileId", std::int64_t{0}) : 0;
    }

    // A sync folder made on the server, with its local folder placeholder.
    std::int64_t addSyncFolder(const std::string& name)
    {
        const std::int64_t id = change({{"op", "add"}, {"path", "/" + name}, {"folder", true}, {"syncFolder", true}});
        const std::string local = kCache + "\\" + name;
        EXPECT_TRUE(waitFor([&] { return SyncDataStore::getInstance()->getSandboxId(local) == id && existsOnDisk(local); }));
        return id;
    }

    std::int64_t addPlaced(const std::string& serverPath, const nlohmann::json& extra = {{"content", "abc"}})
    {
        nlohmann::json body{{"op", "add"}, {"path", serverPath}};
        body.update(extra);
        const std::int64_t id = change(body);
        EXPECT_TRUE(placed(localOf(serverPath), id)) << serverPath;
        return id;
    }

    static std::string localOf(const std::string& serverPath)
    {
        std::string local = kCache + serverPath;
        for (char& c : local)
            if (c == '/')
                c = '\\';
        return local;
    }

    static bool placed(const std::string& path, std::int64_t id)
    {
        return waitFor([&] {
            return existsOnDisk(path) && qm::SyncFileHandler::getPlaceholderFileId(path) == id
                   && SyncDataStore::getInstance()->getFileRecord(path).id == id && SyncTaskQueue::isEmpty();
        });
    }

    void startMonitor()
    {
        qmtest::LogCapture log;
        SyncFileChangeHandlerThread::getInstance()->start(false);
        DirectoryMonitor::getInstance()->addWatchPath(QString::fromStdString(kCache));
        MonitorThread::getInstance()->start(false);
        monitoring = true;
        ASSERT_TRUE(waitFor([&] { return log.contains(spdlog::level::info, "Monitoring path:" + kCache); }));
    }

    void link(const std::string& at, const std::string& target) const
    {
        fs::create_directory_symlink(linuxOf(target), linuxOf(at));
    }

    size_t requestsTo(const char* path) const
    {
        size_t count = 0;
        for (const auto& record : cloud->requests())
            count += record.request.path == path ? 1 : 0;
        return count;
    }

    void expectOutsideUntouched() const
    {
        EXPECT_EQ(qmtest::TestMachine::readFile(linuxOf(kOutside + "\\canary.txt")), "canary");
        EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(kOutside + "\\canary.txt"), 0);
        size_t entries = 0;
        for (auto it = fs::recursive_directory_iterator(linuxOf(kOutside)); it != fs::recursive_directory_iterator(); ++it)
            ++entries;
        EXPECT_EQ(entries, 3u) << "nothing added to or taken from the outside folder";
    }

    const std::string kOutside = "C:\\Users\\u\\Outside";
    const std::string s = kCache + "\\S";
    bool monitoring = false;
};

// With S\link leading to a folder outside the root, pushes through the link are refused.
TEST_F(HostilePathsTest, PushesThroughALinkOutOfTheRootChangeNothing)
{
    addSyncFolder("S");
    const std::int64_t fileId = addPlaced("/S/a.txt");
    link(s + "\\link", kOutside);
    qmtest::LogCapture log;

    cloud->push(push("MOVE", {entry("/S/link/a.txt", fileId, 0, 0, "/S/a.txt")}));
    cloud->push(push("RENAME", {entry("/S/link/b.txt", fileId, 0, 0, "/S/a.txt")}));
    cloud->push(push("ADD", {entry("/S/link/new.txt", 901)}));
    cloud->push(push("ADD", {entry("/S/link/deep/new.txt", 902)}));
    cloud->push(push("COVER", {entry("/S/link/canary.txt", 903)}));
    cloud->push(push("DELETE", {entry("/S/link/deep", 904, 1)}));
    cloud->push(push("DELETE", {entry("/S/link", 905, 1)}));
    const std::int64_t laterId = change({{"op", "add"}, {"path", "/S/later.txt"}, {"content", "z"}});
    ASSERT_TRUE(placed(s + "\\later.txt", laterId));

    EXPECT_TRUE(placed(s + "\\a.txt", fileId));
    expectOutsideUntouched();
    EXPECT_TRUE(fs::is_symlink(linuxOf(s + "\\link")));
    EXPECT_FALSE(log.texts(spdlog::level::err).empty());
}

// The engine's deletion on the server's word is never sent back as the user's, whatever the
// spelling of the path; spellings that are no path of a root change nothing.
TEST_F(HostilePathsTest, ADeletePushInAnySpellingIsNotEchoedToTheServer)
{
    struct Case {
        std::string folder;
        std::string pushed;  // with {} for the folder's name
        bool deleted;
    };
    const Case cases[] = {
        {"T1", "/T1/", true},   {"T2", "/T2", true},    {"T3", "//T3", false},
        {"T4", "/T4/.", false}, {"T5", "/T5/d/", true},
    };
    std::map<std::string, std::int64_t> ids;
    for (const Case& c : cases) {
        ids[c.folder] = addSyncFolder(c.folder);
        addPlaced("/" + c.folder + "/keep.txt");
        ids[c.folder + "/d"] = addPlaced("/" + c.folder + "/d", {{"folder", true}});
        addPlaced("/" + c.folder + "/d/in.txt");
    }
    startMonitor();
    // The engine's own making of these items is no longer fresh when the deletions come.
    std::this_thread::sleep_for(3s);
    for (const Case& c : cases) {
        const bool sub = c.pushed.find("/d") != std::string::npos;
        cloud->push(push("DELETE", {entry(c.pushed, ids[sub ? c.folder + "/d" : c.folder], 1)}));
    }
    for (const Case& c : cases) {
        const bool sub = c.pushed.find("/d") != std::string::npos;
        const std::string local = kCache + "\\" + c.folder + (sub ? "\\d" : "");
        if (c.deleted)
            EXPECT_TRUE(waitFor([&] { return !existsOnDisk(local); })) << c.pushed;
        else
            EXPECT_TRUE(existsOnDisk(local)) << c.pushed;
    }
    // A user's own change once the handler's wait for removals (2 s) has run out goes up; the
    // handler sends its requests one after another, so an echoed deletion would come first.
    std::this_thread::sleep_for(3500ms);
    writePlain(kCache + "\\T4\\mine.txt", "mine");
    ASSERT_TRUE(cloud->waitForRequests(qm::localcloud::kUploadPath, 1, 20s));
    EXPECT_EQ(requestsTo(qm::localcloud::kFileDeletePath), 0u);
    for (const Case& c : cases)
        EXPECT_TRUE(cloud->tree().find(cloud->account().userId, "/" + c.folder + "/d/in.txt").has_value()) << c.pushed;
}

// "Changed:" lines of the application pipe that name a path outside every root, by ".." or
// through a link, are dropped: no upload and no delete request names them.
TEST_F(HostilePathsTest, PipeLinesOutsideTheRootsAreDropped)
{
    addSyncFolder("S");
    link(s + "\\link", kOutside);
    writePlain("C:\\Users\\u\\canary.txt", "top");
    SyncFileChangeHandlerThread::getInstance()->start(false);
    const std::wstring lines[] = {
        L"Changed:1:0:20:" + utf8ToWide(s) + L"\\..\\..\\canary.txt",
        L"Changed:2:0:0:" + utf8ToWide(s) + L"\\..",
        L"Changed:2:0:0:" + utf8ToWide(s) + L"\\zz\\..\\..",
        L"Changed:1:0:20:" + utf8ToWide(s) + L"\\link\\canary.txt",
        L"Changed:1:0:10:" + utf8ToWide(s) + L"\\link",
        L"Changed:3:0:20:" + utf8ToWide(s) + L"\\link\\deep\\more.txt",
    };
    qmtest::LogCapture log;
    for (const std::wstring& line : lines)
        qm::SignalStation::getInstance()->handlePipeCommand(INVALID_HANDLE_VALUE, line);
    // A line for a file of the root after them is served.
    writePlain(s + "\\fine.txt", "fine");
    qm::SignalStation::getInstance()->handlePipeCommand(INVALID_HANDLE_VALUE,
                                                        L"Changed:1:0:20:" + utf8ToWide(s) + L"\\fine.txt");
    ASSERT_TRUE(cloud->waitForRequests(qm::localcloud::kUploadPath, 1, 20s));
    ASSERT_TRUE(waitFor([] { return SyncTaskQueue::isEmpty(); }));
    EXPECT_EQ(requestsTo(qm::localcloud::kUploadPath), 1u);
    EXPECT_EQ(requestsTo(qm::localcloud::kFileDeletePath), 0u);
    for (const auto& record : cloud->requests())
        if (record.request.path == qm::localcloud::kUploadPath) {
            EXPECT_NE(record.request.body.find("/S/fine.txt"), std::string::npos) << record.request.body;
        }
    size_t refused = 0;
    for (const std::string& text : log.texts(spdlog::level::err))
        refused += text.rfind("Sync item refused", 0) == 0 ? 1 : 0;
    EXPECT_EQ(refused, std::size(lines));
    expectOutsideUntouched();
}

} // namespace
