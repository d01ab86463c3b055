// The user deletes, moves or renames synced items while the program runs, and the service may have
// changed them a moment before: a delete or a replace goes out only while the service still holds
// the version the user saw, a newer version is kept and comes back, and a move under a new name
// ends on the service with that name.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

// Text that follows a file's stem (its path without the extension) in a conflict copy's name; the
// tests find a copy by a path starting with stem plus this text, so "<folder>/b.txt" gives the
// prefix "<folder>/b" followed by it.
constexpr const char* kConflictMark = " (冲突副本 ";

// Reads the file in binary so bytes compare exactly with the expected text; a file that cannot be
// opened reads as an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The service's change reaches the program by its push, or only by the look before the request.
struct PushCase {
    const char* name;
    // When true, the case turns pushes off before the service's change, so the program learns of
    // it only by looking at the service.
    bool pushLost;
};
// Each push test runs these in order, pushed first; the case name goes into the item's path, so
// the two runs never share an item.
constexpr PushCase kPushCases[] = {{"pushed", false}, {"push lost", true}};

} // namespace

// Test helpers: they change the service, switch its pushes off and on, move local files with a
// shell mv, and search fresh listings of the service's files and deleted paths.
class ReplaceAgainstNewerVersion : public EndToEndTest {
protected:
    // A failed ASSERT here only returns from this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test.
    void changeOnService(const std::string& serverPath, const std::string& content)
    {
        ASSERT_TRUE(control("/control/tree", {{"op", "change"}, {"path", serverPath}, {"content", content}}));
    }

    // Pushes of the service's changes are lost while this holds: only a look at the service
    // tells the program what changed.
    void losePushes(bool lose) { ASSERT_TRUE(control("/control/wss-fault", {{"silent", lose}})); }

    void move(const std::string& fromServerPath, const std::string& toServerPath)
    {
        std::string output;
        // Each path is shell-quoted so names with spaces reach mv as one word; a non-zero exit
        // fails with mv's own output.
        ASSERT_EQ(qmtest::runCommand("mv " + qmtest::shellQuoted(localPath(fromServerPath)) + " " + qmtest::shellQuoted(localPath(toServerPath)),
                                     output),
                  0)
            << output;
    }

    // Takes a fresh listing on every call and returns the first exact match, or nullopt; callers
    // that use ->id directly first make sure the file exists.
    std::optional<e2e::ServerFile> serverFile(const std::string& serverPath) const
    {
        for (const e2e::ServerFile& file : serverFiles()) {
            if (file.path == serverPath)
                return file;
        }
        return std::nullopt;
    }

    // The service's files whose path begins with the text.
    std::vector<e2e::ServerFile> serverFilesStarting(const std::string& prefix) const
    {
        std::vector<e2e::ServerFile> found;
        for (const e2e::ServerFile& file : serverFiles()) {
            // rfind with start 0 only matches at position 0, so this is a prefix test.
            if (file.path.rfind(prefix, 0) == 0)
                found.push_back(file);
        }
        return found;
    }

    bool isDeleted(const std::string& serverPath) const
    {
        // True only when this exact path is among the service's deleted paths; a path below a
        // deleted folder does not count.
        for (const std::string& path : deletedPaths()) {
            if (path == serverPath)
                return true;
        }
        return false;
    }
};

TEST_F(ReplaceAgainstNewerVersion, ADeleteWaitingWhenTheServiceChangesTheFileKeepsTheNewerVersion)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    for (const PushCase& c : kPushCases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(e2e::kTreeRoot) + "/deleted while changed " + c.name + ".txt";
        ASSERT_NO_FATAL_FAILURE(addOnService(path, "the version the user saw\n"));
        ASSERT_TRUE(hydratedEqual(path));
        // The count is taken before the delete, so the wait below looks for exactly one more
        // notice; the second case starts with the first's notice already counted.
        const int notSent = logCount("Delete not sent");
        ASSERT_NO_FATAL_FAILURE(losePushes(c.pushLost));
        fs::remove(localPath(path));
        // Gives the local delete a moment ahead of the service's change, so the two meet in this
        // order.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_NO_FATAL_FAILURE(changeOnService(path, "another device's newer version\n"));
        EXPECT_TRUE(waitForLog("Delete not sent", notSent + 1, 30));
        // Pushes come back on before the checks, so the next case starts with pushes delivered.
        ASSERT_NO_FATAL_FAILURE(losePushes(false));

        // The service still holding the newer bytes shows the delete did not go out.
        EXPECT_EQ(serverContent(path), std::string("another device's newer version\n"));
        EXPECT_FALSE(isDeleted(path));
        EXPECT_TRUE(waitUntil([&] { return fs::exists(localPath(path)); })) << "the newer version comes back";
        EXPECT_TRUE(hydratedEqual(path));
    }
    EXPECT_TRUE(quitCorvane());
}

