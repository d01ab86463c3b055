// The overlapping sweep: the user and the service change the same items, the program running
// (the user's upload held back by the service where the user's change is an edit, so it is
// surely unsent when the service acts) or stopped, and Corvane.exe is killed while it handles
// the two changes or while it starts. Each duel pairs one change of the user's with one of the
// service's: an edit against a rename, a move, a delete or a newer version of the same file, or
// against the file deleted and made again under its name; a delete against a newer version, or
// of a folder the service adds to; a new file where the service makes one of the same name; a
// folder renamed with a new file saved into it; a file or folder moved under a new name; a file
// moved onto another one the service may have changed; or the service deletes a folder and
// makes it again with a new file while the program removes it. Other duels are the user's
// ordinary programs alone: names of files or folders swapped or shifted (quickly or with
// pauses, files downloaded or not), a folder replaced by another, files moved into a folder made
// at once, a folder's files removed and copied in again within a second, an editor's
// backup-rename saves, a writer appending the whole time; or the service's quiet changes: a file
// renamed onto a name the service just made, a version of the same size written elsewhere, an
// edit while the service's listing is refused. A duel may also meet a passing outage (every
// route 500 and the push channel refused) or a push channel that keeps dropping; then the
// program is sometimes not killed and must get every change through on its own. After each duel
// the program settles and the sweep checks where every version went: the user's bytes follow a
// rename or move, survive a delete as a new item at their path, and beside another version of
// the service's become a conflict copy; the service's versions are where it put them; nothing was
// deleted that the user did not delete, only what the user changed was uploaded, and disk and
// service agree. QM_CRASH_SEED replays a run; QM_CRASH_KILLS sets the number of duels.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>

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
    SwappedFiles,
    ShiftedFiles,
    SwappedFolders,
    FolderReplaced,
    MovedIntoNewFolder,
    NamesRemovedAndMadeAgain,
    BackupRenameSaves,
    StillBeingWritten,
    RenamedOntoServiceName,
    SameSizeVersion,
    ListingRefused,
};
constexpr int kOps = 23;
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
                                        "moved onto another file",
                                        "names of two files swapped",
                                        "names of two files shifted",
                                        "names of two folders swapped",
                                        "folder replaced by another",
                                        "moved into a folder made at once",
                                        "names removed and made again",
                                        "backup-rename saves",
                                        "written the whole time",
                                        "renamed onto a name the service just made",
                                        "a same-size version written elsewhere",
                                        "edited while the listing is refused"};

// What else the duel meets: the service's passing outage (every route 500, the push channel cut
// and refused), a push channel that drops every second frame, or its file listing answering 500.
enum class Trouble { None, Outage, Drops, ListingRefused };
constexpr const char* kTroubleNames[] = {"", ", during an outage", ", the push channel dropping",
                                         ", the listing refused"};
const char* const kOutageRoutes[] = {qm::localcloud::kUploadPath,   qm::localcloud::kFileDeletePath,
                                     qm::localcloud::kFileRenamePath, qm::localcloud::kFileMovePath,
                                     qm::localcloud::kFileListPath,   qm::localcloud::kFolderListPath,
                                     qm::localcloud::kDownloadPath,   qm::localcloud::kCreateSyncDirPath};

// How a request of the user's change is kept from the service while the program runs: not at
// all, never answered (the program is then killed), or answered 500 until the duel's trouble ends.
enum class Hold { None, Hang, Refuse };
constexpr const char* kConflictMark = " (冲突副本 ";
// Folders of a few files the service makes before the duels, for the user to delete.
constexpr int kSpareFiles = 3;

