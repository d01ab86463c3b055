// The user's renames and moves the service has not answered, wherever they wait: queued, out a
// pause after a passing failure, or on the failed list. What stands at each name is told by them.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Corvane/src/store/SyncDataStore.h"
#include "Corvane/src/tasks/RetryScheduler.h"
#include "Corvane/src/tasks/SyncTaskQueue.h"
#include "Corvane/src/tasks/UnsentMoves.h"
#include "tests/corvane_tasks/TaskFixture.h"
#include "tests/support/TestMachine.h"

namespace {

using qm::UnsentMoves;

using qmtest::makeTask;

const std::string kRoot = "C:\\S";

class UnsentMovesTest : public qmtest::MachineTest {
protected:
    static void SetUpTestSuite() { qmtest::makeTaskApplication(); }

    void SetUp() override
    {
        clearAll();
        ASSERT_TRUE(SyncDataStore::getInstance()->createSandboxTables(7, kRoot));
        // The rows still name the items where the service holds them.
        std::int64_t id = 70;
        for (const char* name : {"a.txt", "d", "f.txt", "c.txt"}) {
            SyncTask row;
            row.path = kRoot + "\\" + name;
            row.info.filename = name;
            row.info.fileId = ++id;
            ASSERT_TRUE(SyncDataStore::getInstance()->insertFileRecord(row, 0));
        }
    }
    void TearDown() override { clearAll(); }

    static void clearAll()
    {
        SyncTaskQueue::retryFailed();
        SyncTaskQueue::clear();
    }
};

TEST_F(UnsentMovesTest, WhereAWaitingRenameOrMoveLeavesEachName)
{
    // A rename out its pause, a folder's move queued, a rename refused and on the failed list.
    qm::RetryScheduler::schedule(makeTask(SyncTaskKind::ServerRename, "C:\\S\\b.txt", "C:\\S\\a.txt"));
    SyncTaskQueue::push(makeTask(SyncTaskKind::ServerMove, "C:\\S\\e\\d", "C:\\S\\d"));
    makeTask(SyncTaskKind::ServerRename, "C:\\S\\g.txt", "C:\\S\\f.txt").markFailed();
    makeTask(SyncTaskKind::ServerMove, "C:\\S\\i.txt", "C:\\S\\h.txt").markFailed();

    struct Case {
        const char* path;
        const char* servicePath; // where the service still holds the item at `path`
        bool onto;               // an unsent move put the item (or a folder above it) there
        bool outOf;              // an unsent move took something out of the path or below it
    };
    const Case cases[] = {
        {"C:\\S\\b.txt", "C:\\S\\a.txt", true, false},
        {"C:\\S\\e\\d\\x.txt", "C:\\S\\d\\x.txt", true, false}, // below a moved folder
        {"C:\\S\\g.txt", "C:\\S\\f.txt", true, false},          // refused, still unsent
        {"C:\\S\\a.txt", "C:\\S\\a.txt", false, true},          // the old name: nothing moved there
        {"C:\\S\\d", "C:\\S\\d", false, true},
        {"C:\\S\\b.txt.bak", "C:\\S\\b.txt.bak", false, false}, // a name that only begins alike
        {"C:\\S", "C:\\S", false, true},
        // Answered already: its row left the old name, whatever list still holds the task.
        {"C:\\S\\i.txt", "C:\\S\\i.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnsentMoves::servicePathOf(c.path), c.servicePath) << c.path;
        EXPECT_EQ(UnsentMoves::onto(c.path).has_value(), c.onto) << c.path;
        EXPECT_EQ(UnsentMoves::outOf(c.path), c.outOf) << c.path;
    }
}

TEST_F(UnsentMovesTest, TakingTheMoveOfADeletedItemTakesItFromEveryList)
{
    qm::RetryScheduler::schedule(makeTask(SyncTaskKind::ServerRename, "C:\\S\\b.txt", "C:\\S\\a.txt"));
    SyncTask head;
    head.kind = SyncTaskKind::Upload;
    head.path = "C:\\S\\other.txt";
    SyncTaskQueue::push(head);
    SyncTaskQueue::push(makeTask(SyncTaskKind::ServerMove, "C:\\S\\e\\c.txt", "C:\\S\\c.txt"));
    makeTask(SyncTaskKind::ServerRename, "C:\\S\\g.txt", "C:\\S\\f.txt").markFailed();

    for (const char* path : {"C:\\S\\b.txt", "C:\\S\\e\\c.txt", "C:\\S\\g.txt"}) {
        const std::optional<SyncTask> taken = UnsentMoves::takeOnto(path);
        ASSERT_TRUE(taken.has_value()) << path;
        EXPECT_EQ(taken->path, path);
        EXPECT_FALSE(UnsentMoves::onto(path).has_value()) << path;
    }
    EXPECT_FALSE(UnsentMoves::takeOnto("C:\\S\\b.txt").has_value());
    // Only the moves went; the upload at the head stays.
    EXPECT_FALSE(SyncTaskQueue::isEmpty());
    EXPECT_TRUE(SyncTaskQueue::isFailedEmpty());
}

TEST_F(UnsentMovesTest, AMoveBeingSentCountsUntilItsRequestsEnd)
{
    const SyncTask rename = makeTask(SyncTaskKind::ServerRename, "C:\\S\\b.txt", "C:\\S\\a.txt");
    {
        const qm::MovesBeingSent sending({rename});
        EXPECT_EQ(UnsentMoves::servicePathOf("C:\\S\\b.txt"), "C:\\S\\a.txt");
        EXPECT_TRUE(UnsentMoves::outOf("C:\\S\\a.txt"));
    }
    EXPECT_FALSE(UnsentMoves::onto("C:\\S\\b.txt").has_value());
    EXPECT_FALSE(UnsentMoves::outOf("C:\\S\\a.txt"));
}

} // namespace
