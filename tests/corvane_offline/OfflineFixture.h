// A connected sync folder "Docs" whose drive keeps a change journal, and what the engine sent
// outward: uploads (taken from the task queue, where uploads go until the upload request is
// linked) and the sync-disk requests (read from their log lines until they are linked).
#pragma once

#include <string>
#include <vector>

#include "tests/corvane_syncfile/SyncFileTestSupport.h"
#include "tests/support/LogCapture.h"

namespace offlinetest {

struct Outward {
    std::vector<std::string> uploads;
    std::vector<std::string> moves;   // "new <- old"
    std::vector<std::string> renames;
    std::vector<std::string> deletes; // one entry per request, paths joined by '|'
};

// Takes the queued tasks and reads the log.
Outward outward(const qmtest::LogCapture& log);

class OfflineTest : public syncfiletest::SyncFileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A file table row for an item of Docs.
    static void addRow(std::int64_t id, const std::string& relative, const std::string& mtime);
};

} // namespace offlinetest