TEST_F(ReplaceAgainstNewerVersion, AFileMovedOntoASyncedFileReplacesOnlyTheVersionTheUserSaw)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    struct Case {
        const char* name;
        // An empty target keeps b beside a, in the same folder.
        const char* target;   // the folder below the test's folder that holds b
        bool serviceChanged;  // the service changed b just before the user's mv (its push lost)
    };
    const Case cases[] = {
        {"same folder, b changed", "", true},
        {"other folder, b unchanged", "/other", false},
        {"other folder, b changed", "/other", true},
    };
    struct Files {
        std::string a;
        std::string b;
        std::int64_t aId = 0;
        std::int64_t bId = 0;
    };
    std::vector<Files> synced;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Folders are mv1, mv2, mv3 by the count of cases already synced, so each case has its own
        // folder.
        const std::string folder = std::string(e2e::kTreeRoot) + "/mv" + std::to_string(synced.size() + 1);
        Files files{folder + "/a.txt", folder + c.target + "/b.txt"};
        ASSERT_NO_FATAL_FAILURE(addOnService(folder, std::nullopt));
        // The subfolder is made only when the case names one; "/other" gives
        // "<folder>/other/b.txt".
        if (*c.target != '\0') {
            ASSERT_NO_FATAL_FAILURE(addOnService(folder + c.target, std::nullopt));
        }
        ASSERT_NO_FATAL_FAILURE(addOnService(files.a, "the user's a\n"));
        ASSERT_NO_FATAL_FAILURE(addOnService(files.b, "b as the user saw it\n"));
        ASSERT_TRUE(hydratedEqual(files.a));
        ASSERT_TRUE(hydratedEqual(files.b));
        // The ids tell later whether a's item took a new name or a fresh item was uploaded.
        files.aId = serverFile(files.a)->id;
        files.bId = serverFile(files.b)->id;
        synced.push_back(files);
    }
    // The user works on files synced a while ago, not on ones the program is still making.
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // The single wait above covers all three cases, since all were synced in the loop before it.
    for (std::size_t i = 0; i < synced.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string& a = synced[i].a;
        const std::string& b = synced[i].b;
        const std::int64_t aId = synced[i].aId;
        const std::int64_t bId = synced[i].bId;
        // Only changed cases lose pushes; they are turned back on once the case has settled.
        if (c.serviceChanged) {
            ASSERT_NO_FATAL_FAILURE(losePushes(true));
            ASSERT_NO_FATAL_FAILURE(changeOnService(b, "another device's newer b\n"));
        }
        ASSERT_NO_FATAL_FAILURE(move(a, b));
        // The folder part of b's path, for example "<folder>/other" for "<folder>/other/b.txt".
        const std::string bFolder = b.substr(0, b.rfind('/'));
        // Settled once a is gone from its old path and no a.txt sits in b's folder, and then
        // either exactly one conflict copy of b exists or b holds a's bytes.
        const auto settled = [&] {
            if (serverFile(a) || serverFile(bFolder + "/a.txt"))
                return false;
            return c.serviceChanged ? serverFilesStarting(bFolder + "/b" + kConflictMark).size() == 1
                                    : serverContent(b) == std::string("the user's a\n");
        };
        EXPECT_TRUE(waitUntil(settled, 60)) << "a has left its folder and its bytes are at their place";
        ASSERT_NO_FATAL_FAILURE(losePushes(false));

        if (c.serviceChanged) {
            EXPECT_EQ(serverContent(b), std::string("another device's newer b\n")) << "the service's b is kept";
            // Using 0 when b is missing avoids dereferencing an empty optional and makes the
            // compare fail.
            EXPECT_EQ(serverFile(b) ? serverFile(b)->id : 0, bId);
            EXPECT_FALSE(isDeleted(b));
            const std::vector<e2e::ServerFile> copies = serverFilesStarting(bFolder + "/b" + kConflictMark);
            EXPECT_EQ(copies.size(), 1u) << "a's bytes kept beside b";
            for (const e2e::ServerFile& copy : copies) {
                // The copy carrying a's id shows a's item was renamed, not uploaded again.
                EXPECT_EQ(copy.id, aId) << "a's item takes the conflict copy's name";
                EXPECT_EQ(serverContent(copy.path), std::string("the user's a\n"));
                EXPECT_TRUE(hydratedEqual(copy.path));
            }
            EXPECT_TRUE(waitUntil([&] { return hydratedEqual(b); })) << "the newer b comes back";
        } else {
            // b's path now carrying a's id means the item moved onto b's name.
            EXPECT_EQ(serverFile(b) ? serverFile(b)->id : 0, aId) << "a takes b's name, not uploaded anew";
            EXPECT_TRUE(isDeleted(b)) << "the replaced b is deleted";
            EXPECT_TRUE(hydratedEqual(b));
        }
        EXPECT_FALSE(fs::exists(localPath(a)));
    }
    EXPECT_TRUE(quitCorvane());
}

