// The upload and stop-upload requests against the local cloud: what is sent, how each kind of
// reply ends, and what the upload path and the in-progress flag hold afterwards.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CommonPart/constants/SharedConstants.h"
#include "CommonPart/database/ConfigValues.h"
#include "CommonPart/file/FileUtil.h"
#include "CommonPart/system/SystemUtil.h"
#include "CommonPart/text/TextConversion.h"
#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/flags/EngineFlags.h"
#include "Corvane/src/network/NetworkManager.h"
#include "Corvane/src/network/TransferLimits.h"
#include "Corvane/src/network/UploadedFile.h"
#include "Corvane/src/store/LoginValues.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/syncfile/BothSidesFacts.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "Corvane/src/syncfile/UploadPreChecks.h"
#include "Corvane/src/syncfile/UploadsToSend.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/workers/InitSyncFileThread.h"
#include "Corvane/src/workers/OfflineSyncThread.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/corvane_upload/UploadFixture.h"
#include "tests/support/LogCapture.h"

namespace {

using qm::localcloud::Fault;
using qmtest::LogCapture;
using spdlog::level::err;
using uploadtest::ShownState;

// The code is preset to this value before sendUpload. A test that still reads 77 afterwards knows
// sendUpload never wrote a code, either because nothing was sent or because no reply was read.
constexpr int kUnwritten = 77;

// Reads the whole file as raw bytes, so the cloud's content can be compared with what is on disk
// once the writer thread has stopped.
std::string readFile(const std::string& linuxPath)
{
    std::ifstream in(linuxPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UploadRequestTest : public uploadtest::UploadTest {
protected:
    void SetUp() override
    {
        UploadTest::SetUp();
        // Reset for each test so that a check of the flag sees only this test's uploads.
        uploadInProgress.store(false);
    }

    int upload(const std::string& path)
    {
        int code = kUnwritten;
        qm::sendUpload(&code, uploadTask(path));
        return code;
    }

    // The status and keepBytes go into the fault unchanged, and the fault applies to the upload
    // endpoint alone; FailedExchangesWriteNoCode is the caller that passes 5 for keepBytes.
    void failUpload(Fault::Kind kind, int status = 200, std::size_t keepBytes = 0)
    {
        Fault fault;
        fault.kind = kind;
        fault.status = status;
        fault.keepBytes = keepBytes;
        cloud->setFault("", uploadPath(), fault);
    }
};

TEST_F(UploadRequestTest, AnAcceptedFileBecomesAnInSyncPlaceholderWithTheCloudIdentity)
{
    const std::string path = kDocs + "\\new.txt";
    itemfiles::writePlain(path, "first");
    EXPECT_EQ(upload(path), 0);
    const auto item = cloudItem("/Docs/new.txt");
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(cloud->tree().content(user, item->id), "first");
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), item->id);
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path));
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    EXPECT_EQ(row.id, item->id);
    EXPECT_EQ(row.hash, item->etag);
    // A successful upload shows exactly one state, 2, with the file's name.
    EXPECT_EQ(states(), (std::vector<ShownState>{{2, "new.txt"}}));

    // A changed file replaces the cloud's under the same id.
    itemfiles::writePlain(path, "second, longer");
    EXPECT_EQ(upload(path), 0);
    EXPECT_EQ(cloudItem("/Docs/new.txt")->id, item->id);
    EXPECT_EQ(cloud->tree().content(user, item->id), "second, longer");
    // 14 is the length of "second, longer", so the row follows the replacing upload.
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(path).size, 14);
}

