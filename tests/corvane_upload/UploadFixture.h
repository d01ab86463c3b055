// The sync-disk machine (a local cloud in-process, the main sync folder connected, the sync
// folder "Docs" on both sides) with the sync states the engine shows recorded, for the upload
// requests and the sync task thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QMetaObject>

#include "Corvane/src/model/SyncTask.h"
#include "platform/cloudfiles/PlaceholderState.h"
#include "tests/corvane_syncdisk/SyncDiskFixture.h"

namespace uploadtest {

using ShownState = std::pair<int, std::string>;

class UploadTest : public syncdisktest::SyncDiskTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static SyncTask uploadTask(const std::string& path);
    // Every state shown since the test began (or since clearStates), in order.
    std::vector<ShownState> states() const;
    void clearStates();
    // The custom states shown on the item once the state thread applied them (bounded wait;
    // empty when none came).
    static std::vector<standin::ItemProperty> shownMarks(const std::string& path, int waitMs = 3000);
    // Answers the upload service's requests with this body (HTTP 200).
    void answerUpload(const std::string& body) { answerWith(uploadPath(), body); }
    static std::string uploadPath();
    static std::string stopPath();
    std::size_t uploadsSent() const { return requestsTo(uploadPath()).size(); }

private:
    mutable std::mutex statesMutex;
    std::vector<ShownState> shown;
    QMetaObject::Connection connection;
};

} // namespace uploadtest
