// The overlapping sweep: the user and the service change the same items, the program running
// (the user's upload held back by the service where the user's change is an edit, so it is
// surely unsent when the service acts) or stopped, and Corvane.exe is killed while it handles
// the two changes or while it starts. Each duel pairs one change of the user's with one of the
// service's: an edit against a rename, a move, a delete or a newer version of the same file, or
// against the file deleted and made again under its name; a delete against a newer version, or
// of a folder the service adds to; a new file where the service makes one of the same name; a
// folder renamed with a new file saved into it; a file or folder moved under a new name; a file
// moved onto another one the service may have changed; or the service deletes a folder and
// makes it again with a new file while the program removes it. After each duel the program
// settles and the sweep checks where every version went: the user's bytes follow a rename or
// move, survive a delete as a new item at their path, and beside another version of the
// service's become a conflict copy; the service's versions are where it put them; nothing was
// deleted that the user did not delete, only what the user changed was uploaded, and disk and
// service agree. QM_CRASH_SEED replays a run; QM_CRASH_KILLS sets the number of duels.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "tests/e2e_crash/CrashFixture.h"
#include "tests/support/RunCommand.h"

namespace {

namespace fs = std::filesystem;
using crash::folderOf;
using crash::fromEnvironment;
using crash::nameOf;
using crash::sleepMs;

enum class Op {
    Rename,
    Move,
    Delete,
    Change,
    FolderMadeAgain,
    DeleteAgainstNewer,
    FolderDeleteAgainstAdd,
    BothMadeTheName,
    NameMadeAgain,
    FolderRenamedWithNewFile,
    MovedUnderNewName,
    MovedOntoAnother,
};
constexpr int kOps = 12;
constexpr const char* kOpNames[kOps] = {"rename",
                                        "move",
                                        "delete",
                                        "newer version",
                                        "folder deleted and made again",
                                        "deleted against a newer version",
                                        "folder deleted against an added file",
                                        "both made the name",
                                        "edited against the name made again",
                                        "folder renamed with a new file",
                                        "moved under a new name",
                                        "moved onto another file"};
constexpr const char* kConflictMark = " (冲突副本 ";
// Folders of a few files the service makes before the duels, for the user to delete.
constexpr int kSpareFiles = 3;

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The path with `from` (an item or a folder above it) taken to `to`.
std::string followed(const std::string& path, const std::string& from, const std::string& to)
{
    if (path == from)
        return to;
    return path.rfind(from + "/", 0) == 0 ? to + path.substr(from.size()) : path;
}

bool within(const std::string& path, const std::string& folder)
{
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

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
        ASSERT_NO_FATAL_FAILURE(startSynced(90));
        for (const e2e::ServerFile& file : serverFiles()) {
            expected_[file.path] = serverContent(file.path).value_or("<none>");
            folders_.insert(folderOf(file.path));
            fresh_.push_back(file.path);
        }
        std::shuffle(fresh_.begin(), fresh_.end(), random_);
        folders_.erase(e2e::kTreeRoot);
        ASSERT_GE(folders_.size(), 2u);
        for (int spare = 0; spare <= duels_ / kOps; ++spare) {
            const std::string folder = std::string(e2e::kTreeRoot) + "/spare folder " + std::to_string(spare);
            serviceTool({"add", folder, "--folder"});
            for (int i = 0; i < kSpareFiles; ++i) {
                const std::string path = folder + "/spare " + std::to_string(i) + ".txt";
                expected_[path] = "spare file " + path + "\n";
                serviceTool({"add", path, "--content", expected_[path]});
            }
            spares_.push_back(folder);
        }
        ASSERT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }, 90)) << where() << "spares synced";
        // The user works on items synced a while ago, not on ones the program is still making.
        sleepMs(31000);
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

    // A file of that folder nobody changed yet, hydrated; empty when it has none.
    std::string freshFileIn(const std::string& folder)
    {
        for (auto it = fresh_.begin(); it != fresh_.end(); ++it)
            if (folderOf(*it) == folder && expected_.count(*it) != 0) {
                const std::string path = *it;
                fresh_.erase(it);
                return hydratedEqual(path) ? path : std::string();
            }
        return {};
    }

    std::string anyFolder() { return *std::next(folders_.begin(), pick(static_cast<int>(folders_.size()))); }

    std::string tag(const char* what) const
    {
        return std::string(what) + " " + std::to_string(duel_);
    }

    std::string userBytes() { return "the user's edit in duel " + std::to_string(duel_) + "\n" + std::string(between(0, 3000), 'u'); }
    std::string serviceBytes() const { return "the service's version in duel " + std::to_string(duel_) + "\n"; }

    void serviceTool(const std::vector<std::string>& words)
    {
        std::string output;
        EXPECT_EQ(tool("localcloud", words, &output), 0) << where() << output;
    }

    // A shell command of the user's on the sync root's items, as any program's.
    void userShell(const std::string& command)
    {
        std::string output;
        EXPECT_EQ(qmtest::runCommand("timeout -s KILL 120 " + command + " 2>&1", output), 0) << where() << command << ": " << output;
    }
    void userMove(const std::string& from, const std::string& to)
    {
        userShell("mv " + quoted(localPath(from)) + " " + quoted(localPath(to)));
    }

    // The user's write of `path`, unsent when the service acts: while running its upload hangs.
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

    // Every path the sweep keeps moves with an item taken from `from` to `to`.
    void follow(const std::string& from, const std::string& to)
    {
        std::map<std::string, std::string> expected;
        for (const auto& [path, bytes] : expected_)
            expected[followed(path, from, to)] = bytes;
        expected_.swap(expected);
        std::set<std::string> folders;
        for (const std::string& folder : folders_)
            folders.insert(followed(folder, from, to));
        folders_.swap(folders);
        for (std::string& path : fresh_)
            path = followed(path, from, to);
        for (auto& conflict : conflicts_)
            conflict.first = followed(conflict.first, from, to);
    }

    // The service's change of the file the user edited, and what the sweep then expects of the
    // two versions.
    void serviceActs(Op op, const std::string& path, const std::string& bytes)
    {
        if (op == Op::Rename) {
            const std::string target = folderOf(path) + "/" + tag("renamed by the service") + ".txt";
            serviceTool({"rename", path, nameOf(target)});
            expected_.erase(path);
            expected_[target] = bytes;
            userChanged_.insert(target);
        } else if (op == Op::Move) {
            std::string folder = anyFolder();
            if (folder == folderOf(path) || expected_.count(folder + "/" + nameOf(path)) != 0)
                folder = e2e::kTreeRoot;
            serviceTool({"move", path, folder});
            expected_.erase(path);
            expected_[folder + "/" + nameOf(path)] = bytes;
            userChanged_.insert(folder + "/" + nameOf(path));
        } else if (op == Op::Delete) {
            serviceTool({"delete", path});
            expected_[path] = bytes; // uploaded again as a new item at its path
        } else if (op == Op::NameMadeAgain) {
            serviceTool({"delete", path});
            serviceTool({"add", path, "--content", serviceBytes()});
            expected_[path] = serviceBytes();
            conflicts_.push_back({path, bytes});
        } else {
            serviceTool({"change", path, "--content", serviceBytes()});
            expected_[path] = serviceBytes();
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

    // The user deletes a file; the service puts a newer version of it a moment later, before
    // the delete goes out while running. The newer version stays and comes back.
    void deleteAgainstNewer(const std::string& path, bool running)
    {
        userShell("rm -f " + quoted(localPath(path)));
        if (running)
            sleepMs(between(0, 800));
        serviceTool({"change", path, "--content", serviceBytes()});
        expected_[path] = serviceBytes();
    }

    // The user deletes a folder; the service adds a file to it a moment later. The added file
    // stays and comes back in its folder, what the user saw of the folder is deleted.
    void folderDeleteAgainstAdd(bool running)
    {
        ASSERT_FALSE(spares_.empty()) << where() << "a spare folder left";
        const std::string folder = spares_.back();
        spares_.pop_back();
        userShell("rm -rf " + quoted(localPath(folder)));
        userDeleted_.insert(folder);
        for (auto it = expected_.begin(); it != expected_.end();)
            it = within(it->first, folder) ? expected_.erase(it) : std::next(it);
        if (running)
            sleepMs(between(0, 800));
        const std::string added = folder + "/" + tag("added by another device") + ".txt";
        serviceTool({"add", added, "--content", serviceBytes()});
        expected_[added] = serviceBytes();
    }

    // Both sides make a file of one name: the service's keeps it, the user's becomes a
    // conflict copy beside it.
    void bothMakeTheName(bool running)
    {
        const std::string path = anyFolder() + "/" + tag("made on both sides") + ".txt";
        const std::string bytes = userBytes();
        userEdit(path, bytes, running);
        serviceTool({"add", path, "--content", serviceBytes()});
        expected_[path] = serviceBytes();
        conflicts_.push_back({path, bytes});
    }

    // The user renames a folder and saves a new file into it and edits one of its files, in
    // either order, the save a moment before or after the rename.
    void folderRenamedWithNewFile(const std::string& folder, const std::string& edited)
    {
        const std::string renamed = folderOf(folder) + "/" + tag("renamed by the user");
        const std::string added = tag("saved into a renamed folder") + ".txt";
        const std::string bytes = userBytes();
        const auto save = [&](const std::string& into) {
            writeLocal(into + "/" + added, bytes);
            if (!edited.empty())
                writeLocal(followed(edited, folder, into), bytes);
        };
        const bool saveFirst = pick(2) == 0;
        if (saveFirst) {
            save(folder);
            sleepMs(between(0, 1500));
        }
        userMove(folder, renamed);
        follow(folder, renamed);
        if (!saveFirst) {
            sleepMs(between(0, 1500));
            save(renamed);
        }
        expected_[renamed + "/" + added] = bytes;
        userChanged_.insert({renamed + "/" + added, folder + "/" + added});
        if (!edited.empty()) {
            expected_[followed(edited, folder, renamed)] = bytes;
            userChanged_.insert({followed(edited, folder, renamed), edited});
        }
    }

    // The user moves a file or a folder into another folder under a new name, and may edit the
    // moved file at once.
    void movedUnderNewName(const std::string& item, bool isFile)
    {
        std::string target = e2e::kTreeRoot;
        for (int tries = 0; tries < 10; ++tries) {
            const std::string folder = anyFolder();
            if (!within(folder, item) && folder != folderOf(item)) {
                target = folder;
                break;
            }
        }
        const std::string moved = target + "/" + tag("moved under a new name") + (isFile ? ".txt" : "");
        userMove(item, moved);
        follow(item, moved);
        if (isFile && pick(2) == 0) {
            sleepMs(between(0, 1500));
            const std::string bytes = userBytes();
            writeLocal(moved, bytes);
            expected_[moved] = bytes;
            userChanged_.insert(moved);
        }
    }

    // The user moves file a onto file b of another folder (or its own); the service may have
    // changed b a moment before. Unchanged, b is replaced; changed, b's newer version stays and
    // a's bytes become its conflict copy.
    void movedOntoAnother(const std::string& a, const std::string& b, bool running)
    {
        const std::string bytes = expected_[a];
        const bool changed = pick(2) == 0;
        if (changed) {
            // While running the change is not pushed: what the user replaced is the version
            // the program knows, and only a look at the service shows the newer one.
            if (running)
                losePushes(true);
            serviceTool({"change", b, "--content", serviceBytes()});
            expected_[b] = serviceBytes();
            conflicts_.push_back({b, bytes});
        } else {
            expected_[b] = bytes;
            userDeleted_.insert(b);
        }
        userMove(a, b);
        expected_.erase(a);
    }

    void losePushes(bool lose)
    {
        EXPECT_TRUE(control("/control/wss-fault", {{"silent", lose}})) << where();
    }

    // The items of a duel, chosen (and files hydrated, as a user's opened ones are) while the
    // program runs.
    struct Items {
        std::string file;
        std::string other;
        std::string folder;
    };
    Items choose(Op op)
    {
        Items items;
        if (op == Op::FolderRenamedWithNewFile) {
            items.folder = anyFolder();
            items.file = freshFileIn(items.folder);
        } else if (op == Op::MovedUnderNewName) {
            if (pick(2) == 0)
                items.file = freshFile();
            else
                items.folder = anyFolder();
        } else if (op == Op::MovedOntoAnother) {
            items.file = freshFile();
            items.other = freshFile();
        } else if (op != Op::FolderMadeAgain && op != Op::FolderDeleteAgainstAdd && op != Op::BothMadeTheName) {
            items.file = freshFile();
        }
        return items;
    }

    // The user's side and the service's of one duel.
    void bothAct(Op op, const Items& items, bool running)
    {
        switch (op) {
        case Op::FolderMadeAgain:
            return folderMadeAgain(running);
        case Op::FolderDeleteAgainstAdd:
            return folderDeleteAgainstAdd(running);
        case Op::BothMadeTheName:
            return bothMakeTheName(running);
        case Op::FolderRenamedWithNewFile:
            return folderRenamedWithNewFile(items.folder, items.file);
        case Op::MovedUnderNewName:
            return movedUnderNewName(items.file.empty() ? items.folder : items.file, !items.file.empty());
        case Op::DeleteAgainstNewer:
            return deleteAgainstNewer(items.file, running);
        case Op::MovedOntoAnother:
            return movedOntoAnother(items.file, items.other, running);
        default: {
            const std::string bytes = userBytes();
            userEdit(items.file, bytes, running);
            return serviceActs(op, items.file, bytes);
        }
        }
    }

    void duel(Op op)
    {
        what_ = kOpNames[static_cast<int>(op)];
        const bool running = pick(2) == 0;
        what_ += running ? ", running" : ", stopped";
        const Items items = choose(op);
        const bool needsFile = op != Op::FolderMadeAgain && op != Op::FolderDeleteAgainstAdd &&
                               op != Op::BothMadeTheName && op != Op::FolderRenamedWithNewFile && items.folder.empty();
        ASSERT_TRUE(!needsFile || !items.file.empty()) << where() << "a file left to duel over";
        ASSERT_TRUE(op != Op::MovedOntoAnother || !items.other.empty()) << where() << "a second file left";
        if (!running) {
            ASSERT_TRUE(quitCorvane()) << where();
        }
        ASSERT_NO_FATAL_FAILURE(bothAct(op, items, running));
        if (running) {
            // Killed while the two changes are handled, an upload of the user's edit still hanging.
            sleepMs(between(0, 2500));
            killCorvane();
            clearFaults();
            losePushes(false);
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

    // Local files the service does not hold.
    std::vector<std::string> localOnlyFiles() const
    {
        std::set<std::string> served;
        for (const e2e::ServerFile& file : serverFiles())
            served.insert(file.path);
        std::vector<std::string> only;
        const std::string top = localPath(e2e::kTreeRoot);
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            if (!it->is_regular_file(error))
                continue;
            const std::string path = std::string(e2e::kTreeRoot) + it->path().string().substr(top.size());
            if (served.count(path) == 0)
                only.push_back(path);
        }
        return only;
    }

    bool userDeleted(const std::string& path) const
    {
        return std::any_of(userDeleted_.begin(), userDeleted_.end(), [&](const std::string& deleted) { return within(path, deleted); });
    }

    void settleAndCheck()
    {
        const auto agree = [&] {
            return serviceDifferences().empty() && filesNotMatchingServer().empty() && localOnlyFiles().empty();
        };
        EXPECT_TRUE(waitUntil(agree, 90)) << where() << "disk and service settle";
        EXPECT_EQ(serviceDifferences(), std::vector<std::string>()) << where() << "every version where it belongs";
        EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>()) << where() << "disk and service agree";
        EXPECT_EQ(localOnlyFiles(), std::vector<std::string>()) << where() << "nothing here that the service lacks";
        for (const auto& [path, bytes] : conflicts_)
            EXPECT_FALSE(conflictCopies(path).empty()) << where() << "a conflict copy of " << path;
        for (const std::string& path : uploadedPaths())
            EXPECT_EQ(userChanged_.count(path), 1u) << where() << "uploaded without a change of the user's: " << path;
        for (const std::string& path : deletedPaths())
            EXPECT_TRUE(userDeleted(path)) << where() << "deleted on the service, not by the user: " << path;
    }

    int duels_ = 0;
    int duel_ = 0;
    std::string what_ = "setup";
    std::map<std::string, std::string> expected_;
    std::vector<std::pair<std::string, std::string>> conflicts_;
    std::set<std::string> userChanged_;
    std::set<std::string> userDeleted_;
    std::set<std::string> folders_;
    std::vector<std::string> fresh_;
    std::vector<std::string> spares_;
};

} // namespace

TEST_F(OverlapSweep, BothSidesChangeTheSameItemsAndEveryVersionEndsWhereItBelongs)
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
