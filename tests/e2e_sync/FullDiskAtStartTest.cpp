// The first start on a drive that is full: drive C (the user's data, the program's databases and
// the sync folder) is a small file system filled before the start. Once space comes back, the
// start's sync goes through on its own, without a restart: every file of the service appears as
// a placeholder, and the failure is logged once, not once per try.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machine/MachineRoot.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;

// What the program logs when the start's pass met a passing failure, and when placeholders
// could not be made for a full disk.
constexpr const char* kPassFailed = "met a passing failure";
constexpr const char* kDiskFull = "the disk is full";
constexpr const char* kWentThrough = "went through at try ";

class FullDiskAtStart : public e2e::EndToEndTest {
protected:
    void SetUp() override
    {
        // Before anything of drive C is written: the drive is the small file system. It is ext4,
        // as the machine's filter marks dehydrated placeholders only where pre-content marks are
        // taken (not on tmpfs); no blocks are kept for root, so the drive is full for everyone.
        const std::string image = machine.root() + "/drive_c.img";
        fs::create_directories(machine.driveC());
        std::string output;
        if (qmtest::runCommand("truncate -s 64M " + qmtest::shellQuoted(image) + " && mkfs.ext4 -q -m 0 " +
                                   qmtest::shellQuoted(image) + " 2>&1 && mount -o loop " + qmtest::shellQuoted(image) +
                                   " " + qmtest::shellQuoted(machine.driveC()) + " 2>&1",
                               output) != 0)
            GTEST_SKIP() << "a small file system cannot be mounted here: " << output;
        mounted_ = true;
        EndToEndTest::SetUp();
    }

    void TearDown() override
    {
        EndToEndTest::TearDown();
        if (!mounted_)
            return;
        std::string output;
        // A process of the machine that outlived the test may still hold a file there.
        if (qmtest::runCommand("umount " + qmtest::shellQuoted(machine.driveC()) + " 2>&1", output) != 0) {
            EXPECT_EQ(qmtest::runCommand("umount -l " + qmtest::shellQuoted(machine.driveC()) + " 2>&1", output), 0)
                << output;
        }
    }

    // The program's log folder is on another drive, so what it says while C is full is kept.
    void keepLogElsewhere() const
    {
        const std::string user = standin::machineFact("userName").get<std::string>();
        const fs::path logs = fs::path(machine.driveC()) / "Users" / user / "AppData/Roaming/Halvory/CPP/Logs";
        const fs::path elsewhere = fs::path(machine.root()) / "logs";
        fs::create_directories(elsewhere);
        fs::create_directories(logs.parent_path());
        fs::remove_all(logs);
        fs::create_directory_symlink(elsewhere, logs);
    }

    // Fills drive C to its last block; the filler's Linux path.
    std::string fillDrive() const
    {
        const std::string filler = machine.driveC() + "/filler";
        std::string output;
        qmtest::runCommand("dd if=/dev/zero of=" + qmtest::shellQuoted(filler) + " bs=1M 2>&1", output);
        EXPECT_NE(output.find("No space left"), std::string::npos) << output;
        return filler;
    }

private:
    bool mounted_ = false;
};

TEST_F(FullDiskAtStart, TheFirstSyncGoesThroughOnceSpaceComesBackAndItsFailureIsLoggedOnce)
{
    ASSERT_NO_FATAL_FAILURE(prepare(300));
    keepLogElsewhere();
    const std::string filler = fillDrive();

    spawnCorvane();
    // The start met the full disk and said so, and its pass is to run again.
    EXPECT_TRUE(waitForLog(kDiskFull, 1, 60)) << "the full disk is logged";
    // (A pass that meets the full disk only in its listing goes on to its end first.)
    EXPECT_TRUE(waitForLog(kPassFailed, 1, 180)) << "the start's pass runs again";
    // The disk stays full over the pass's next try (due 2 s after the first): a try that meets
    // the same failure logs nothing more.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const int fullLines = logCount(kDiskFull);

    fs::remove(filler);
    std::vector<std::string> differing;
    EXPECT_TRUE(waitUntil(
        [&] {
            differing = filesNotMatchingServer();
            return differing.empty();
        },
        300))
        << differing.size() << " files are not placeholders of the service's, e.g. "
        << (differing.empty() ? std::string() : differing.front());
    // The pass ends (its scan after the listing) and says at which try it went through.
    EXPECT_TRUE(waitForLog(kWentThrough, 1, 120));
    // Each failure once, however many tries the pass took.
    EXPECT_EQ(logCount(kPassFailed), 1);
    EXPECT_EQ(logCount(kDiskFull), fullLines);
    const std::vector<std::string> through = logLines(kWentThrough);
    ASSERT_EQ(through.size(), 1u);
    EXPECT_GE(std::stoi(through.front().substr(through.front().find(kWentThrough) + std::string(kWentThrough).size())), 3)
        << "a try met the full disk after the first: " << through.front();
    EXPECT_TRUE(quitCorvane());
}

} // namespace
