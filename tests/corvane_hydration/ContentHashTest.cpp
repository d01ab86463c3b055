// A body of the file's length is kept only when it has the MD5 the service listed for the file
// (the etag its row keeps, or, when the row keeps none, the etag of the file's entry in its
// folder's listing): other bytes fail the open, nothing of them stays, and the next open brings
// the service's bytes.
#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/model/SyncTask.h"
#include "Corvane/src/store/SyncDataStore.h"
#include "tests/corvane_hydration/HydrationFixture.h"
#include "tests/support/LogCapture.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/localcloud/cloud/Md5Hex.h"

namespace hydrationtest {
namespace {

using qm::localcloud::Fault;
using qmtest::LogCapture;

std::string upperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The bytes with the one at `at` changed.
std::string withByteChanged(std::string bytes, size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

// The root stands for the cloud's folder "/hashed": its files' entries are listed there.
class ContentHashTest : public HydrationTest {
protected:
    void SetUp() override
    {
        HydrationTest::SetUp();
        const auto folder = cloud->tree().add(user, kFolder, 1, {});
        ASSERT_TRUE(folder.has_value());
        ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(folder->id, kRoot));
    }

    static constexpr const char* kFolder = "/hashed";

    // The cloud's file in the folder and its placeholder under the root; the placeholder's path.
    std::string addFolderFile(const std::string& name, const std::string& content)
    {
        const auto item = cloud->tree().add(user, std::string(kFolder) + "/" + name, 0, content);
        EXPECT_TRUE(item.has_value()) << name;
        return item ? addPlaceholder(name, item->id, static_cast<std::int64_t>(content.size())) : std::string();
    }

    std::int64_t folderFileId(const std::string& name)
    {
        const auto item = cloud->tree().find(user, std::string(kFolder) + "/" + name);
        return item ? item->id : 0;
    }

    // The cloud's file, its placeholder and its row as the listing (or a push, without an etag)
    // leaves them, with this etag.
    std::string addListedFile(const std::string& name, const std::string& content, const std::string& etag)
    {
        const std::string path = addFolderFile(name, content);
        SyncTask task;
        task.path = path;
        task.info = record(name, folderFileId(name), 0, static_cast<std::int64_t>(content.size()));
        task.info.etag = etag;
        EXPECT_TRUE(SyncDataStore::getInstance()->insertFileRecord(task, 0)) << name;
        return path;
    }

    void serveBody(const std::string& body)
    {
        Fault fault;
        fault.kind = Fault::Kind::Status;
        fault.body = body;
        cloud->setFault("GET", qm::localcloud::kDownloadLocationPath, fault);
    }
};

TEST_F(ContentHashTest, BytesOtherThanTheListedHashFailTheOpenAndStayOut)
{
    struct Case {
        const char* what;
        size_t size;
        size_t changedAt;
    };
    const std::vector<Case> cases{
        {"a file under one block", 100, 0},
        {"the first block of many", 20000, 5},
        {"a block before the final one", 20000, 9000},
        // The final block is held back until the body has ended: it is never handed over.
        {"the final block", 20000, 19999},
        {"a file of whole blocks, its last byte", 8192, 8191},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string content = patternBytes(c.size);
        const std::string path = addListedFile("wrong" + std::to_string(i) + ".bin", content,
                                               qm::localcloud::md5Hex(content));
        const std::string wrong = withByteChanged(content, c.changedAt);
        serveBody(wrong);
        LogCapture log;
        EXPECT_EQ(open(path), E_FAIL);
        EXPECT_TRUE(CloudFiles::isDehydrated(path));
        EXPECT_TRUE(log.contains(spdlog::level::err, "Download failed: the body's MD5 " + qm::localcloud::md5Hex(wrong) +
                                                         " is not the file's " + qm::localcloud::md5Hex(content)));
        EXPECT_FALSE(log.contains(spdlog::level::info, "Download completed"));
        // Nothing of the wrong bytes stands in for the file: the next open fetches the service's.
        cloud->clearFaults();
        ASSERT_EQ(open(path), S_OK);
        EXPECT_TRUE(contentOf(path) == content);
    }
}

TEST_F(ContentHashTest, WithoutAnEtagInTheRowTheFoldersListingNamesTheHash)
{
    // A push leaves the row without an etag, and a placeholder may be read before its row is
    // written: the entry of the file in its folder's listing tells the hash.
    struct Case {
        const char* what;
        bool withRow;
    };
    const std::vector<Case> cases{{"a row without an etag", true}, {"no row yet", false}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = "pushed" + std::to_string(i) + ".bin";
        const std::string content = patternBytes(9000);
        const std::string path = c.withRow ? addListedFile(name, content, "") : addFolderFile(name, content);
        const std::string wrong = withByteChanged(content, 4500);
        serveBody(wrong);
        LogCapture log;
        EXPECT_EQ(open(path), E_FAIL);
        EXPECT_TRUE(CloudFiles::isDehydrated(path));
        EXPECT_TRUE(log.contains(spdlog::level::err, "Download failed: the body's MD5 " + qm::localcloud::md5Hex(wrong) +
                                                         " is not the file's " + qm::localcloud::md5Hex(content)));
        cloud->clearFaults();
        ASSERT_EQ(open(path), S_OK);
        EXPECT_TRUE(contentOf(path) == content);
    }
}

TEST_F(ContentHashTest, AListingThatCannotBeReadKeepsNothing)
{
    const std::string content = patternBytes(5000);
    const std::string path = addListedFile("unlisted.bin", content, "");
    Fault refused;
    refused.kind = Fault::Kind::Status;
    refused.status = 500;
    cloud->setFault("GET", qm::localcloud::kFileListPath, refused);
    LogCapture log;
    EXPECT_EQ(open(path), E_FAIL);
    EXPECT_TRUE(CloudFiles::isDehydrated(path));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Download failed: the file's content hash could not be read from its folder's listing. " +
                                 path));
    EXPECT_EQ(requestsTo(qm::localcloud::kDownloadLocationPath), 0u) << "no body fetched that could not be checked";
    cloud->clearFaults();
    ASSERT_EQ(open(path), S_OK);
    EXPECT_TRUE(contentOf(path) == content);
}

