// The sync file handler's machine (main sync folder with "Docs") plus a sync folder "Work" on a
// second drive D, for the local operations that carry out server changes.
#pragma once

#include <string>
#include <vector>

#include "Corvane/src/model/SyncTask.h"
#include "tests/corvane_syncfile/SyncFileTestSupport.h"

namespace localops {

class LocalOpsTest : public syncfiletest::SyncFileTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string kWork;  // D:\Work, server id 500

    static std::string read(const std::string& windowsPath);
    static bool readOnly(const std::string& windowsPath);
    static void setReadOnly(const std::string& windowsPath);
    // An in-sync placeholder with its content and its row, as after an upload.
    static void makeHydrated(const std::string& windowsPath, std::int64_t id, const std::string& content);
    // A dehydrated file placeholder of the size with its row.
    static void makeDehydrated(const std::string& windowsPath, std::int64_t id, std::int64_t size);
    static std::vector<SyncTask> failedTasks();

private:
    std::vector<CF_CONNECTION_KEY> connections;
};

} // namespace localops
