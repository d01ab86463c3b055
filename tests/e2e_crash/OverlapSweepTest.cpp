// The overlapping sweep: the user and the service change the same file, the program running
// (the user's upload held back by the service, so the change is surely unsent when the
// service acts) or stopped, and Corvane.exe is killed while it handles the service's change or
// while it starts. Each duel pairs one edit of the user's with one change of the service's:
// a rename, a move, a delete or a newer version of the same file; or the service deletes a
// folder and makes it again with a new file while the program removes it. After each duel the
// program settles and the sweep checks where every version went: the user's bytes follow a
// rename or move, survive a delete as a new item at their path, and beside a newer version of
// the service's become a conflict copy; the service's versions are where it put them; nothing
// was deleted that the user did not delete, only what the user changed was uploaded, and disk
// and service agree. QM_CRASH_SEED replays a run; QM_CRASH_KILLS sets the number of duels.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "tests/e2e_crash/CrashFixture.h"

namespace {

namespace fs = std::filesystem;
using crash::folderOf;
using crash::fromEnvironment;
using crash::nameOf;
using crash::sleepMs;

enum class Op { Rename, Move, Delete, Change, FolderMadeAgain };
constexpr int kOps = 5;
constexpr const char* kOpNames[kOps] = {"rename", "move", "delete", "newer version", "folder deleted and made again"};
constexpr const char* kConflictMark = " (冲突副本 ";

class OverlapSweep : public crash::SweepTest {
protected:
    void SetUp() override
    {
        SweepTest::SetUp();
        duels_ = seedSweep("overlap sweep", "duels", kOps);
    }

    std::string where() const
    {
        return "[seed " + std::to_string(seed_) + ", duel " + std::to_string(duel_) + ", " + what_ + "] ";
    }


    void prepareSweep()
    {
        ASSERT_NO_FATAL_FAILURE(startSynced(40));
        for (const e2e::ServerFile& file : serverFiles()) {
            expected_[file.path] = serverContent(file.path).value_or("<none>");
            folders_.insert(folderOf(file.path));
            fresh_.push_back(file.path);
        }
        std::shuffle(fresh_.begin(), fresh_.end(), random_);
        folders_.erase(e2e::kTreeRoot);
        ASSERT_GE(folders_.size(), 2u);
    }

    // A file nobody changed yet, hydrated as a user's opened file is.
    std::string freshFile()
    {
        while (!fresh_.empty()) {
            const std::string path = fresh_.back();
            fresh_.pop_back();
            if (expected_.count(path) != 0 && hydratedEqual(path))
                return path;
        }
        return {};
    }

    std::string tag(const char* what) const
    {
        return std::string(what) + " " + std::to_string(duel_);
    }

    std::string userBytes() { return "the user's edit in duel " + std::to_string(duel_) + "\n" + std::string(between(0, 3000), 'u'); }

    void serviceTool(const std::vector<std::string>& words)
    {
        std::string output;
        EXPECT_EQ(tool("localcloud", words, &output), 0) << where() << output;
    }

    // The user's edit of `path`, unsent when the service acts: while running its upload hangs.
    void userEdit(const std::string& path, const std::string& bytes, bool running)
    {
        if (running)
            fault("POST", qm::localcloud::kUploadPath, {"hang"});
        const size_t sent = requestCount(qm::localcloud::kUploadPath);
        writeLocal(path, bytes);
        userChanged_.insert(path);
        if (running) {
            EXPECT_TRUE(waitForRequest(qm::localcloud::kUploadPath, sent + 1, 30)) << where() << "the upload went out";
        }
    }

    // The service's change of the file, and what the sweep then expects of the two versions.
    void serviceActs(Op op, const std::string& path, const std::string& bytes)
    {
        if (op == Op::Rename) {
            const std::string target = folderOf(path) + "/" + tag("renamed by the service") + ".txt";
            serviceTool({"rename", path, nameOf(target)});
            expected_.erase(path);
            expected_[target] = bytes;
            userChanged_.insert(target);
        } else if (op == Op::Move) {
            std::string folder = *std::next(folders_.begin(), pick(static_cast<int>(folders_.size())));
            if (folder == folderOf(path) || expected_.count(folder + "/" + nameOf(path)) != 0)
                folder = e2e::kTreeRoot;
            serviceTool({"move", path, folder});
            expected_.erase(path);
            expected_[folder + "/" + nameOf(path)] = bytes;
            userChanged_.insert(folder + "/" + nameOf(path));
        } else if (op == Op::Delete) {
            serviceTool({"delete", path});
            expected_[path] = bytes; // uploaded again as a new item at its path
        } else {
            const std::string newer = "the service's newer version in duel " + std::to_string(duel_) + "\n";
            serviceTool({"change", path, "--content", newer});
            expected_[path] = newer;
            conflicts_.push_back({path, bytes});
        }
    }