TEST_F(UploadRequestTest, TheRowOfAnAcceptedFileHoldsItsSizeAndTimesSoItIsNotSentAgain)
{
    const std::string path = kDocs + "\\dated.txt";
    itemfiles::writePlain(path, "dated content");
    // A write time years before the file's creation here, so the two cannot be taken for each other.
    FILETIME written{};
    timeToFileTime(1577836800, &written); // 2020-01-01
    // The handle is opened with FILE_WRITE_ATTRIBUTES only. The null creation and access arguments
    // leave those two times unchanged, so only the last write time moves.
    HANDLE file = CreateFileW(utf8ToWide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
    // Without this guard the row checks below could not tell ctime from mtime.
    ASSERT_NE(getCreationTimeText(path), getModificationTimeText(path));

    EXPECT_EQ(upload(path), 0);
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    // 13 is the length of "dated content".
    EXPECT_EQ(row.size, 13);
    EXPECT_EQ(row.ctime, getCreationTimeText(path));
    EXPECT_EQ(row.mtime, getModificationTimeText(path));
    // With size and both times in the row, alreadySent reports the file as sent.
    EXPECT_TRUE(qm::alreadySent(path));
}

TEST_F(UploadRequestTest, EachReplyEndsWithItsCodeItsLineAndAMarkOnlyForRefusals)
{
    struct Case {
        const char* name;
        std::string body;  // served with HTTP 200
        int code;
        const char* mark;  // the message shown on the file; null: no mark
        std::string line;
    };
    // 4015 comes back unchanged with no mark; 5003 comes back with the message as a mark; code 0
    // with a zero or negative id ends with -1 and a mark. An empty body leaves kUnwritten, and
    // each of the other unreadable replies ends with -1.
    const Case cases[] = {
        {"held.txt", R"({"code":4015,"message":"busy"})", 4015, nullptr, "upload response: busy"},
        {"refused.txt", R"({"code":5003,"message":"不允许"})", 5003, "不允许",
         "Upload refused, code 5003: 不允许 (" + kDocs + "\\refused.txt)"},
        {"no id.txt", R"({"code":0,"message":"no id","data":{"id":0,"etag":""}})", -1, "no id",
         "Upload refused, no id: no id (" + kDocs + "\\no id.txt)"},
        // "data" is read only for code 0: a held or refused upload is whatever else it holds.
        {"held text data.txt", R"({"code":4015,"message":"held","data":""})", 4015, nullptr, "upload response: held"},
        {"held list data.txt", R"({"code":4015,"message":"held","data":[]})", 4015, nullptr, "upload response: held"},
        {"refused text data.txt", R"({"code":5003,"message":"不允许","data":""})", 5003, "不允许",
         "Upload refused, code 5003: 不允许 (" + kDocs + "\\refused text data.txt)"},
        {"refused list data.txt", R"({"code":5003,"message":"不允许","data":[1]})", 5003, "不允许",
         "Upload refused, code 5003: 不允许 (" + kDocs + "\\refused list data.txt)"},
        {"negative id.txt", R"({"code":0,"message":"ok","data":{"id":-7,"etag":"e"}})", -1, "ok",
         "upload response: id -7 refused for " + kDocs + "\\negative id.txt"},
        // Unreadable replies fail without a mark.
        {"html.txt", "<html>busy</html>", -1, nullptr, "upload response: <html>busy</html>"},
        {"code text.txt", R"({"code":"0","data":{"id":5}})", -1, nullptr, R"(upload response: {"code":"0","data":{"id":5}})"},
        {"id text.txt", R"({"code":0,"data":{"id":"5"}})", -1, nullptr, R"(upload response: {"code":0,"data":{"id":"5"}})"},
        {"empty.txt", "", kUnwritten, nullptr, "Upload response is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kDocs + "\\" + c.name;
        itemfiles::writePlain(path, "x");
        answerUpload(c.body);
        clearStates();
        LogCapture log;
        EXPECT_EQ(upload(path), c.code);
        // Each case logs exactly one error line, and the line is the one given in its row.
        EXPECT_EQ(log.texts(err), std::vector<std::string>{c.line});
        std::vector<ShownState> expected{{2, c.name}};
        // Only a 4015 reply adds state 4 after the usual state 2.
        if (c.code == 4015)
            expected.emplace_back(4, c.name);
        EXPECT_EQ(states(), expected);
        // An empty result is only known once the whole wait has run out, so cases expecting no
        // mark wait 200 ms; cases expecting a mark return as soon as it appears.
        const auto marks = shownMarks(path, c.mark != nullptr ? 3000 : 200);
        if (c.mark == nullptr) {
            EXPECT_TRUE(marks.empty());
        } else {
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_EQ(marks[0].value, c.mark);
        }
        // No outcome in the table leaves an in-sync placeholder.
        EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(path));
    }
}

TEST_F(UploadRequestTest, AnIdAnotherFileHoldsIsRefused)
{
    const std::string held = kDocs + "\\file_13.txt";
    itemfiles::writePlain(held, "thirteen");
    ASSERT_EQ(upload(held), 0);
    const std::int64_t heldId = cloudItem("/Docs/file_13.txt")->id;

    const std::string path = kDocs + "\\new.txt";
    itemfiles::writePlain(path, "new");
    // A successful reply whose id belongs to file_13.txt.
    answerUpload(R"({"code":0,"message":"ok","data":{"id":)" + std::to_string(heldId) + R"(,"etag":"e"}})");
    LogCapture log;
    EXPECT_EQ(upload(path), -1);
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"upload response: id " + std::to_string(heldId) +
                                                       " refused for " + path + ", held by " + held});
    // Nothing of the other file is taken: its row and placeholder stay, the new file has none.
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(held).id, heldId);
    // An id of -1 and a placeholder id of 0 are how the store and the handler report that the new
    // file has none.
    EXPECT_EQ(SyncDataStore::getInstance()->getFileRecord(path).id, -1);
    EXPECT_EQ(qm::SyncFileHandler::getPlaceholderFileId(path), 0);
    EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(path));
    const auto marks = shownMarks(path);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].value, "ok");
}

