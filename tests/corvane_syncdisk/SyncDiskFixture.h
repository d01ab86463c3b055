// A machine logged in to a local cloud started in-process, with the main sync folder registered
// with the Cloud Files stand-in and one sync folder "Docs" that exists on both sides (the local
// folder placeholder carries the cloud folder's id), and the provider running.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"
#include "tests/corvane_network/NetworkTestFixture.h"
#include "tools/localcloud/cloud/LocalCloud.h"

namespace syncdisktest {

class SyncDiskTest : public qmtest::NetworkClientTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string kCache;  // C:\Users\u\Sync
    static const std::string kDocs;   // the sync folder in it

    // An item added on the cloud side below /Docs ("sub/a.txt"), made a local in-sync
    // placeholder with its row through the engine. Files get their content on disk.
    qm::localcloud::CloudItem addSynced(const std::string& relative, int type);
    std::vector<qm::localcloud::RequestRecord> requestsTo(const std::string& path) const;
    // The body of the only request to the path.
    nlohmann::json onlyBody(const std::string& path) const;
    // Serves a body of the test's own (status 200) at the path.
    void answerWith(const std::string& path, const std::string& body);
    std::optional<qm::localcloud::CloudItem> cloudItem(const std::string& serverPath) const;

    std::unique_ptr<qm::localcloud::LocalCloud> cloud;
    std::string user;
    std::int64_t docsId = 0;
};

fileInfo_t recordOf(const qm::localcloud::CloudItem& item);

} // namespace syncdisktest
