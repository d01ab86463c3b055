// Files that wait to go up, or stand in the upload queue, while their folder gets a new path
// (the user's `mv`, the service's rename) reach the service under the new path while the
// program runs; files removed again at once are no error; a name the platform refuses is told
// once, with its cause.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so it is flushed and closed at the end of this statement and the file
// is complete on disk before the next call runs.
void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

void append(const std::string& path, const std::string& line)
{
    // With ios::app every write lands at the end of the file whatever is already in it; a file
    // that does not exist yet is created.
    std::ofstream(path, std::ios::binary | std::ios::app) << line;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file byte for byte; a file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// About `size` bytes that differ from file to file.
std::string contentOf(const std::string& name, std::size_t size)
{
    // The line is repeated until the size is reached, so the result can be up to one line longer
    // than asked: "f0.bin" gives a 17-byte line, and 100 * 1024 = 102400 bytes needs 6024 lines,
    // so 102408 bytes.
    const std::string line = "a line of " + name + "\n";
    std::string content;
    while (content.size() < size)
        content += line;
    return content;
}

std::string folderOf(const std::string& serverPath)
{
    // Cuts at the last '/', so "/tree/up/f1.bin" gives "/tree/up"; a path without '/' comes back
    // whole, because rfind gives npos and substr then keeps everything.
    return serverPath.substr(0, serverPath.rfind('/'));
}

// The folders right below the tree's root that hold files of the generated tree.
std::vector<std::string> topFolders(const std::vector<e2e::ServerFile>& files)
{
    std::set<std::string> folders;
    const std::string root = std::string(e2e::kTreeRoot) + "/";
    for (const e2e::ServerFile& file : files) {
        // rfind from position 0 only matches at the start, so this is a prefix test that skips
        // files outside the tree.
        if (file.path.rfind(root, 0) != 0)
            continue;
        const std::size_t end = file.path.find('/', root.size());
        // A file lying right in the root has no '/' after it and adds no folder. For "R/a/x/y.txt"
        // the folder is "R/a".
        if (end != std::string::npos)
            folders.insert(file.path.substr(0, end));
    }
    // The set drops duplicates and sorts, so the order does not depend on the order of
    // serverFiles().
    return {folders.begin(), folders.end()};
}

} // namespace

