// Changes any program makes while Corvane.exe is stopped (`rm`, `mv`, a new file) reach the
// drive's change journal through the machine's journal recorder (the filter's, or one the test
// runs), and are reconciled at the next start.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/filter/JournalRecorder.h"
#include "platform/journal/RecorderPresence.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"

using e2e::EndToEndTest;

namespace {

// The machine's filter runs the recorder while a sync root is registered; where it does not,
// the test runs one itself.
bool recorded(standin::JournalRecorder& own)
{
    return standin::recorderRuns() || own.start();
}

std::string folderOf(const std::string& serverPath)
{
    return serverPath.substr(0, serverPath.rfind('/'));
}

} // namespace

TEST_F(EndToEndTest, RmAndMvOfAnyProgramWhileStoppedReachTheServerAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<e2e::ServerFile> files = serverFiles();
    ASSERT_GE(files.size(), 3u);
    const e2e::ServerFile deleted = files[0];
    const e2e::ServerFile renamed = files[1];
    const std::string renamedTo = folderOf(renamed.path) + "/renamed while stopped.txt";
    e2e::ServerFile moved;
    for (const e2e::ServerFile& file : files) {
        if (file.path != deleted.path && file.path != renamed.path && folderOf(file.path) != e2e::kTreeRoot)
            moved = file;
    }
    ASSERT_FALSE(moved.path.empty()) << "a file in a sub-folder";
    const std::string movedTo = std::string(e2e::kTreeRoot) + "/moved while stopped.txt";
    const std::string added = std::string(e2e::kTreeRoot) + "/made while stopped.txt";
    ASSERT_TRUE(quitCorvane());

    standin::JournalRecorder recorder;
    if (!recorded(recorder))
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    std::string output;
    ASSERT_EQ(qmtest::runCommand("timeout 60 sh -c " +
                                     qmtest::shellQuoted("rm " + qmtest::shellQuoted(localPath(deleted.path)) + " && mv " +
                                            qmtest::shellQuoted(localPath(renamed.path)) + " " + qmtest::shellQuoted(localPath(renamedTo)) +
                                            " && mv " + qmtest::shellQuoted(localPath(moved.path)) + " " +
                                            qmtest::shellQuoted(localPath(movedTo)) + " && echo new > " + qmtest::shellQuoted(localPath(added))),
                                 output),
              0);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(waitUntil([&] { return !serverContent(deleted.path); })) << "deleted on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(renamedTo).has_value(); })) << "renamed on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(movedTo).has_value(); })) << "moved on the server";
    EXPECT_TRUE(waitUntil([&] { return serverContent(added) == std::optional<std::string>("new\n"); }))
        << "the new file uploaded";
    EXPECT_FALSE(serverContent(renamed.path)) << "the old name is gone";
    EXPECT_FALSE(serverContent(moved.path)) << "the old place is gone";
    for (const e2e::ServerFile& file : serverFiles()) {
        if (file.path == renamedTo) {
            EXPECT_EQ(file.id, renamed.id) << "renamed, not deleted and uploaded anew";
        }
        if (file.path == movedTo) {
            EXPECT_EQ(file.id, moved.id) << "moved, not deleted and uploaded anew";
        }
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>({deleted.path})) << "nothing else deleted";
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}

namespace {

// A folder of the tree below its root and the server files inside it (at any depth).
struct ServerFolder {
    std::string path;
    std::vector<e2e::ServerFile> files;
};

ServerFolder someFolder(const std::vector<e2e::ServerFile>& files)
{
    ServerFolder folder;
    for (const e2e::ServerFile& file : files) {
        if (folder.path.empty() && folderOf(file.path) != e2e::kTreeRoot)
            folder.path = folderOf(file.path);
    }
    for (const e2e::ServerFile& file : files) {
        if (!folder.path.empty() && file.path.rfind(folder.path + "/", 0) == 0)
            folder.files.push_back(file);
    }
    return folder;
}

} // namespace

// A copy made with the files' attributes (cp -a) while stopped carries their placeholder states:
// it is a new local folder all the same, uploaded as new items, and the original stays.
TEST_F(EndToEndTest, AFolderCopiedWithItsAttributesWhileStoppedIsANewFolder)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const ServerFolder original = someFolder(serverFiles());
    ASSERT_FALSE(original.files.empty()) << "a sub-folder with files";
    for (const e2e::ServerFile& file : original.files)
        ASSERT_TRUE(hydratedEqual(file.path)) << file.path;
    const std::string copy = original.path + " copy";
    ASSERT_TRUE(quitCorvane());

    standin::JournalRecorder recorder;
    if (!recorded(recorder))
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    std::string output;
    ASSERT_EQ(qmtest::runCommand("timeout 60 cp -a " + qmtest::shellQuoted(localPath(original.path)) + " " + qmtest::shellQuoted(localPath(copy)),
                                 output),
              0)
        << output;
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    const auto copied = [&](const e2e::ServerFile& file) { return copy + file.path.substr(original.path.size()); };
    for (const e2e::ServerFile& file : original.files) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(waitUntil([&] { return serverContent(copied(file)).has_value(); })) << "the copy uploaded";
    }
    for (const e2e::ServerFile& file : serverFiles()) {
        for (const e2e::ServerFile& before : original.files) {
            if (file.path == before.path) {
                EXPECT_EQ(file.id, before.id) << "the original kept: " << file.path;
            }
            if (file.path == copied(before)) {
                EXPECT_NE(file.id, before.id) << "the copy is a new item: " << file.path;
            }
        }
    }
    for (const e2e::ServerFile& file : original.files)
        EXPECT_TRUE(serverContent(file.path).has_value()) << "the original kept: " << file.path;
    EXPECT_TRUE(deletedPaths().empty()) << "nothing deleted";
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}

