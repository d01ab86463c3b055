// A machine with a local cloud, seeded login values and a sync root registered and connected
// through SRCallBacks on drive C; files of the cloud get dehydrated placeholders there, and
// opens are raised through the stand-in while the main thread runs its Qt event loop.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "Corvane/src/model/FileInfo.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tools/localcloud/cloud/LocalCloud.h"
#include "tools/localcloud/server/RawServer.h"
#include "platform/win32.h"

namespace hydrationtest {

// 24 characters, the raw AES-192 key shared with the cloud through the settings.
inline const std::string kTestDownloadKey = "k3Y-for-hydration-tests!";
inline const char kRoot[] = "C:\\SyncDisk";

class HydrationTest : public qmtest::NetworkClientTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The file in the cloud and its placeholder under the root; the placeholder's path.
    std::string addFile(const std::string& name, const std::string& content);
    static fileInfo_t record(const std::string& name, std::int64_t id, int type, std::int64_t size = 0);
    // A placeholder whose identity is the given id, with no file behind it in the cloud.
    std::string addPlaceholder(const std::string& name, std::int64_t id, std::int64_t size);
    // Hydrates on another thread while the main thread serves its event loop; the result.
    HRESULT open(const std::string& path, int limitMs = 20000);
    // The same in two steps, for opens that overlap.
    static std::future<bool> startOpen(const std::string& path);
    HRESULT finishOpen(std::future<bool>& opening, int limitMs = 20000);
    std::string linuxPath(const std::string& path) const;
    std::string contentOf(const std::string& path) const;
    // The number of requests the cloud saw at that path.
    size_t requestsTo(const std::string& path) const;

    // The address request answers with this download address.
    void answerAddress(const std::string& url);
    // The address request hands out an address of the redirector that sends this location.
    void redirectTo(const std::string& location);
    // The cloud's location of a file with this ref text.
    std::string locationWithQuery(std::int64_t fileId, const std::string& refQuery) const;
    // The ref the cloud itself would give for the file.
    std::string validRef(std::int64_t fileId) const;
    std::int64_t fileIdOf(const std::string& name);

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    // A server of the test's own (trusted like the cloud) for redirects the cloud never gives.
    std::unique_ptr<qm::localcloud::RawServer> redirector;
    std::string user;
};

// Bytes that differ from block to block, so a misplaced block shows.
std::string patternBytes(size_t size);

} // namespace hydrationtest
