/*
 * Implements the hydration fixture. SetUp starts the local cloud, writes the settings and login
 * seed, starts a trusted redirector and the client, then registers and connects the sync root at
 * kRoot; TearDown releases these in the opposite order. Tests add cloud files with matching
 * placeholders through addFile, steer the download address with answerAddress or redirectTo, and
 * hydrate with open, which runs the blocking hydration on a worker thread while the main thread
 * pumps events until its future is ready. requestsTo and contentOf then read back what the cloud
 * saw and what reached the disk.
 */
#include "tests/corvane_hydration/HydrationFixture.h"

#include <filesystem>

#include "Corvane/src/cloudfiles/CloudFiles.h"
#include "Corvane/src/cloudfiles/SRCallBacks.h"
#include "Corvane/src/syncfile/SyncFileHandler.h"
#include "platform/machine/MachineRoot.h"
#include "platform/paths/PathMapping.h"
#include "tools/localcloud/cloud/DownloadReference.h"
#include "tools/localcloud/cloud/Endpoints.h"
#include "tools/qmclient/seed/LoginSeed.h"

namespace hydrationtest {

void HydrationTest::SetUp()
{
    cloud = std::make_unique<qm::localcloud::LocalCloud>();
    ASSERT_TRUE(cloud->running());
    user = cloud->account().userId;
    prepareMachine();
    // The downloadKey written here must be the same key validRef encrypts with, or the client
    // cannot read the refs the cloud hands out.
    ASSERT_TRUE(standin::writeMachineJson("settings.json",
                                          {{"signatureSalt", qmtest::kTestSalt}, {"downloadKey", kTestDownloadKey}}));
    // An unanswered request ends well within a test.
    ASSERT_TRUE(standin::setMachineFact("cloudFilesRequestTimeoutMs", 15000));
    std::optional<qm::client::LoginSeed> seed = qm::client::seedFromServiceInfo(cloud->info());
    ASSERT_TRUE(seed.has_value());
    seed->version = "1.0";
    seed->cachePath = kRoot;
    ASSERT_TRUE(qm::client::writeLoginSeed(*seed));
    // The redirector's CA is appended to the trusted roots before startClient, so the client
    // starts with it already in place.
    redirector = std::make_unique<qm::localcloud::RawServer>(machine.root() + "/redirector");
    ASSERT_TRUE(redirector->running());
    const std::string roots = standin::machineFile("trusted-roots.pem");
    qmtest::TestMachine::writeFile(roots, qmtest::TestMachine::readFile(roots) + redirector->caPem());
    startClient();
    // The root directory is created on the mapped Linux side before the sync root is registered on
    // it.
    std::filesystem::create_directories(linuxPath(kRoot));
    ASSERT_EQ(CloudFiles::registerSyncRoot(kRoot, false), S_OK);
    qm::SyncFileHandler::answerFolderPopulation();
    ASSERT_TRUE(SRCallBacks::connectSyncRoot(kRoot));
}

void HydrationTest::TearDown()
{
    // The sync root is disconnected before the base teardown; redirector and cloud are released
    // last.
    SRCallBacks::disconnectSyncRoot();
    NetworkClientTest::TearDown();
    redirector.reset();
    cloud.reset();
}

void HydrationTest::answerAddress(const std::string& url)
{
    qm::localcloud::Fault fault;
    fault.kind = qm::localcloud::Fault::Kind::Status;
    // A Status fault replaces the cloud's normal reply to the address request with this body,
    // whose data.url is the address the client then follows.
    fault.body = nlohmann::json{{"code", 0}, {"message", "ok"}, {"data", {{"filename", "x"}, {"url", url}}}}.dump();
    cloud->setFault("GET", qm::localcloud::kDownloadPath, fault);
}

void HydrationTest::redirectTo(const std::string& location)
{
    redirector->on("GET", "/r", [location](const qm::localcloud::HttpRequest&) {
        // An empty location is sent as a bare 302 built with text() instead of redirect().
        return location.empty() ? qm::localcloud::HttpReply::text(302, {}) : qm::localcloud::HttpReply::redirect(location);
    });
    answerAddress(redirector->url("/r"));
}

std::string HydrationTest::locationWithQuery(std::int64_t fileId, const std::string& refQuery) const
{
    // refQuery is appended as is, so it must begin with "&"; for example id 5 and "&ref=abc" give
    // kDownloadLocationPath?user=<user>&file_id=5&ref=abc.
    return cloud->url(std::string(qm::localcloud::kDownloadLocationPath) + "?user=" + user +
                      "&file_id=" + std::to_string(fileId) + refQuery);
}

std::string HydrationTest::validRef(std::int64_t fileId) const
{
    return qm::localcloud::encryptReference(qm::localcloud::originAddress(cloud->baseUrl(), user, fileId),
                                            kTestDownloadKey);
}

std::int64_t HydrationTest::fileIdOf(const std::string& name)
{
    const auto item = cloud->tree().find(user, "/" + name);
    // 0 when the cloud has no item at that path.
    return item ? item->id : 0;
}

std::string HydrationTest::addFile(const std::string& name, const std::string& content)
{
    const auto item = cloud->tree().add(user, "/" + name, 0, content);
    EXPECT_TRUE(item.has_value()) << name;
    // Type 0 is a file; the placeholder gets the cloud's id and the content's size, and an empty
    // path comes back when the cloud refused the add.
    return item ? addPlaceholder(name, item->id, static_cast<std::int64_t>(content.size())) : std::string();
}

fileInfo_t HydrationTest::record(const std::string& name, std::int64_t id, int type, std::int64_t size)
{
    fileInfo_t info;
    info.filename = name;
    info.fileId = id;
    info.type = type;
    info.size = size;
    info.createAt = info.updateAt = "2026-01-02 03:04:05";
    return info;
}

std::string HydrationTest::addPlaceholder(const std::string& name, std::int64_t id, std::int64_t size)
{
    EXPECT_EQ(CloudFiles::createPlaceholder(kRoot, record(name, id, 0, size), false), S_OK) << name;
    return std::string(kRoot) + "\\" + name;
}

HRESULT HydrationTest::open(const std::string& path, int limitMs)
{
    std::future<bool> opening = startOpen(path);
    return finishOpen(opening, limitMs);
}

std::future<bool> HydrationTest::startOpen(const std::string& path)
{
    // std::launch::async gives the hydration its own thread, so it can block while the main thread
    // keeps serving events.
    return std::async(std::launch::async, [path] { return CloudFiles::hydratePlaceholder(path); });
}

HRESULT HydrationTest::finishOpen(std::future<bool>& opening, int limitMs)
{
    // The zero wait only polls the future; processEventsUntil keeps the event loop running until
    // it is ready or limitMs passes.
    const bool ended = processEventsUntil(
        [&] { return opening.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, limitMs);
    EXPECT_TRUE(ended) << "an open did not end";
    return opening.get() ? S_OK : E_FAIL;
}

std::string HydrationTest::linuxPath(const std::string& path) const
{
    return standin::toLinuxPathUtf8(path);
}

std::string HydrationTest::contentOf(const std::string& path) const
{
    return qmtest::TestMachine::readFile(linuxPath(path));
}

size_t HydrationTest::requestsTo(const std::string& path) const
{
    size_t count = 0;
    // Only exact path matches count; query strings are not part of the request's path.
    for (const auto& record : cloud->requests())
        count += record.request.path == path ? 1 : 0;
    return count;
}

std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    // Within 4096-byte block k, offset j gets (j*31 + 7k) & 0xFF, because 4096*31 = 126976 is a
    // multiple of 256; so byte 0 is 0 and byte 4096 is 7, and each block is shifted by 7 from the
    // one before.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + i / 4096 * 7) & 0xFF);
    return bytes;
}

} // namespace hydrationtest