    // The service deletes a folder of its own (the user changed nothing in it) and makes it
    // again with a new file a moment later, while the program removes the old one.
    void folderMadeAgain(bool running)
    {
        const std::string folder = std::string(e2e::kTreeRoot) + "/" + tag("folder of the service");
        serviceTool({"add", folder, "--folder"});
        for (int i = 0; i < 40; ++i) {
            const std::string path = folder + "/" + tag("old file") + "-" + std::to_string(i) + ".txt";
            serviceTool({"add", path, "--content", "old " + path + "\n"});
        }
        if (running) {
            EXPECT_TRUE(waitUntil([&] { return fs::exists(localPath(folder)); }, 60)) << where();
        }
        serviceTool({"delete", folder});
        sleepMs(between(0, 1500));
        const std::string made = folder + "/" + tag("new file") + ".txt";
        serviceTool({"add", made, "--content", "made again " + made + "\n"});
        expected_[made] = "made again " + made + "\n";
    }

    void duel(Op op)
    {
        what_ = kOpNames[static_cast<int>(op)];
        const bool running = pick(2) == 0;
        what_ += running ? ", running" : ", stopped";
        // The file is opened (hydrated) while the program still runs.
        const std::string path = op == Op::FolderMadeAgain ? std::string() : freshFile();
        ASSERT_TRUE(op == Op::FolderMadeAgain || !path.empty()) << where() << "a file left to duel over";
        if (!running) {
            ASSERT_TRUE(quitCorvane()) << where();
        }
        if (op == Op::FolderMadeAgain) {
            folderMadeAgain(running);
        } else {
            const std::string bytes = userBytes();
            userEdit(path, bytes, running);
            serviceActs(op, path, bytes);
        }
        if (running) {
            // Killed while the service's change is handled, the user's upload still hanging.
            sleepMs(between(0, 2000));
            killCorvane();
            clearFaults();
        }
        const int scans = logCount(e2e::kScanDone);
        if (pick(2) == 0) {
            spawnCorvane(); // killed again while it starts
            sleepMs(between(0, 2500));
            killCorvane();
        }
        startCorvane();
        EXPECT_TRUE(waitForLog(e2e::kScanDone, scans + 1)) << where() << "the start's scan ended";
    }

    // The conflict copies of a file: the service's files beside it named as its copies.
    std::vector<std::string> conflictCopies(const std::string& path) const
    {
        const std::string name = nameOf(path);
        const std::string stem = name.substr(0, name.rfind('.'));
        std::vector<std::string> copies;
        for (const e2e::ServerFile& file : serverFiles())
            if (folderOf(file.path) == folderOf(path) && nameOf(file.path).rfind(stem + kConflictMark, 0) == 0)
                copies.push_back(file.path);
        return copies;
    }

    // What the service holds that the sweep does not expect (conflict copies are taken in once
    // they hold the user's bytes), and what it misses.
    std::vector<std::string> serviceDifferences()
    {
        for (const auto& [path, bytes] : conflicts_)
            for (const std::string& copy : conflictCopies(path))
                if (serverContent(copy) == bytes) {
                    expected_[copy] = bytes;
                    userChanged_.insert(copy);
                }
        std::vector<std::string> differences;
        for (const auto& [path, bytes] : expected_) {
            const std::optional<std::string> now = serverContent(path);
            if (!now || *now != bytes)
                differences.push_back(path + (now ? " holds other bytes" : " is missing"));
        }
        for (const e2e::ServerFile& file : serverFiles())
            if (expected_.count(file.path) == 0 && file.path.find(" by the service ") == std::string::npos
                && file.path.find("folder of the service") == std::string::npos)
                differences.push_back(file.path + " is on the service and should not be");
        return differences;
    }

    void settleAndCheck()
    {
        const bool settled =
            waitUntil([&] { return serviceDifferences().empty() && filesNotMatchingServer().empty(); }, 90);
        EXPECT_TRUE(settled) << where() << "disk and service settle";
        EXPECT_EQ(serviceDifferences(), std::vector<std::string>()) << where() << "every version where it belongs";
        EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>()) << where() << "disk and service agree";
        for (const auto& [path, bytes] : conflicts_)
            EXPECT_FALSE(conflictCopies(path).empty()) << where() << "a conflict copy of " << path;
        for (const std::string& path : uploadedPaths())
            EXPECT_EQ(userChanged_.count(path), 1u) << where() << "uploaded without a change of the user's: " << path;
        EXPECT_EQ(deletedPaths(), std::vector<std::string>()) << where() << "the user deleted nothing";
    }

    int duels_ = 0;
    int duel_ = 0;
    std::string what_ = "setup";
    std::map<std::string, std::string> expected_;
    std::vector<std::pair<std::string, std::string>> conflicts_;
    std::set<std::string> userChanged_;
    std::set<std::string> folders_;
    std::vector<std::string> fresh_;
};

} // namespace

TEST_F(OverlapSweep, BothSidesChangeTheSameFileAndEveryVersionEndsWhereItBelongs)
{
    ASSERT_NO_FATAL_FAILURE(prepareSweep());
    for (duel_ = 1; duel_ <= duels_; ++duel_) {
        ASSERT_NO_FATAL_FAILURE(duel(static_cast<Op>((duel_ - 1) % kOps))) << where();
        settleAndCheck();
        if (HasFailure())
            break;
    }
    EXPECT_TRUE(quitCorvane()) << where() << "the program quits cleanly";
}