TEST_F(UploadRequestTest, FailedExchangesWriteNoCode)
{
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "0123456789012345678901234567890123456789");
    // Three failed exchanges: HTTP 500, a reply cut after 5 bytes, and a dropped connection. In
    // all three sendUpload must leave the code untouched.
    for (const auto& [kind, status] : {std::pair{Fault::Kind::Status, 500}, std::pair{Fault::Kind::Truncate, 200},
                                       std::pair{Fault::Kind::Drop, 200}}) {
        SCOPED_TRACE(status);
        failUpload(kind, status, 5);
        LogCapture log;
        EXPECT_EQ(upload(path), kUnwritten);
        const auto errors = log.texts(err);
        ASSERT_EQ(errors.size(), 1u);
        // rfind at position 0 returns 0 only when the error line starts with this text.
        EXPECT_EQ(errors[0].rfind("Upload request failed.", 0), 0u) << errors[0];
        // The upload path still names the file, so a stop can still reach it.
        EXPECT_EQ(manager->getUploadPath(), path);
        // The in-progress flag also stays set after the failure.
        EXPECT_TRUE(uploadInProgress.load());
    }
}

TEST_F(UploadRequestTest, NothingIsSentForAMissingFileOrOneOutsideEverySyncRoot)
{
    LogCapture log;
    // A missing file still shows state 2, but it logs no error and writes no code.
    EXPECT_EQ(upload(kDocs + "\\gone.txt"), kUnwritten);
    EXPECT_EQ(states(), (std::vector<ShownState>{{2, "gone.txt"}}));
    EXPECT_TRUE(log.texts(err).empty());

    // This path lies under no sync root; the expected error line keeps the code's own spelling
    // "sanboxPath".
    const std::string outside = "C:\\Users\\u\\Other\\a.txt";
    itemfiles::writePlain(outside, "mine");
    EXPECT_EQ(upload(outside), kUnwritten);
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"sanboxPath is null. " + outside});
    // Neither case reaches the service.
    EXPECT_EQ(uploadsSent(), 0u);
}

