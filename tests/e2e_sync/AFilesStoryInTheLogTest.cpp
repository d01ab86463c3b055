// A user who searches the sync program's log for a file's name reads the file's story there: that
// the service took it and at which version, that the service refused it and why, that both sides
// changed it and where the local version went, and what was done once a wait ended.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

// The first of the lines from `from` on that holds every text, or lines.size().
size_t lineHolding(const std::vector<std::string>& lines, const std::vector<std::string>& texts, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); ++i) {
        bool all = true;
        for (const std::string& text : texts)
            all = all && lines[i].find(text) != std::string::npos;
        if (all)
            return i;
    }
    return lines.size();
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

} // namespace

class AFilesStoryInTheLog : public EndToEndTest {
protected:
    void tree(const nlohmann::json& change) { ASSERT_TRUE(control("/control/tree", change)); }

    // A file the service holds, synced and hydrated here.
    void syncedFile(const std::string& serverPath, const std::string& content)
    {
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", serverPath}, {"content", content}}));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(serverPath)); })) << serverPath;
        ASSERT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
        ASSERT_TRUE(hydratedEqual(serverPath));
    }

    // Another device writes a new version while a program here holds the file open; the user
    // saves the file meanwhile when `edit` is given; then the program lets go.
    void newVersionWhileHeld(const std::string& serverPath, const std::string& newer, const std::string& edit)
    {
        auto reader = std::make_unique<std::ifstream>(localPath(serverPath));
        ASSERT_TRUE(reader->is_open());
        const std::string later = "replaced later";
        const int waits = logCount(later);
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "change"}, {"path", serverPath}, {"content", newer}}));
        ASSERT_TRUE(waitForLog(later, waits + 1)) << "the engine met the held file";
        if (!edit.empty())
            writeLocal(serverPath, edit);
    }

    // Waits until the log's lines that name the file hold one with every text; those lines.
    std::vector<std::string> waitForLineNaming(const std::string& name, const std::vector<std::string>& texts)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE(waitUntil([&] {
            lines = logLines(name);
            return lineHolding(lines, texts) < lines.size();
        })) << "no line of " << name << " holds \"" << texts.front() << "\"; its lines:\n" << joined(lines);
        return lines;
    }
};

TEST_F(AFilesStoryInTheLog, TheLinesThatNameAFileTellWhatBecameOfIt)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/story";
    ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder}, {"folder", true}}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(folder)); }));

    // A plain upload: the service took it, with its id and version.
    const std::string uploaded = folder + "/uploaded.txt";
    writeLocal(uploaded, "the user's words\n");
    ASSERT_TRUE(waitUntil([&] { return serverContent(uploaded) == std::string("the user's words\n"); }));
    std::int64_t id = 0;
    for (const e2e::ServerFile& file : serverFiles())
        id = file.path == uploaded ? file.id : id;
    ASSERT_NE(id, 0);
    waitForLineNaming("uploaded.txt", {"Uploaded", "id " + std::to_string(id) + " version "});

    // A refusal: the service's code and message.
    const std::string message = "names like this are not taken";
    ASSERT_EQ(tool("localcloud",
                   {"fault", "POST", qm::localcloud::kUploadPath, "json", "--code", "5003", "--message", message}),
              0);
    writeLocal(folder + "/refused.txt", "refused words\n");
    waitForLineNaming("refused.txt", {"refused", "5003", message});
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);

    // A wait: the service's new version of a file held open here is applied here once the program
    // lets go, and nothing says it was sent.
    const std::string held = folder + "/held.txt";
    ASSERT_NO_FATAL_FAILURE(syncedFile(held, "the version a program here reads\n"));
    const std::string newer = "another device's version\n";
    ASSERT_NO_FATAL_FAILURE(newVersionWhileHeld(held, newer, ""));
    const std::vector<std::string> heldLines = waitForLineNaming("held.txt", {"Applied here after a passing failure"});
    EXPECT_TRUE(hydratedEqual(held)) << "the service's version is here";
    const size_t failed = lineHolding(heldLines, {"for a passing cause"});
    EXPECT_LT(failed, heldLines.size()) << joined(heldLines);
    EXPECT_LT(lineHolding(heldLines, {"Applied here after a passing failure"}, failed), heldLines.size())
        << joined(heldLines);
    EXPECT_EQ(lineHolding(heldLines, {"Sent after"}), heldLines.size()) << joined(heldLines);

    // A conflict: the user saved the held file too; the line names the file and its copy.
    const std::string both = folder + "/both.txt";
    ASSERT_NO_FATAL_FAILURE(syncedFile(both, "the version both sides began with\n"));
    ASSERT_NO_FATAL_FAILURE(newVersionWhileHeld(both, newer, "the user's version\n"));
    waitForLineNaming("both.txt", {"Both sides changed the file", "both (冲突副本 "});

    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