// A folder removed while stopped whose inode number a new folder takes at once (ext4 hands it
// out again) is still a delete: the new folder is another item.
TEST_F(EndToEndTest, AFolderRemovedWhileStoppedIsDeletedThoughANewFolderTookItsInode)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const ServerFolder removed = someFolder(serverFiles());
    ASSERT_FALSE(removed.files.empty()) << "a sub-folder with files";
    ASSERT_TRUE(quitCorvane());

    standin::JournalRecorder recorder;
    if (!recorded(recorder))
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    const std::string folder = localPath(removed.path);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const ino_t freed = st.st_ino;
    std::filesystem::remove_all(folder);
    // New folders beside it until one is given the freed inode; the others are removed again.
    const std::string parent = folder.substr(0, folder.rfind('/'));
    std::vector<std::string> made;
    std::string taker;
    for (int i = 0; i < 500 && taker.empty(); ++i) {
        made.push_back(parent + "/new " + std::to_string(i));
        std::filesystem::create_directory(made.back());
        if (::stat(made.back().c_str(), &st) == 0 && st.st_ino == freed)
            taker = made.back();
    }
    for (const std::string& other : made) {
        if (other != taker)
            std::filesystem::remove(other);
    }
    if (taker.empty())
        GTEST_SKIP() << "no new folder was given the freed inode";
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    for (const e2e::ServerFile& file : removed.files) {
        SCOPED_TRACE(file.path);
        EXPECT_TRUE(waitUntil([&] { return !serverContent(file.path); })) << "deleted on the server";
    }
    EXPECT_TRUE(std::filesystem::exists(taker)) << "the new folder stays";
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the removed folder does not come back";
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}

namespace {

e2e::ServerFile someDehydratedFile(const std::vector<e2e::ServerFile>& files, const std::function<std::string(const std::string&)>& local)
{
    for (const e2e::ServerFile& file : files) {
        const standin::PlaceholderState state = standin::readPlaceholderStateOfPath(local(file.path));
        if (file.size > 0 && state.placeholder && state.dehydrated)
            return file;
    }
    return {};
}

} // namespace

// A placeholder without its data moved out of the sync folder leaves with the service's bytes
// (fetched first, as the platform does), and its removal reaches the service.
TEST_F(EndToEndTest, ADehydratedFileMovedOutWhileRunningLeavesWithTheServicesBytes)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const e2e::ServerFile leaving =
        someDehydratedFile(serverFiles(), [this](const std::string& path) { return localPath(path); });
    if (leaving.path.empty())
        GTEST_SKIP() << "no dehydrated placeholder after the first sync";
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    const std::string bytes = serverContent(leaving.path).value_or("");
    const std::string outside = machine.root() + "/moved out.bin";
    std::string output;
    ASSERT_EQ(qmtest::runCommand("mv " + qmtest::shellQuoted(localPath(leaving.path)) + " " + qmtest::shellQuoted(outside), output), 0) << output;
    EXPECT_TRUE(waitUntil([&] { return !serverContent(leaving.path).has_value(); })) << "its removal reached the service";
    ASSERT_EQ(qmtest::runCommand("cat " + qmtest::shellQuoted(outside), output), 0) << output;
    EXPECT_TRUE(output == bytes) << "the service's bytes outside";
    EXPECT_FALSE(std::filesystem::exists(localPath(leaving.path))) << "the move stands";
    EXPECT_TRUE(quitCorvane());
}

// With no provider to fetch its data, it stays in the sync folder and the filter's log says so;
// the service keeps the file.
TEST_F(EndToEndTest, ADehydratedFileMovedOutWhileStoppedStaysWithALineAndOnTheServer)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const e2e::ServerFile leaving =
        someDehydratedFile(serverFiles(), [this](const std::string& path) { return localPath(path); });
    if (leaving.path.empty())
        GTEST_SKIP() << "no dehydrated placeholder after the first sync";
    ASSERT_TRUE(quitCorvane());

    // The filter's recorder writes its lines into the filter's log; one of the test's, into the test's.
    const bool filterRecords = standin::recorderRuns();
    standin::JournalRecorder recorder;
    if (!recorded(recorder))
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    const std::string outside = machine.root() + "/moved out.bin";
    ASSERT_EQ(std::rename(localPath(leaving.path).c_str(), outside.c_str()), 0);
    const auto logged = [&] {
        if (!filterRecords)
            return true;
        std::ifstream in(machine.root() + "/filter/filter.log");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("cannot leave its sync root") != std::string::npos;
    };
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(leaving.path)) && logged(); }, 20))
        << "in place, with a line saying why";
    EXPECT_FALSE(std::filesystem::exists(outside));
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));

    EXPECT_TRUE(hydratedEqual(leaving.path)) << "the service's bytes";
    EXPECT_TRUE(deletedPaths().empty()) << "nothing deleted";
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}
