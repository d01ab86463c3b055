// "Free up space" trusts the in-sync mark: whatever other programs did to a synced file (moved it
// out and back, edited it and put its write time back, gave a dot-name), freeing its space right
// after never loses a byte, and the bytes reach the service.
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/journal/RecorderPresence.h"
#include "tests/e2e_sync/EndToEndMachine.h"

using e2e::EndToEndTest;

namespace {

// What another program (a shell) does to the synced file "$1" ("$2": a path outside the sync
// folder).
// `then`, when given, runs once the service no longer holds the file.
struct Shape {
    const char* name;
    const char* command;
    const char* then;
    std::string (*after)(const std::string& content);
};

std::string unchanged(const std::string& content)
{
    return content;
}

std::string firstByteZ(const std::string& content)
{
    return "Z" + content.substr(1);
}

class FreeUpSpace : public EndToEndTest {
protected:
    // Frees the file's space at once, then again once the service holds the expected bytes: the
    // file reads them every time.
    void expectKeptAndUploaded(const std::string& serverPath, const std::string& expected)
    {
        ASSERT_NO_FATAL_FAILURE(freeUpSpace(serverPath));
        EXPECT_EQ(localBytes(serverPath), expected) << "right after freeing space";
        EXPECT_TRUE(waitUntil([&] { return serverContent(serverPath) == expected; }, 90)) << "on the service";
        ASSERT_NO_FATAL_FAILURE(freeUpSpace(serverPath));
        EXPECT_EQ(localBytes(serverPath), expected) << "freed again once uploaded";
    }

    // Synced files with data, hydrated.
    std::vector<e2e::ServerFile> hydratedFiles(size_t count)
    {
        std::vector<e2e::ServerFile> picked;
        for (const e2e::ServerFile& file : serverFiles()) {
            if (picked.size() < count && file.size > 1 && hydratedEqual(file.path))
                picked.push_back(file);
        }
        return picked;
    }
};

TEST_F(FreeUpSpace, AfterAnotherProgramsMoveOrEditOfASyncedFileEveryByteStaysAndReachesTheService)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    const Shape shapes[] = {
        {"moved out of the sync folder and back after its delete reached the service", "mv \"$1\" \"$2\"",
         "mv \"$2\" \"$1\"", unchanged},
        {"edited in place, same size, write time put back",
         "touch -r \"$1\" \"$2\" && printf Z | dd of=\"$1\" bs=1 count=1 conv=notrunc status=none && touch -r \"$2\" \"$1\"",
         nullptr, firstByteZ},
    };
    const std::vector<e2e::ServerFile> files = hydratedFiles(std::size(shapes));
    ASSERT_EQ(files.size(), std::size(shapes));
    for (size_t i = 0; i < files.size(); ++i) {
        const Shape& shape = shapes[i];
        const e2e::ServerFile& file = files[i];
        SCOPED_TRACE(std::string(shape.name) + ": " + file.path);
        const std::string content = *serverContent(file.path);
        const std::string outside = machine.root() + "/outside-" + std::to_string(i);
        std::string output;
        ASSERT_EQ(runShell(shape.command, {localPath(file.path), outside}, output), 0) << output;
        if (shape.then != nullptr) {
            ASSERT_TRUE(waitUntil([&] { return !serverContent(file.path); })) << "the delete reached the service";
            ASSERT_EQ(runShell(shape.then, {localPath(file.path), outside}, output), 0) << output;
        }
        expectKeptAndUploaded(file.path, shape.after(content));
    }
    EXPECT_TRUE(quitCorvane());
}

// A name with a leading dot is an ordinary name: a new one and an edit of a synced one reach the
// service while the program runs.
TEST_F(FreeUpSpace, DotNamedFilesAreSyncedWhileRunning)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(6));
    const std::string synced = std::string(e2e::kTreeRoot) + "/.profile";
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", synced}, {"content", "export A=1\n"}}));
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(localPath(synced)); })) << "the service's file arrived";
    ASSERT_TRUE(hydratedEqual(synced));

    const std::string made = std::string(e2e::kTreeRoot) + "/.env";
    writeLocal(made, "TOKEN=local\n");
    writeLocal(synced, "export A=2\n");
    expectKeptAndUploaded(made, "TOKEN=local\n");
    expectKeptAndUploaded(synced, "export A=2\n");
    EXPECT_TRUE(quitCorvane());
}

// A second name (`ln`) of a synced file is a file of its own: uploaded at its path, and neither
// name goes, also across a restart.
TEST_F(FreeUpSpace, ASecondNameIsUploadedAndNeitherNameGoes)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    const std::vector<e2e::ServerFile> files = hydratedFiles(1);
    ASSERT_EQ(files.size(), 1u);
    const std::string first = files[0].path;
    const std::string second = first + ".linked";
    const std::string content = *serverContent(first);
    std::string output;
    ASSERT_EQ(runShell("ln \"$1\" \"$2\"", {localPath(first), localPath(second)}, output), 0) << output;

    expectKeptAndUploaded(second, content);
    expectKeptAndUploaded(first, content);
    EXPECT_TRUE(quitCorvane());
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    for (const std::string& path : {first, second}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(serverContent(path), content) << "on the service";
        EXPECT_EQ(localBytes(path), content) << "on the disk";
    }
    EXPECT_TRUE(deletedPaths().empty()) << "nothing deleted";
    EXPECT_TRUE(quitCorvane());
}

} // namespace
