// The engine's own writes after the service took an upload fail while Corvane.exe runs: the
// folder of the program's databases is made immutable (`chattr +i`, which holds for root too),
// so no transaction can make its journal there. The new file reaches the service; once the
// folder is writable again the file becomes an in-sync placeholder on its own, without a
// restart, and its next edit goes up over the version the upload left, with no conflict copy.
// Meanwhile the program never says that nothing is left to send.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

namespace {

constexpr const char* kNothingLeft = "Nothing is left to send.";
constexpr const char* kKept = "its row or placeholder mark could not be written";
constexpr const char* kWrittenAfterAll = "row and placeholder mark are written after all";
constexpr const char* kConflictMark = "冲突副本";

class OwnWritesThatFail : public e2e::EndToEndTest {
protected:
    void TearDown() override
    {
        if (locked_)
            lockDatabaseFolder(false);
        EndToEndTest::TearDown();
    }

    std::string databaseFolder() const { return machine.driveC() + "/ProgramData/OmbrixBrevan/DataBase"; }

    // Sets or clears the folder's immutable attribute; false when the file system has none.
    bool lockDatabaseFolder(bool on)
    {
        std::string output;
        const bool done = qmtest::runCommand(std::string("chattr ") + (on ? "+i " : "-i ") +
                                                 qmtest::shellQuoted(databaseFolder()) + " 2>&1",
                                             output) == 0;
        locked_ = on && done;
        return done;
    }

    bool inSyncPlaceholder(const std::string& serverPath) const
    {
        const nlohmann::json item = standin::dumpItem(standin::utf8ToUtf16(windowsPath(serverPath)));
        return item.value("isPlaceholder", false) && item.value("inSync", false);
    }

    // Whether any file of the service or of the sync folder is a conflict copy.
    bool anyConflictCopy() const
    {
        for (const e2e::ServerFile& file : serverFiles())
            if (file.path.find(kConflictMark) != std::string::npos)
                return true;
        for (const std::string& path : localFilesNotOnServer())
            if (path.find(kConflictMark) != std::string::npos)
                return true;
        return false;
    }

private:
    bool locked_ = false;
};

TEST_F(OwnWritesThatFail, AnUploadWhoseRowCannotBeWrittenIsFinishedOnceWritingWorksAndItsNextEditIsNoConflict)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string path = std::string(e2e::kTreeRoot) + "/written while the database is locked.txt";
    if (!lockDatabaseFolder(true))
        GTEST_SKIP() << "the file system here keeps no immutable attribute";
    const int nothingLeftBefore = logCount(kNothingLeft);

    writeLocal(path, "the first version\n");
    EXPECT_TRUE(waitUntil([&] { return serverContent(path) == std::string("the first version\n"); }))
        << "the upload reaches the service";
    EXPECT_TRUE(waitForLog(kKept, 1, 60)) << "the failed row is logged";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(logCount(kNothingLeft), nothingLeftBefore) << "\"同步已完成\" while the file's row waited";
    ASSERT_TRUE(lockDatabaseFolder(false));

    EXPECT_TRUE(waitUntil([&] { return inSyncPlaceholder(path); }, 120)) << "an in-sync placeholder without a restart";
    EXPECT_TRUE(waitForLog(kWrittenAfterAll, 1, 120));
    EXPECT_EQ(logCount(kKept), 1) << "the failure is logged once, however many tries it took";

    const size_t uploads = requestCount(qm::localcloud::kUploadPath);
    writeLocal(path, "the next edit, made once writing works again\n");
    EXPECT_TRUE(waitUntil([&] {
        return serverContent(path) == std::string("the next edit, made once writing works again\n");
    }, 90)) << "the edit goes up over the version the upload left";
    EXPECT_TRUE(waitUntil([&] { return inSyncPlaceholder(path); }, 60));
    EXPECT_GT(requestCount(qm::localcloud::kUploadPath), uploads);
    EXPECT_FALSE(anyConflictCopy()) << "the engine's own upload was taken for another device's version";
    EXPECT_EQ(logCount("the service holds another version of the file"), 0);
    EXPECT_TRUE(quitCorvane());
}

} // namespace