TEST_F(ContentHashTest, TheServicesBytesHydrateWhateverFormTheirEtagHas)
{
    struct Case {
        const char* what;
        size_t size;
        std::string (*etag)(const std::string& content);
    };
    const std::vector<Case> cases{
        {"lower-case MD5", 20000, [](const std::string& c) { return qm::localcloud::md5Hex(c); }},
        {"upper-case MD5", 4096, [](const std::string& c) { return upperCase(qm::localcloud::md5Hex(c)); }},
        // A row without a tag leaves the hash to the listing.
        {"no etag", 5000, [](const std::string&) { return std::string(); }},
        // A tag that is no MD5 says nothing of the bytes: the length alone decides.
        {"a tag that is no MD5", 5000, [](const std::string&) { return std::string("v2-1734280000"); }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string content = patternBytes(c.size);
        const std::string path = addListedFile("right" + std::to_string(i) + ".bin", content, c.etag(content));
        LogCapture log;
        ASSERT_EQ(open(path), S_OK);
        EXPECT_FALSE(CloudFiles::isDehydrated(path));
        EXPECT_TRUE(contentOf(path) == content);
        EXPECT_TRUE(log.texts(spdlog::level::err).empty());
    }
}

TEST_F(ContentHashTest, ARowOfAnotherVersionSaysNothingOfTheBytes)
{
    // The row names another id or size than the placeholder asks for (a row not yet rewritten
    // for a newer version): its etag is not this download's, and the service's bytes hydrate.
    const std::string content = patternBytes(6000);
    const std::string path = addFolderFile("other version.bin", content);
    const std::int64_t fileId = folderFileId("other version.bin");
    for (const auto& [id, size] : {std::pair<std::int64_t, std::int64_t>{fileId + 1000, 6000},
                                   std::pair<std::int64_t, std::int64_t>{fileId, 5000}}) {
        SyncTask task;
        task.path = path;
        task.info = record("other version.bin", id, 0, size);
        task.info.etag = qm::localcloud::md5Hex("an older version");
        ASSERT_TRUE(SyncDataStore::getInstance()->insertFileRecord(task, 0));
        ASSERT_EQ(open(path), S_OK) << id << " " << size;
        EXPECT_TRUE(contentOf(path) == content);
        ASSERT_TRUE(CloudFiles::dehydratePlaceholder(path));
    }
}

} // namespace
} // namespace hydrationtest