TEST_F(UploadRequestTest, APlaceholderWhoseDataIsNotOnTheDiskIsNeverUploaded)
{
    struct Case {
        const char* name;
        const char* foreignBytes;  // written over the start of the dehydrated file by another program
    };
    const Case cases[] = {
        {"dehydrated.txt", nullptr},
        {"partly filled.txt", "not the user's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qm::localcloud::CloudItem item = addSynced(c.name, 0);
        const std::string path = kDocs + "\\" + c.name;
        ASSERT_TRUE(CloudFiles::dehydratePlaceholder(path));
        // The bytes are written through the Linux path over the start of the file, and the next
        // check shows the item still reads as dehydrated.
        if (c.foreignBytes != nullptr) {
            std::fstream file(itemfiles::linuxOf(path), std::ios::in | std::ios::out | std::ios::binary);
            file << c.foreignBytes;
        }
        ASSERT_TRUE(CloudFiles::isDehydrated(path));
        const std::size_t sent = uploadsSent();
        const auto before = cloud->tree().content(user, item.id);
        LogCapture log;
        EXPECT_EQ(upload(path), kUnwritten);
        // No request is sent, one warning names the path, and the cloud's content stays as it was.
        EXPECT_EQ(uploadsSent(), sent);
        EXPECT_EQ(log.texts(spdlog::level::warn),
                  std::vector<std::string>{"Not uploaded: the placeholder's data is not on the disk. " + path});
        EXPECT_EQ(cloud->tree().content(user, item.id), before);
    }
}

// Another file of the same size put in its place with the replaced one's times kept, as a copy
// that keeps times does: neither the size nor the write time tells it from the one sent.
void replaceKeepingSizeAndTimes(const std::string& path, const std::string& content)
{
    // Writes the content to a temporary file, gives it the old access and write times with
    // utimensat, then renames it over the original. The content must match the old size: "FIRST"
    // against "first" is 5 bytes each. A failed ASSERT returns early from this void helper.
    const std::string linuxPath = itemfiles::linuxOf(path);
    struct stat before {};
    ASSERT_EQ(::stat(linuxPath.c_str(), &before), 0);
    ASSERT_EQ(static_cast<off_t>(content.size()), before.st_size);
    const std::string temporary = linuxPath + ".tmp";
    std::ofstream(temporary, std::ios::binary) << content;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
    ASSERT_EQ(::rename(temporary.c_str(), linuxPath.c_str()), 0);
}

TEST_F(UploadRequestTest, AFileRewrittenWhileTheReplyIsHeldIsNotMarkedInSyncButQueuedAgain)
{
    const struct {
        const char* name;
        std::string rewrite;
        bool keepsSizeAndTimes;
    } cases[] = {
        {"held.txt", "second, written while the reply was held", false},
        {"same-size.txt", "FIRST", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kDocs + "\\" + c.name;
        const std::string servicePath = std::string("/Docs/") + c.name;
        itemfiles::writePlain(path, "first");
        SyncTaskQueue::clear();
        Fault hold;
        hold.kind = Fault::Kind::Hold;
        // The hold fault keeps the reply back until clearFaults, so the rewrite lands between the
        // request and its reply.
        cloud->setFault("", uploadPath(), hold);
        const std::size_t before = uploadsSent();
        // The path is captured by value because the lambda runs on another thread; this is
        // captured for upload().
        auto pending = std::async(std::launch::async, [this, path] { return upload(path); });
        // Waiting for the request to reach the service makes sure the rewrite comes after the
        // upload read the file.
        ASSERT_TRUE(cloud->waitForRequests(uploadPath(), before + 1, std::chrono::seconds(10)));
        if (c.keepsSizeAndTimes)
            replaceKeepingSizeAndTimes(path, c.rewrite);
        else
            itemfiles::writePlain(path, c.rewrite);
        cloud->clearFaults();
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the reply came";
        EXPECT_EQ(pending.get(), 0);
        EXPECT_FALSE(CloudFiles::isInSyncPlaceholder(path));
        // The row names what the service holds now, so that a listing after a kill does not take
        // it for a newer version of someone else's; the rewrite still reads as a change to send.
        const auto sent = cloudItem(servicePath);
        ASSERT_TRUE(sent.has_value());
        const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
        EXPECT_EQ(row.id, sent->id);
        EXPECT_EQ(row.hash, sent->etag);
        // 5 is the size of "first", the content that was sent, not the size of the rewrite.
        EXPECT_EQ(row.size, 5);
        // Only the rewrite that changes the size is checked with holdsUnsentChange; the same-size
        // case is shown only by the upload being queued again.
        if (!c.keepsSizeAndTimes) {
            EXPECT_TRUE(qm::holdsUnsentChange(path, row));
        }
        SyncTask queued;
        {
            // The head of the queue is copied with queueMutex held.
            std::lock_guard<std::mutex> lock(SyncTaskQueue::queueMutex());
            ASSERT_TRUE(SyncTaskQueue::copyHeadWhileLocked(queued));
        }
        EXPECT_EQ(queued.kind, SyncTaskKind::Upload);
        EXPECT_EQ(queued.path, path);

        // The upload queued again sends the rewrite, and its reply marks the file in sync.
        SyncTaskQueue::clear();
        // The queue was emptied just before, so this is a direct upload; the emptiness check below
        // then shows that the in-sync reply queued nothing new.
        EXPECT_EQ(upload(path), 0);
        EXPECT_EQ(cloud->tree().content(user, cloudItem(servicePath)->id), c.rewrite);
        EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path));
        EXPECT_TRUE(SyncTaskQueue::isEmpty());
    }
}