TEST_F(ReplaceAgainstNewerVersion, AnItemMovedIntoAnotherFolderUnderANewNameKeepsThatName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string from = std::string(e2e::kTreeRoot) + "/from";
    const std::string to = std::string(e2e::kTreeRoot) + "/to";
    ASSERT_NO_FATAL_FAILURE(addOnService(from, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(addOnService(to, std::nullopt));
    struct Case {
        std::string moved;       // what the user moves
        std::string target;      // its new path
        std::string editedFile;  // the file edited afterwards, at its new path
    };
    const Case cases[] = {
        {from + "/c.txt", to + "/d.txt", to + "/d.txt"},
        {from + "/sub", to + "/renamed sub", to + "/renamed sub/inside.txt"},
    };
    ASSERT_NO_FATAL_FAILURE(addOnService(from + "/c.txt", "c\n"));
    ASSERT_NO_FATAL_FAILURE(addOnService(from + "/sub", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(addOnService(from + "/sub/inside.txt", "inside\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moved);
        // Maps the edited file back to its place before the move by swapping the target for the
        // moved path: "<to>/renamed sub/inside.txt" gives "<from>/sub/inside.txt", and
        // "<to>/d.txt" gives "<from>/c.txt".
        const std::string editedBefore = c.moved + c.editedFile.substr(c.target.size());
        ASSERT_TRUE(hydratedEqual(editedBefore));
        const std::int64_t editedId = serverFile(editedBefore)->id;
        // Counted before the move; the count must not change afterwards, which would show a second
        // item.
        const std::size_t files = serverFiles().size();
        ASSERT_NO_FATAL_FAILURE(move(c.moved, c.target));
        EXPECT_TRUE(waitUntil([&] { return serverFile(c.editedFile).has_value(); }, 60)) << "the new name on the service";
        EXPECT_FALSE(serverFile(editedBefore).has_value());
        // Where the item would be had it kept its old name in the new folder:
        // "<to>/sub/inside.txt" or "<to>/c.txt".
        const std::string oldNameThere = to + c.moved.substr(from.size()) + c.editedFile.substr(c.target.size());
        EXPECT_FALSE(serverFile(oldNameThere).has_value()) << "not the old name in the new folder";

        writeLocal(c.editedFile, "edited after the move\n");
        EXPECT_TRUE(waitUntil([&] { return serverContent(c.editedFile) == std::string("edited after the move\n"); }));
        // The same id shows the edit went to the moved item, not to a new upload.
        EXPECT_EQ(serverFile(c.editedFile) ? serverFile(c.editedFile)->id : 0, editedId) << "the same item";
        EXPECT_EQ(serverFiles().size(), files) << "no second item";
        EXPECT_EQ(readAll(localPath(c.editedFile)), "edited after the move\n");
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(ReplaceAgainstNewerVersion, AFolderDeletedWhileTheServiceAddsToItKeepsTheAddedFile)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    for (const PushCase& c : kPushCases) {
        const std::string folder = std::string(e2e::kTreeRoot) + "/deleted folder " + c.name;
        ASSERT_NO_FATAL_FAILURE(addOnService(folder, std::nullopt));
        ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/seen.txt", "seen by the user\n"));
        ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/sub", std::nullopt));
        ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/sub/seen too.txt", "seen too\n"));
    }
    // The user works on items synced a while ago, not on ones the program is still making.
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // All folders were made in the loop above, so the single wait covers both cases before any
    // delete.
    for (const PushCase& c : kPushCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/deleted folder " + c.name;
        const std::string added = folder + "/sub/added by another device.txt";
        ASSERT_NO_FATAL_FAILURE(losePushes(c.pushLost));
        std::string output;
        // The user removes the whole folder locally, sub and its file included.
        ASSERT_EQ(qmtest::runCommand("rm -rf " + qmtest::shellQuoted(localPath(folder)), output), 0) << output;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The service then adds a file inside sub that the user never saw.
        ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", added}, {"content", "another device's file\n"}}));
        // Settled once both files the user saw are gone from the service; the added file is
        // checked afterwards.
        const auto settled = [&] { return !serverFile(folder + "/seen.txt") && !serverFile(folder + "/sub/seen too.txt"); };
        EXPECT_TRUE(waitUntil(settled, 60)) << "what the user saw is deleted";
        ASSERT_NO_FATAL_FAILURE(losePushes(false));

        EXPECT_EQ(serverContent(added), std::string("another device's file\n")) << "the added file is kept";
        // The folder stays because it still holds the added file.
        EXPECT_FALSE(isDeleted(folder)) << "the folder is not deleted whole";
        EXPECT_TRUE(waitUntil([&] { return hydratedEqual(added); })) << "the added file comes back";
        EXPECT_FALSE(fs::exists(localPath(folder + "/seen.txt")));
        EXPECT_FALSE(fs::exists(localPath(folder + "/sub/seen too.txt")));
    }
    EXPECT_TRUE(quitCorvane());
}

// The same while the program is stopped, the folder's name made again here before the next start
// (as the push of the added file or a start's listing cut by a kill make it): the start still
// sends the user's removals of what the folder held; the added file stays on both sides.
TEST_F(ReplaceAgainstNewerVersion, AFolderDeletedWhileStoppedAndMadeAgainKeepsOnlyTheAddedFile)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/removed folder";
    ASSERT_NO_FATAL_FAILURE(addOnService(folder, std::nullopt));
    ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/seen.txt", "seen by the user\n"));
    ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/sub", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(addOnService(folder + "/sub/seen too.txt", "seen too\n"));
    // The user works on items synced a while ago, not on ones the program is still making.
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // The program is stopped before the removal, so the next start finds it.
    ASSERT_TRUE(quitCorvane());
    const std::string added = folder + "/sub/added by another device.txt";
    std::string output;
    // rm -rf followed by mkdir -p leaves the folder and sub present but empty, so the start sees
    // the folder's name without its files.
    ASSERT_EQ(qmtest::runCommand("rm -rf " + qmtest::shellQuoted(localPath(folder)) + " && mkdir -p " + qmtest::shellQuoted(localPath(folder + "/sub")),
                                 output),
              0)
        << output;
    // Added on the service while the program is stopped, so only the next start can learn of it.
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", added}, {"content", "another device's file\n"}}));

    startCorvane();
    const auto settled = [&] { return !serverFile(folder + "/seen.txt") && !serverFile(folder + "/sub/seen too.txt"); };
    EXPECT_TRUE(waitUntil(settled, 60)) << "what the user removed is deleted";
    EXPECT_EQ(serverContent(added), std::string("another device's file\n")) << "the added file is kept";
    EXPECT_TRUE(waitUntil([&] { return hydratedEqual(added); })) << "the added file is here";
    EXPECT_FALSE(fs::exists(localPath(folder + "/seen.txt"))) << "nothing removed comes back";
    EXPECT_FALSE(fs::exists(localPath(folder + "/sub/seen too.txt"))) << "nothing removed comes back";
    EXPECT_TRUE(quitCorvane());
}

TEST_F(ReplaceAgainstNewerVersion, AnEditMeetingANewerVersionWhosePushWasLostBecomesAConflictCopy)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string path = std::string(e2e::kTreeRoot) + "/edited while changed.txt";
    ASSERT_NO_FATAL_FAILURE(addOnService(path, "the version the user saw\n"));
    ASSERT_TRUE(hydratedEqual(path));
    // Kept to show later that the path still holds the service's own item.
    const std::int64_t id = serverFile(path)->id;
    // The user works on a file synced a while ago, not on one the program is still making.
    std::this_thread::sleep_for(std::chrono::seconds(31));
    // Pushes go off before the service's change, so the edit below is made without the program
    // hearing of the newer version.
    ASSERT_NO_FATAL_FAILURE(losePushes(true));
    ASSERT_NO_FATAL_FAILURE(changeOnService(path, "another device's newer version\n"));
    writeLocal(path, "the user's edit\n");
    // Listed fresh on each call; the copy's prefix is built from the file's stem, without ".txt".
    const auto copies = [&] { return serverFilesStarting(std::string(e2e::kTreeRoot) + "/edited while changed" + kConflictMark); };
    EXPECT_TRUE(waitUntil([&] { return copies().size() == 1; }, 60)) << "the user's bytes go up beside the newer version";
    ASSERT_NO_FATAL_FAILURE(losePushes(false));

    EXPECT_EQ(serverContent(path), std::string("another device's newer version\n")) << "not overwritten";
    EXPECT_EQ(serverFile(path) ? serverFile(path)->id : 0, id);
    for (const e2e::ServerFile& copy : copies()) {
        EXPECT_EQ(serverContent(copy.path), std::string("the user's edit\n"));
        // The copy is a new item, so its id differs from the original's.
        EXPECT_NE(copy.id, id);
        EXPECT_EQ(readAll(localPath(copy.path)), "the user's edit\n");
    }
    // The service's newer version has to reach the original path on disk.
    EXPECT_TRUE(waitUntil([&] { return hydratedEqual(path); })) << "the newer version comes back at the path";
    EXPECT_TRUE(quitCorvane());
}
