// A name of a synced file made by the user outside the sync folder, anywhere on the machine's
// file system (`ln` into a folder of the host): whatever is written through it is a change of the
// synced file. While the program runs it goes up, whether the outside name stays or is removed
// and whether the write time is put back; freeing the file's space in between never drops it;
// another device's new version meets it as a conflict, never as an unchanged file.
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/journal/RecorderPresence.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

constexpr const char* kConflictMark = " (冲突副本 ";
constexpr const char* kEdit = "EDITED THROUGH LINK"; // 19 bytes

// A write through the outside name "$1" ("$2": a file outside both for a time reference).
struct Write {
    const char* name;
    const char* command;
    std::string (*after)(const std::string& content);
};

std::string edited(const std::string& content)
{
    return kEdit + content.substr(19);
}

std::string appended(const std::string& content)
{
    return content + "appended through the link\n";
}

const Write kWrites[] = {
    {"19 bytes overwritten in place, write time put back",
     "touch -r \"$1\" \"$2\" && printf '%s' 'EDITED THROUGH LINK' | dd of=\"$1\" bs=19 count=1 conv=notrunc "
     "status=none && touch -r \"$2\" \"$1\"",
     edited},
    {"19 bytes overwritten in place",
     "printf '%s' 'EDITED THROUGH LINK' | dd of=\"$1\" bs=19 count=1 conv=notrunc status=none", edited},
    {"appended", "printf 'appended through the link\\n' >> \"$1\"", appended},
};

class WritesThroughAnyName : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        char folder[] = "/tmp/qm-e2e-outside-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        outside_ = folder;
    }
    void TearDown() override
    {
        std::string output;
        runShell("rm -rf \"$1\"", {outside_}, output);
        EndToEndTest::TearDown();
    }

    // Synced files with more than 19 bytes, hydrated.
    std::vector<e2e::ServerFile> hydratedFiles(size_t count)
    {
        std::vector<e2e::ServerFile> picked;
        for (const e2e::ServerFile& file : serverFiles()) {
            if (picked.size() < count && file.size > 19 && hydratedEqual(file.path))
                picked.push_back(file);
        }
        return picked;
    }

    // Links the synced file into the outside folder, then writes through that name (and removes
    // it when asked); the outside name's path.
    std::string writeThroughLink(const std::string& serverPath, const Write& write, bool removed, int index)
    {
        const std::string link = outside_ + "/link-" + std::to_string(index);
        std::string output;
        EXPECT_EQ(runShell("ln \"$1\" \"$2\"", {localPath(serverPath), link}, output), 0) << output;
        EXPECT_TRUE(standin::waitForRecorder());
        EXPECT_EQ(runShell(write.command, {link, link + ".time"}, output), 0) << output;
        if (removed) {
            EXPECT_EQ(runShell("rm \"$1\"", {link}, output), 0) << output;
        }
        return link;
    }

    std::optional<std::string> conflictCopyContent(const std::string& serverPath) const
    {
        const std::string folder = serverPath.substr(0, serverPath.rfind('/'));
        for (const e2e::ServerFile& file : serverFiles()) {
            if (file.path.rfind(folder + "/", 0) == 0 && file.path.find(kConflictMark) != std::string::npos)
                return serverContent(file.path);
        }
        return std::nullopt;
    }

    std::string outside_;
};

// While the program runs, the write goes up; freeing the file's space right after it keeps it.
TEST_F(WritesThroughAnyName, AWriteThroughALinkOutsideGoesUpAndFreeingSpaceKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(20));
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    const std::vector<e2e::ServerFile> files = hydratedFiles(2 * std::size(kWrites));
    ASSERT_EQ(files.size(), 2 * std::size(kWrites));
    int index = 0;
    for (const Write& write : kWrites) {
        for (const bool removed : {false, true}) {
            const e2e::ServerFile& file = files[static_cast<size_t>(index)];
            SCOPED_TRACE(std::string(write.name) + (removed ? ", link removed: " : ", link kept: ") + file.path);
            const std::string expected = write.after(*serverContent(file.path));
            writeThroughLink(file.path, write, removed, index++);
            ASSERT_NO_FATAL_FAILURE(freeUpSpace(file.path));
            EXPECT_EQ(localBytes(file.path), expected) << "right after freeing space";
            EXPECT_TRUE(waitUntil([&] { return serverContent(file.path) == expected; }, 90)) << "on the service";
        }
    }
    EXPECT_TRUE(quitCorvane());
}

// Another device's new version arrives while the write through the link is still to go up
// (uploads are held): the user's version is kept as a conflict copy or goes up, never dropped.
TEST_F(WritesThroughAnyName, AnotherDevicesVersionMeetsAWriteThroughALinkAsAConflict)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(12));
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    const std::vector<e2e::ServerFile> files = hydratedFiles(2);
    ASSERT_EQ(files.size(), 2u);
    int index = 0;
    for (const bool removed : {true, false}) {
        const e2e::ServerFile& file = files[static_cast<size_t>(index)];
        SCOPED_TRACE(std::string(removed ? "link removed: " : "link kept: ") + file.path);
        const std::string mine = edited(*serverContent(file.path));
        const std::string theirs = "another device's version of the file\n";
        ASSERT_EQ(tool("localcloud", {"fault", "POST", qm::localcloud::kUploadPath, "status", "--status", "500"}), 0);
        writeThroughLink(file.path, kWrites[0], removed, index++);
        ASSERT_TRUE(control("/control/tree", {{"op", "change"}, {"path", file.path}, {"content", theirs}}));
        // Polled while the service's version replaces the file: a read at that moment may fail.
        const auto readsTheirs = [&] {
            std::string output;
            return runShell("cat \"$1\"", {localPath(file.path)}, output) == 0 && output == theirs;
        };
        EXPECT_TRUE(waitUntil([&] { return readsTheirs() || conflictCopyContent(file.path); }, 60))
            << "the service's version met the file";
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        EXPECT_TRUE(waitUntil([&] { return conflictCopyContent(file.path) == mine || serverContent(file.path) == mine; },
                              90))
            << "the user's version is on the service";
        EXPECT_NE(localBytes(file.path), std::string()) << "the file reads";
    }
    EXPECT_TRUE(quitCorvane());
}

} // namespace
