// A machine logged in to a local cloud with the sync folder "Docs", whose drive keeps a change
// journal, and what the engine sent outward: the uploads and the sync-disk requests the local
// cloud received.
#pragma once

#include <string>
#include <vector>

#include "tests/corvane_syncdisk/SyncDiskFixture.h"

namespace offlinetest {

struct Outward {
    std::vector<std::string> uploads;              // the local paths handed to the upload service, in order
    std::vector<std::string> requests;             // move, rename and delete paths, in order
    std::vector<std::vector<std::string>> deleted; // the server paths of each delete request, sorted
};

class OfflineTest : public syncdisktest::SyncDiskTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The requests that arrived since the last call.
    Outward outward();
    // A file table row for an item of Docs, replacing the row of the same path.
    static void setRow(std::int64_t id, const std::string& relative, const std::string& mtime);
    // The same for the service's item, with its size and content tag: the row names its version.
    static void setRow(const qm::localcloud::CloudItem& item, const std::string& relative, const std::string& mtime);

private:
    std::size_t seen = 0;
};

} // namespace offlinetest