std::string shellWord(const std::string& text)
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

    void TearDown() override
    {
        stopWriter();
        SweepTest::TearDown();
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

    // A file nobody changed yet, hydrated as a user's opened file is (or left as it is).
    std::string freshFile(bool hydrate = true)
    {
        while (!fresh_.empty()) {
            const std::string path = fresh_.back();
            fresh_.pop_back();
            if (expected_.count(path) != 0 && (!hydrate || hydratedEqual(path)))
                return path;
        }
        return {};
    }

    // Two files of one folder nobody changed yet, hydrated or left as they are; empty when no
    // folder has two.
    std::vector<std::string> freshPair(bool hydrate)
    {
        std::map<std::string, std::vector<std::string>> byFolder;
        for (const std::string& path : fresh_)
            if (expected_.count(path) != 0)
                byFolder[folderOf(path)].push_back(path);
        std::vector<std::vector<std::string>> pairs;
        for (const auto& [folder, paths] : byFolder)
            if (paths.size() >= 2)
                pairs.push_back({paths[0], paths[1]});
        if (pairs.empty())
            return {};
        const std::vector<std::string> pair = pairs[pick(static_cast<int>(pairs.size()))];
        for (const std::string& path : pair) {
            fresh_.erase(std::find(fresh_.begin(), fresh_.end(), path));
            if (hydrate && !hydratedEqual(path))
                return {};
        }
        return pair;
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

    // Two folders neither of which holds the other; empty when none were found.
    std::pair<std::string, std::string> twoFolders()
    {
        for (int tries = 0; tries < 20; ++tries) {
            const std::string a = anyFolder();
            const std::string b = anyFolder();
            if (!within(a, b) && !within(b, a))
                return {a, b};
        }
        return {};
    }

    // A folder that holds files of its own (not only folders).
    std::string folderWithFiles()
    {
        std::set<std::string> holding;
        for (const auto& [path, bytes] : expected_)
            if (folders_.count(folderOf(path)) != 0)
                holding.insert(folderOf(path));
        return holding.empty() ? std::string() : *std::next(holding.begin(), pick(static_cast<int>(holding.size())));
    }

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
        userShell("mv " + shellWord(localPath(from)) + " " + shellWord(localPath(to)));
    }

    // Keeps the route's requests from the service as the hold says.
    void holdRoute(const char* route, Hold hold)
    {
        if (hold == Hold::Hang)
            fault("*", route, {"hang"});
        else if (hold == Hold::Refuse)
            fault("*", route, {"status", "--status", "500"});
    }

    // The user's write of `path`; held, it is surely unsent when the service acts.
    void userEdit(const std::string& path, const std::string& bytes, Hold hold)
    {
        holdRoute(qm::localcloud::kUploadPath, hold);
        const size_t sent = requestCount(qm::localcloud::kUploadPath);
        writeLocal(path, bytes);
        userChanged_.insert(path);
        // During an outage the look at the service's entry before the upload fails, and the
        // upload waits unsent.
        if (hold != Hold::None && trouble_ != Trouble::Outage) {
            EXPECT_TRUE(waitForRequest(qm::localcloud::kUploadPath, sent + 1, 30)) << where() << "the upload went out";
        }
    }

    // Runs the user's moves in one shell, at once or with a pause between them; every path the
    // sweep keeps follows them.
    void userMoves(const std::vector<std::pair<std::string, std::string>>& moves)
    {
        const int pauseMs = pick(2) == 0 ? 0 : between(100, 1200);
        what_ += pauseMs == 0 ? ", at once" : ", with pauses";
        std::string script;
        for (const auto& [from, to] : moves) {
            if (!script.empty())
                script += pauseMs == 0 ? " && " : " && sleep " + seconds(pauseMs) + " && ";
            script += "mv " + shellWord(localPath(from)) + " " + shellWord(localPath(to));
        }
        userShell("sh -c " + shellWord(script));
        for (const auto& [from, to] : moves)
            follow(from, to);
    }

    static std::string seconds(int ms)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%d.%03d", ms / 1000, ms % 1000);
        return text;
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
        userShell("rm -f " + shellWord(localPath(path)));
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
        userShell("rm -rf " + shellWord(localPath(folder)));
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
    // conflict copy beside it. The user's may come first (its upload held, the service's push
    // heard), or the service's (while running its push is lost, and the user writes a moment
    // later).
    void bothMakeTheName(bool running)
    {
        const std::string path = anyFolder() + "/" + tag("made on both sides") + ".txt";
        const std::string bytes = userBytes();
        if (pick(2) == 0) {
            what_ += ", the user's first";
            userEdit(path, bytes, hold_);
            serviceTool({"add", path, "--content", serviceBytes()});
        } else {
            what_ += ", the service's first";
            if (running)
                losePushes(true);
            serviceTool({"add", path, "--content", serviceBytes()});
            if (running)
                sleepMs(between(0, 1500));
            userEdit(path, bytes, Hold::None);
        }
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

    // mv a t; mv b a; mv t b, or mv b c; mv a b: each file keeps its bytes under its new name.
    void renamedTogether(Op op, const std::string& a, const std::string& b)
    {
        if (op == Op::SwappedFiles) {
            const std::string through = folderOf(a) + "/" + tag("swapped through") + ".txt";
            userMoves({{a, through}, {b, a}, {through, b}});
        } else {
            userMoves({{b, folderOf(b) + "/" + tag("shifted to") + ".txt"}, {a, b}});
        }
    }

    // mv fa ft; mv fb fa; mv ft fb, or rm -rf fb; mv fa fb: every file keeps its bytes in the
    // folder under its new name; what the user removed is gone.
    void foldersRenamedTogether(Op op, const std::string& a, const std::string& b)
    {
        if (op == Op::SwappedFolders) {
            const std::string through = folderOf(a) + "/" + tag("folder swapped through");
            userMoves({{a, through}, {b, a}, {through, b}});
            return;
        }
        userShell("rm -rf " + shellWord(localPath(b)));
        forget(b);
        userMoves({{a, b}});
    }

    // Everything the sweep keeps of a folder the user removed.
    void forget(const std::string& folder)
    {
        userDeleted_.insert(folder);
        for (auto it = expected_.begin(); it != expected_.end();)
            it = within(it->first, folder) ? expected_.erase(it) : std::next(it);
        for (auto it = folders_.begin(); it != folders_.end();)
            it = within(*it, folder) ? folders_.erase(it) : std::next(it);
        fresh_.erase(std::remove_if(fresh_.begin(), fresh_.end(), [&](const std::string& path) { return within(path, folder); }),
                     fresh_.end());
        conflicts_.erase(std::remove_if(conflicts_.begin(), conflicts_.end(),
                                        [&](const auto& conflict) { return within(conflict.first, folder); }),
                         conflicts_.end());
    }

    // mkdir new; mv a new/ (and mkdir new/inner; mv b new/inner/).
    void movedIntoNewFolder(const std::string& a, const std::string& b)
    {
        const std::string made = (pick(3) == 0 ? std::string(e2e::kTreeRoot) : anyFolder()) + "/" + tag("made for a move");
        userShell("mkdir " + shellWord(localPath(made)));
        std::vector<std::pair<std::string, std::string>> moves = {{a, made + "/" + nameOf(a)}};
        if (!b.empty()) {
            userShell("mkdir " + shellWord(localPath(made + "/inner")));
            moves.push_back({b, made + "/inner/" + nameOf(b)});
        }
        userMoves(moves);
        folders_.insert(made);
        // The new folders go up as the user's.
        userChanged_.insert({made, made + "/inner"});
    }

    // Rounds of rm -f of a folder's files and, a moment later, cp of new bytes to their names
    // from outside: the service ends with the last round's bytes and deletes none of them.
    void namesRemovedAndMadeAgain(const std::string& folder)
    {
        std::vector<std::string> files;
        for (const auto& [path, bytes] : expected_)
            if (folderOf(path) == folder)
                files.push_back(path);
        const int rounds = between(1, 3);
        const int gapMs = between(100, 1000);
        what_ += ", " + std::to_string(rounds) + " rounds of " + std::to_string(files.size()) + " files, " + seconds(gapMs) + " s";
        std::string script;
        for (int round = 1; round <= rounds; ++round) {
            const std::string outside = machine.root() + "/copies/" + std::to_string(duel_) + "-" + std::to_string(round);
            fs::create_directories(outside);
            script += script.empty() ? "rm -f --" : " && rm -f --";
            for (const std::string& path : files)
                script += " " + shellWord(localPath(path));
            script += " && sleep " + seconds(gapMs);
            for (size_t i = 0; i < files.size(); ++i) {
                const std::string copy = outside + "/" + std::to_string(i);
                std::ofstream(copy, std::ios::binary) << "round " << round << " of duel " << duel_ << " for " << files[i] << "\n";
                script += " && cp " + shellWord(copy) + " " + shellWord(localPath(files[i]));
                expected_[files[i]] = "round " + std::to_string(round) + " of duel " + std::to_string(duel_) + " for " + files[i] + "\n";
            }
        }
        userShell("sh -c " + shellWord(script));
        userChanged_.insert(files.begin(), files.end());
    }

    // An editor's saves through a backup name, a few in a row with short pauses: mv f f~; write
    // f; rm f~.
    void backupRenameSaves(const std::string& path)
    {
        const int saves = between(1, 5);
        what_ += ", " + std::to_string(saves) + " saves";
        std::string script;
        const std::string local = localPath(path);
        for (int save = 1; save <= saves; ++save) {
            const std::string bytes = "save " + std::to_string(save) + " of duel " + std::to_string(duel_);
            script += (script.empty() ? "" : " && sleep " + seconds(between(50, 200)) + " && ") + "mv " + shellWord(local) + " " +
                      shellWord(local + "~") + " && printf '%s\\n' " + shellWord(bytes) + " > " + shellWord(local) + " && rm " +
                      shellWord(local + "~");
            expected_[path] = bytes + "\n";
        }
        userShell("sh -c " + shellWord(script));
        userChanged_.insert(path);
        userDeleted_.insert(path + "~");
    }

    // A program appends a line to the file every 0.2 to 0.5 s until the duel ends; each line
    // that was written is expected on the service, whole, and no conflict copy.
    void startWriter(const std::string& path)
    {
        writerPath_ = path;
        written_ = expected_.count(path) != 0 ? expected_[path] : std::string();
        std::vector<int> pauses;
        for (int i = 0; i < 600; ++i)
            pauses.push_back(between(200, 500));
        stopWriting_ = false;
        writer_ = std::thread([this, pauses, local = localPath(path), duel = duel_] {
            for (size_t i = 0; i < pauses.size() && !stopWriting_; ++i) {
                const std::string line = "line " + std::to_string(i) + " written in duel " + std::to_string(duel) + "\n";
                std::string output;
                const int code = qmtest::runCommand("timeout -s KILL 30 sh -c " + shellWord("printf %s \"$1\" >> \"$2\"") +
                                                        " sh " + shellWord(line) + " " + shellWord(local) + " 2>&1",
                                                    output);
                if (code == 0) {
                    std::lock_guard<std::mutex> lock(writtenMutex_);
                    written_ += line;
                }
                sleepMs(pauses[i]);
            }
        });
    }

    void stopWriter()
    {
        if (!writer_.joinable())
            return;
        stopWriting_ = true;
        writer_.join();
        std::lock_guard<std::mutex> lock(writtenMutex_);
        expected_[writerPath_] = written_;
        userChanged_.insert(writerPath_);
    }

    // The user renames a file onto a name the service has just made (while running the rename is
    // held, and the service's push may be lost): the service's file keeps the name, the user's
    // bytes become its conflict copy, the old name is gone.
    void renamedOntoServiceName(const std::string& path, bool running)
    {
        const std::string made = folderOf(path) + "/" + tag("named by another device") + ".txt";
        const std::string bytes = expected_[path];
        if (running) {
            if (pick(2) == 0) {
                what_ += ", push lost";
                losePushes(true);
            }
            holdRoute(qm::localcloud::kFileRenamePath, hold_);
            holdRoute(qm::localcloud::kFileMovePath, hold_);
            const size_t sent = requestCount(qm::localcloud::kFileRenamePath) + requestCount(qm::localcloud::kFileMovePath);
            userMove(path, made);
            EXPECT_TRUE(waitUntil(
                [&] {
                    return requestCount(qm::localcloud::kFileRenamePath) + requestCount(qm::localcloud::kFileMovePath) > sent;
                },
                30))
                << where() << "the rename went out";
            serviceTool({"add", made, "--content", serviceBytes()});
        } else {
            serviceTool({"add", made, "--content", serviceBytes()});
            userMove(path, made);
        }
        expected_.erase(path);
        expected_[made] = serviceBytes();
        conflicts_.push_back({made, bytes});
    }

    // Two versions of one length, told apart only by their bytes.
    std::string sameSizeBytes(const char* which) const
    {
        return "same size, " + std::string(which) + " version of duel " + std::to_string(1000 + duel_) + "\n";
    }

    // The file's row is written from a push (the service's change while running), the file read
    // through; then another device writes other bytes of the same size (while running its push
    // is lost), and the user may append to the version here.
    void samePushedVersion(const std::string& path)
    {
        serviceTool({"change", path, "--content", sameSizeBytes("first")});
        expected_[path] = sameSizeBytes("first");
        EXPECT_TRUE(waitUntil([&] { return hydratedEqual(path); }, 60)) << where() << "the pushed version read";
    }
    void sameSizeVersion(const std::string& path, bool running)
    {
        if (running)
            losePushes(true);
        serviceTool({"change", path, "--content", sameSizeBytes("later")});
        expected_[path] = sameSizeBytes("later");
        if (pick(2) == 0) {
            what_ += ", appended";
            if (running)
                sleepMs(between(0, 1500));
            const std::string bytes = sameSizeBytes("first") + "appended in duel " + std::to_string(duel_) + "\n";
            userEdit(path, bytes, Hold::None);
            conflicts_.push_back({path, bytes});
        }
    }

    // The service's newer version, not pushed while running, and the user's edit after it, while
    // the service answers the file listing with 500 (for a few seconds while running, at the
    // start when stopped): nothing goes up over the service's version.
    void editedWhileListingRefused(const std::string& path, bool running)
    {
        if (running)
            losePushes(true);
        serviceTool({"change", path, "--content", serviceBytes()});
        expected_[path] = serviceBytes();
        const std::string bytes = userBytes();
        userEdit(path, bytes, Hold::None);
        conflicts_.push_back({path, bytes});
        if (running) {
            sleepMs(between(1000, 5000));
            clearFaults();
            losePushes(true);
        }
    }

    void startTrouble()
    {
        if (trouble_ == Trouble::Outage) {
            for (const char* route : kOutageRoutes)
                fault("*", route, {"status", "--status", "500"});
            EXPECT_TRUE(control("/control/wss-fault", {{"refused", true}, {"dropAfter", 1}})) << where();
        } else if (trouble_ == Trouble::Drops) {
            EXPECT_TRUE(control("/control/wss-fault", {{"dropAfter", 2}})) << where();
        } else if (trouble_ == Trouble::ListingRefused) {
            fault("*", qm::localcloud::kFileListPath, {"status", "--status", "500"});
        }
    }

    // Every fault of the service ends, the push channel's too.
    void endTrouble() { clearFaults(); }

    void losePushes(bool lose)
    {
        EXPECT_TRUE(control("/control/wss-fault", {{"silent", lose}})) << where();
    }

    // The items of a duel, chosen (and files hydrated, as a user's opened ones are, unless the
    // duel is about files never downloaded) while the program runs.
    struct Items {
        std::string file;
        std::string other;
        std::string folder;
        std::string otherFolder;
    };
    bool downloaded()
    {
        const bool hydrate = pick(2) == 0;
        what_ += hydrate ? ", downloaded" : ", never downloaded";
        return hydrate;
    }
    Items choose(Op op)
    {
        Items items;
        switch (op) {
        case Op::FolderMadeAgain:
        case Op::FolderDeleteAgainstAdd:
        case Op::BothMadeTheName:
            break;
        case Op::FolderRenamedWithNewFile:
            items.folder = anyFolder();
            items.file = freshFileIn(items.folder);
            break;
        case Op::MovedUnderNewName:
            if (pick(2) == 0)
                items.file = freshFile();
            else
                items.folder = anyFolder();
            break;
        case Op::MovedOntoAnother:
            items.file = freshFile();
            items.other = freshFile();
            break;
        case Op::SwappedFiles:
        case Op::ShiftedFiles: {
            const std::vector<std::string> pair = freshPair(downloaded());
            if (pair.size() == 2) {
                items.file = pair[0];
                items.other = pair[1];
            }
            break;
        }
        case Op::SwappedFolders:
        case Op::FolderReplaced:
            std::tie(items.folder, items.otherFolder) = twoFolders();
            break;
        case Op::MovedIntoNewFolder: {
            const bool hydrate = downloaded();
            items.file = freshFile(hydrate);
            if (pick(2) == 0)
                items.other = freshFile(hydrate);
            break;
        }
        case Op::NamesRemovedAndMadeAgain:
            items.folder = folderWithFiles();
            break;
        case Op::StillBeingWritten:
            if (pick(2) == 0)
                items.file = freshFile();
            break;
        case Op::RenamedOntoServiceName:
            items.file = freshFile(downloaded());
            break;
        case Op::SameSizeVersion:
            items.file = freshFile();
            if (!items.file.empty())
                samePushedVersion(items.file);
            break;
        default:
            items.file = freshFile();
        }
        return items;
    }

    // Whether the duel found what it needs.
    static bool found(Op op, const Items& items)
    {
        switch (op) {
        case Op::FolderMadeAgain:
        case Op::FolderDeleteAgainstAdd:
        case Op::BothMadeTheName:
        case Op::FolderRenamedWithNewFile:
        case Op::StillBeingWritten:
            return true;
        case Op::MovedUnderNewName:
            return !items.file.empty() || !items.folder.empty();
        case Op::MovedOntoAnother:
        case Op::SwappedFiles:
        case Op::ShiftedFiles:
            return !items.file.empty() && !items.other.empty();
        case Op::SwappedFolders:
        case Op::FolderReplaced:
            return !items.folder.empty() && !items.otherFolder.empty();
        case Op::NamesRemovedAndMadeAgain:
            return !items.folder.empty();
        default:
            return !items.file.empty();
        }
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
        case Op::SwappedFiles:
        case Op::ShiftedFiles:
            return renamedTogether(op, items.file, items.other);
        case Op::SwappedFolders:
        case Op::FolderReplaced:
            return foldersRenamedTogether(op, items.folder, items.otherFolder);
        case Op::MovedIntoNewFolder:
            return movedIntoNewFolder(items.file, items.other);
        case Op::NamesRemovedAndMadeAgain:
            return namesRemovedAndMadeAgain(items.folder);
        case Op::BackupRenameSaves:
            return backupRenameSaves(items.file);
        case Op::StillBeingWritten:
            startWriter(items.file.empty() ? anyFolder() + "/" + tag("still being written") + ".log" : items.file);
            return sleepMs(between(500, 2500));
        case Op::RenamedOntoServiceName:
            return renamedOntoServiceName(items.file, running);
        case Op::SameSizeVersion:
            return sameSizeVersion(items.file, running);
        case Op::ListingRefused:
            return editedWhileListingRefused(items.file, running);
        default: {
            const std::string bytes = userBytes();
            userEdit(items.file, bytes, hold_);
            return serviceActs(op, items.file, bytes);
        }
        }
    }

    // Duels whose pushes may be lost while running: only the start's listing brings them, so the
    // program is always killed.
    static bool losesPushes(Op op)
    {
        return op == Op::MovedOntoAnother || op == Op::BothMadeTheName || op == Op::RenamedOntoServiceName ||
               op == Op::SameSizeVersion || op == Op::ListingRefused;
    }

    Trouble chooseTrouble(Op op, bool running)
    {
        if (op == Op::ListingRefused)
            return Trouble::ListingRefused;
        if (op == Op::FolderMadeAgain) // waits for the service's folder to arrive here
            return Trouble::None;
        const int roll = pick(4);
        return roll < 2 ? Trouble::None : roll == 2 ? Trouble::Outage : Trouble::Drops;
    }

    void duel(Op op)
    {
        what_ = kOpNames[static_cast<int>(op)];
        const bool running = pick(2) == 0;
        trouble_ = chooseTrouble(op, running);
        // While running with a passing trouble, the program may also be left running: it must
        // then get every change through on its own once the trouble ends.
        killed_ = !running || trouble_ == Trouble::None || trouble_ == Trouble::ListingRefused || losesPushes(op) ||
                  pick(2) == 0;
        hold_ = !running ? Hold::None : killed_ ? Hold::Hang : Hold::Refuse;
        what_ += std::string(running ? ", running" : ", stopped") + kTroubleNames[static_cast<int>(trouble_)] +
                 (killed_ ? "" : ", not killed");
        const Items items = choose(op);
        std::cout << where() << std::endl; // the duel's shape, to follow a long run
        ASSERT_TRUE(found(op, items)) << where() << "the items to duel over";
        if (!running) {
            ASSERT_TRUE(quitCorvane()) << where();
        } else {
            startTrouble();
        }
        ASSERT_NO_FATAL_FAILURE(bothAct(op, items, running));
        const int scans = logCount(e2e::kScanDone);
        if (running) {
            // Killed while the two changes are handled, an upload of the user's edit still hanging.
            sleepMs(between(0, 2500));
            if (!killed_) {
                sleepMs(between(1000, 5000));
                endTrouble();
                return stopWriter();
            }
            killCorvane();
            endTrouble();
        }
        if (pick(2) == 0) {
            spawnCorvane(); // killed again while it starts
            sleepMs(between(0, 2500));
            killCorvane();
        }
        if (!running)
            startTrouble();
        startCorvane();
        if (!running && trouble_ != Trouble::None) {
            sleepMs(between(2000, 8000));
            endTrouble();
        }
        sleepMs(between(0, 3000));
        stopWriter();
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

    bool userDeleted(const std::string& path) const
    {
        return std::any_of(userDeleted_.begin(), userDeleted_.end(), [&](const std::string& deleted) { return within(path, deleted); });
    }

    void settleAndCheck()
    {
        const auto agree = [&] {
            return serviceDifferences().empty() && filesNotMatchingServer().empty() && localFilesNotOnServer().empty();
        };
        EXPECT_TRUE(waitUntil(agree, trouble_ == Trouble::None ? 90 : 180)) << where() << "disk and service settle";
        EXPECT_EQ(serviceDifferences(), std::vector<std::string>()) << where() << "every version where it belongs";
        EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>()) << where() << "disk and service agree";
        EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>()) << where() << "nothing here that the service lacks";
        for (const auto& [path, bytes] : conflicts_)
            EXPECT_FALSE(conflictCopies(path).empty()) << where() << "a conflict copy of " << path;
        for (const std::string& path : uploadedPaths())
            EXPECT_EQ(userChanged_.count(path), 1u) << where() << "uploaded without a change of the user's: " << path;
        for (const std::string& path : deletedPaths())
            EXPECT_TRUE(userDeleted(path)) << where() << "deleted on the service, not by the user: " << path;
    }

    int duels_ = 0;
    int duel_ = 0;
    Trouble trouble_ = Trouble::None;
    bool killed_ = true;
    Hold hold_ = Hold::None;
    std::thread writer_;
    std::atomic<bool> stopWriting_{false};
    std::mutex writtenMutex_;
    std::string writerPath_;
    std::string written_;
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
