// A machine with the main sync folder registered with the Cloud Files stand-in and in the data
// store, one sync folder "Docs" (server id 100 unless a fixture names another) made by the
// handler, and the provider running.
#pragma once

#include <string>

#include "Corvane/src/model/SyncTask.h"
#include "platform/win32.h"
#include "tests/corvane_cloudfiles/ItemFiles.h"
#include "tests/support/TestMachine.h"

namespace syncfiletest {

class SyncFileTest : public qmtest::MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static const std::string kCache;  // C:\Users\u\Sync
    static const std::string kDocs;   // the sync folder in it

    // The service's record of "Docs", whose id its placeholder and the data store carry.
    virtual fileInfo_t docsRecord() const;

    static bool existsOnDisk(const std::string& windowsPath);
    // A folder or file placeholder made directly through the platform.
    static void makePlaceholder(const std::string& parent, const std::string& name, std::int64_t id, int type,
                                DWORD identityLength = 8);
};

fileInfo_t record(const std::string& name, std::int64_t id, int type = 0);
SyncTask task(int kind, const std::string& path, std::int64_t id, int type = 0, const std::string& secondPath = {});

} // namespace syncfiletest