TEST_F(EndToEndTest, ManyUploadsQueuedWhenTheirFolderIsRenamedReachTheServiceUnderTheNewName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string from = std::string(e2e::kTreeRoot) + "/up";
    const std::string to = std::string(e2e::kTreeRoot) + "/up2";
    fs::create_directory(localPath(from));
    std::map<std::string, std::string> written;  // name -> content
    for (int i = 0; i < 100; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        written[name] = contentOf(name, 100 * 1024);
        writeFile(localPath(from + "/" + name), written[name]);
    }
    // Some files are up by now, the others wait in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    fs::rename(localPath(from), localPath(to));

    const auto allUnderTheNewName = [&] {
        for (const auto& [name, content] : written) {
            // A file that is not on the service yet compares unequal and keeps the wait going.
            if (serverContent(to + "/" + name) != content)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(allUnderTheNewName, 180)) << "every file reaches the service under the new name";
    for (const e2e::ServerFile& file : serverFiles())
        EXPECT_NE(folderOf(file.path), from) << file.path;
    EXPECT_EQ(logCount("File not readable"), 0);
    // An empty list means the rename was not carried out on the service as a delete plus new
    // uploads.
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(EndToEndTest, AFileSavedRightBeforeItsFolderGetsANewPathReachesTheServiceThere)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const std::vector<std::string> folders = topFolders(serverFiles());
    ASSERT_GE(folders.size(), 2u) << "two folders of the generated tree";
    std::string appended;  // a synced file of the second folder
    for (const e2e::ServerFile& file : serverFiles()) {
        // Only direct children of the second folder match, and the last one listed wins.
        // appendedName is therefore "/name" with its leading slash.
        if (folderOf(file.path) == folders[1])
            appended = file.path;
    }
    ASSERT_FALSE(appended.empty());
    // The file must be present locally with the service's content before any case appends to it.
    ASSERT_TRUE(hydratedEqual(appended));
    const std::string appendedName = appended.substr(folders[1].size());

    struct Case {
        const char* name;
        std::function<void()> act;
        std::map<std::string, std::string> expected;  // server path -> content
    };
    const std::string fresh = std::string(e2e::kTreeRoot) + "/fresh";
    const std::string serviceName = "renamed by the service";
    // The expected contents are built here, before any case runs; the third case reads the
    // service's content of the file before the append.
    const Case cases[] = {
        {"saved into a synced folder, the folder moved by the user 0.3 s later",
         [&] {
             writeFile(localPath(folders[0] + "/saved.txt"), "saved before the move\n");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // The rename comes 0.3 s after the write, while the new file may still be waiting to
             // go up.
             fs::rename(localPath(folders[0]), localPath(folders[0] + " moved"));
         },
         {{folders[0] + " moved/saved.txt", "saved before the move\n"}}},
        {"a new folder renamed by the user 1 s after its files were written",
         [&] {
             fs::create_directory(localPath(fresh));
             writeFile(localPath(fresh + "/a.txt"), "a\n");
             writeFile(localPath(fresh + "/b.txt"), "b\n");
             std::this_thread::sleep_for(std::chrono::seconds(1));
             fs::rename(localPath(fresh), localPath(fresh + " renamed"));
         },
         {{fresh + " renamed/a.txt", "a\n"}, {fresh + " renamed/b.txt", "b\n"}}},
        {"an append while the service renames the parent folder",
         [&] {
             append(localPath(appended), "appended before the service's rename\n");
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             // An ASSERT in this lambda only leaves the lambda; ASSERT_NO_FATAL_FAILURE around
             // act() then ends the test.
             ASSERT_EQ(tool("localcloud", {"rename", folders[1], serviceName}), 0);
         },
         {{std::string(e2e::kTreeRoot) + "/" + serviceName + appendedName,
           *serverContent(appended) + "appended before the service's rename\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run in order and share the tree. The first one renames folders[0] only, so
        // folders[1] is still in place for the third.
        ASSERT_NO_FATAL_FAILURE(c.act());
        for (const auto& [path, content] : c.expected) {
            EXPECT_TRUE(waitUntil([&] { return serverContent(path) == content; }, 60)) << path;
            // Each path is also checked on the local side, so the new name exists in both places
            // with the same content.
            EXPECT_TRUE(waitUntil([&] { return readAll(localPath(path)) == content; })) << path;
        }
    }
    EXPECT_EQ(logCount("File not readable"), 0);
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    // Waits for both sides to agree, then compares again so that any differing files are printed.
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(EndToEndTest, ShortLivedFilesAreNoErrorAndARefusedNameIsToldOnceWithItsCause)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    // Errors logged before this point are counted so that only the new ones are compared at the
    // end.
    const int errorsBefore = logCount("[error]");
    // A build's short-lived files: made and removed within a second.
    const std::string build = localPath(std::string(e2e::kTreeRoot) + "/build");
    fs::create_directory(build);
    for (int i = 0; i < 2000; ++i)
        writeFile(build + "/gen" + std::to_string(i) + ".o", "object");
    for (int i = 0; i < 2000; ++i)
        fs::remove(build + "/gen" + std::to_string(i) + ".o");
    // Names the platform refuses, each written twice.
    const std::string refused[] = {"a:b.txt", "*?<>|\".txt"};
    for (const std::string& name : refused) {
        writeFile(localPath(std::string(e2e::kTreeRoot) + "/" + name), "first\n");
        append(localPath(std::string(e2e::kTreeRoot) + "/" + name), "second\n");
    }
    // A file written after them goes up after every wait of theirs has ended.
    const std::string last = std::string(e2e::kTreeRoot) + "/build/after.txt";
    writeFile(localPath(last), "after\n");
    // The refused names were written before this file, so once it has arrived their handling has
    // had its turn.
    ASSERT_TRUE(waitUntil([&] { return serverContent(last) == std::string("after\n"); }, 120));
    // The extra seconds give any late second error line for a refused name time to reach the log.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    EXPECT_EQ(logCount("File not readable"), 0);
    for (const std::string& name : refused) {
        // Each name was written twice but must be logged exactly once.
        EXPECT_EQ(logCount("Sync item refused, the name holds a character that file names may not hold (< > : \" | ? *). " +
                           windowsPath(std::string(e2e::kTreeRoot) + "/" + name)),
                  1)
            << name;
    }
    const std::vector<std::string> errors = logLines("[error]");
    // Both sides are size_t, so the difference is counted as new errors: one for each of the two
    // refused names.
    EXPECT_EQ(errors.size() - static_cast<std::size_t>(errorsBefore), 2u)
        << "only the refused names are errors:\n" << testing::PrintToString(errors);
    for (const e2e::ServerFile& file : serverFiles())
        EXPECT_EQ(file.path.find("/gen"), std::string::npos) << file.path;
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