// A log written without pause while the service reads it: the service holds more than the file
// held when the request went out. The row names the version the service holds (its id, tag and
// size), so the next upload takes it for the engine's own and goes up over it.
TEST_F(UploadRequestTest, AFileWrittenWhileTheServiceReadsItIsRecordedAsTheVersionTheServiceHolds)
{
    const std::string path = kDocs + "\\growing.log";
    itemfiles::writePlain(path, "the first line\n");
    SyncTaskQueue::clear();
    std::atomic<bool> uploading{true};
    // Appends a line every 200 µs until the upload returns, so the file keeps growing while the
    // service reads it.
    std::thread writer([&] {
        for (int line = 0; uploading.load(); ++line) {
            std::ofstream(itemfiles::linuxOf(path), std::ios::binary | std::ios::app) << "line " << line << "\n";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(upload(path), 0);
    uploading.store(false);
    writer.join();
    const auto held = cloudItem("/Docs/growing.log");
    ASSERT_TRUE(held.has_value());
    const SandboxObject row = SyncDataStore::getInstance()->getFileRecord(path);
    EXPECT_EQ(row.id, held->id);
    EXPECT_EQ(row.hash, held->etag);
    // The size in the row is the one the service read.
    EXPECT_EQ(row.size, held->size) << "the size the service read, not the one taken before the request";

    LogCapture log;
    SyncTaskQueue::clear();
    EXPECT_EQ(upload(path), 0);
    // The second upload is not turned away as another version; the service ends with the whole
    // file as it is on disk, and the placeholder is in sync.
    EXPECT_FALSE(log.contains(spdlog::level::info, "Upload not sent, the service holds another version"));
    EXPECT_EQ(cloud->tree().content(user, held->id), std::optional<std::string>(readFile(itemfiles::linuxOf(path))));
    EXPECT_TRUE(CloudFiles::isInSyncPlaceholder(path));
    // No entry in the folder may carry that name fragment, so the upload made no second copy
    // beside the file.
    for (const auto& entry : std::filesystem::directory_iterator(itemfiles::linuxOf(kDocs)))
        EXPECT_EQ(entry.path().filename().string().find("冲突副本"), std::string::npos) << entry.path();
}

// A new file removed, or renamed, while the service read it for its first upload: what the upload
// left at the old name is deleted again, and no row stays for it.
TEST_F(UploadRequestTest, WhatAnUploadLeftAtANameTheFileLeftMeanwhileIsDeleted)
{
    const struct {
        const char* name;
        bool renamed;
    } cases[] = {{"removed.txt", false}, {"renamed.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kDocs + "\\" + c.name;
        const std::string servicePath = std::string("/Docs/") + c.name;
        itemfiles::writePlain(path, "a new file");
        SyncTaskQueue::clear();
        Fault hold;
        hold.kind = Fault::Kind::Hold;
        cloud->setFault("", uploadPath(), hold);
        const std::size_t before = uploadsSent();
        auto pending = std::async(std::launch::async, [this, path] { return upload(path); });
        ASSERT_TRUE(cloud->waitForRequests(uploadPath(), before + 1, std::chrono::seconds(10)));
        // The item exists at the service before the local file is removed or renamed.
        ASSERT_TRUE(cloudItem(servicePath).has_value());
        if (c.renamed)
            std::filesystem::rename(itemfiles::linuxOf(path), itemfiles::linuxOf(path + ".later"));
        else
            std::filesystem::remove(itemfiles::linuxOf(path));
        cloud->clearFaults();
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the reply came";
        EXPECT_EQ(pending.get(), 0);
        // After the reply, the item at the old name is gone and the store keeps no row for the
        // path.
        EXPECT_FALSE(cloudItem(servicePath).has_value()) << "nothing stays at the old name";
        EXPECT_TRUE(SyncDataStore::getInstance()->getFileRecord(path).file_path.empty()) << "no row stays";
    }
}

TEST_F(UploadRequestTest, TheBodyIsCompactInNameOrderWithTextUnescaped)
{
    struct Case {
        std::string relative;
        bool folder;
        std::string body;
    };
    // The expected bodies hold their keys in name order, are compact, and keep the non-ASCII text
    // and quotes as they are. Only the folder's body carries "notReuse":false.
    const Case cases[] = {
        {"文档 'q' 1.txt", false,
         R"({"absPath":"C:\\Users\\u\\Sync\\Docs\\文档 'q' 1.txt","conflict":2,"requestSource":1,)"
         R"("sandboxPath":"/Docs/文档 'q' 1.txt"})"},
        {"sub dir", true,
         R"({"absPath":"C:\\Users\\u\\Sync\\Docs\\sub dir","conflict":2,"notReuse":false,"requestSource":1,)"
         R"("sandboxPath":"/Docs/sub dir"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const std::size_t before = uploadsSent();
        const std::string path = kDocs + "\\" + c.relative;
        if (c.folder)
            itemfiles::makeFolder(path);
        else
            itemfiles::writePlain(path, "x");
        // The task may carry forward slashes; the service gets the Windows form.
        std::string slashed = path;
        // Every backslash becomes a forward slash in the path given to the task.
        for (char& ch : slashed)
            if (ch == '\\')
                ch = '/';
        int code = kUnwritten;
        qm::sendUpload(&code, uploadTask(slashed));
        EXPECT_EQ(code, 0);
        const auto sent = requestsTo(uploadPath());
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().request.body, c.body);
        const auto item = cloudItem("/Docs/" + c.relative);
        ASSERT_TRUE(item.has_value());
        // Type 1 marks a folder, 0 a file.
        EXPECT_EQ(item->type, c.folder ? 1 : 0);
    }
}

TEST_F(UploadRequestTest, TheHostIsReadForEachUploadAndTheStopUsesTheLastOne)
{
    const std::string base = cloud->baseUrl();
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "x");
    // An unreachable host is set before the upload. Because the upload still succeeds in reaching
    // the local cloud and leaves uploadHost at the base URL, the host must be read again for each
    // upload.
    LoginValues::uploadHost = "https://127.0.0.1:1";
    // A queued task keeps the refused file as the upload path.
    SyncTaskQueue::push(uploadTask(kDocs + "\\other.txt"));
    answerUpload(R"({"code":5003,"message":"no"})");
    EXPECT_EQ(upload(path), 5003);
    EXPECT_EQ(LoginValues::uploadHost, base);

    // The config now names the unreachable host, yet the stop still arrives at the local cloud, so
    // it uses the host the last upload read.
    ASSERT_TRUE(setConfigValue(kUploadHostKey.c_str(), "https://127.0.0.1:1"));
    clearStates();
    manager->requestStopUpload();
    const auto stops = requestsTo(stopPath());
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].request.body, R"({"absPath":"C:\\Users\\u\\Sync\\Docs\\a.txt","sandboxPath":"/Docs/a.txt"})");
    // A stop shows state 4 with the file's name.
    EXPECT_EQ(states(), (std::vector<ShownState>{{4, "a.txt"}}));
}

TEST_F(UploadRequestTest, AStopTheServiceDoesNotAnswerEndsAtTheStallBound)
{
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "x");
    // The queued task keeps the file as the upload path, so the stop has a path to send.
    SyncTaskQueue::push(uploadTask(path));
    answerUpload(R"({"code":5003,"message":"no"})");
    ASSERT_EQ(upload(path), 5003);
    Fault hang;
    hang.kind = Fault::Kind::Hang;
    cloud->setFault("", stopPath(), hang);
    // With a 1 s bound the hanging stop must give up long before the 20 s ceiling.
    qm::setStallBoundSeconds(1);
    LogCapture log;
    auto stopping = std::async(std::launch::async, [this] { manager->requestStopUpload(); });
    if (stopping.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Resetting the cloud frees the hanging request so the test can end.
        cloud.reset();
        FAIL() << "the stop kept waiting";
    }
    const auto errors = log.texts(err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Stop upload failed.", 0), 0u) << errors[0];
}

TEST_F(UploadRequestTest, AStopWithoutAnUploadPathSendsNothing)
{
    LogCapture log;
    manager->requestStopUpload();
    // With no upload path the error line ends in a single space; nothing is sent and no state is
    // shown.
    EXPECT_EQ(log.texts(err), std::vector<std::string>{"sanboxPath is null. "});
    EXPECT_TRUE(requestsTo(stopPath()).empty());
    EXPECT_TRUE(states().empty());
}

TEST_F(UploadRequestTest, TheFlagAndUploadPathFollowTheQueueAtTheReply)
{
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "x");
    answerUpload(R"({"code":5003,"message":"no"})");
    struct Case {
        const char* name;
        bool queued;
        bool inProgress;
        std::string uploadPath;
    };
    // A direct upload with an empty queue leaves both the flag and the path cleared; a task still
    // queued keeps the flag set and the path naming the file.
    const Case cases[] = {
        {"direct upload, empty queue", false, false, ""},
        {"task-thread upload, task still queued", true, true, path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncTaskQueue::clear();
        if (c.queued)
            SyncTaskQueue::push(uploadTask(path));
        EXPECT_EQ(upload(path), 5003);
        EXPECT_EQ(uploadInProgress.load(), c.inProgress);
        EXPECT_EQ(manager->getUploadPath(), c.uploadPath);
    }
}

TEST_F(UploadRequestTest, AHangingDirectUploadEndsWhenItsReconciliationThreadStops)
{
    const std::string path = kDocs + "\\a.txt";
    itemfiles::writePlain(path, "x");
    Fault hang;
    hang.kind = Fault::Kind::Hang;
    cloud->setFault("", uploadPath(), hang);
    // Each reconciliation thread is stopped in turn while an upload hangs at the service.
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"offline sync", [] { OfflineSyncThread::getInstance()->stop(); }},
        {"initial sync", [] { InitSyncFileThread::getInstance()->stop(); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        const std::size_t sent = uploadsSent();
        const std::size_t stopsSent = requestsTo(stopPath()).size();
        LogCapture log;
        auto pending = std::async(std::launch::async, [this, path] { return upload(path); });
        ASSERT_TRUE(cloud->waitForRequests(uploadPath(), sent + 1, std::chrono::seconds(10)));
        stop();
        if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            cloud.reset();  // frees the request so the test can end
            FAIL() << "the upload kept waiting";
        }
        // The stopped upload writes no code, sends one stop request naming the file, and logs
        // exactly one "Upload request failed." error.
        EXPECT_EQ(pending.get(), kUnwritten);
        const auto stopRequests = requestsTo(stopPath());
        ASSERT_EQ(stopRequests.size(), stopsSent + 1);
        EXPECT_EQ(stopRequests.back().request.body,
                  R"({"absPath":"C:\\Users\\u\\Sync\\Docs\\a.txt","sandboxPath":"/Docs/a.txt"})");
        const auto errors = log.texts(err);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("Upload request failed.", 0), 0u) << errors[0];
    }
}

} // namespace
