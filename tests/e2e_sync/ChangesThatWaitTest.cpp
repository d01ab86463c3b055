// The user's rename or move waits for the service (its request answered 503 for a while), and
// meanwhile the user changes the same names again: a new item at the old name, another file
// renamed onto it, the renamed file deleted, a renamed folder made again. The moved item's row
// still names its old path until the service answers; nothing may read it as what stands there
// now. Every file keeps its bytes on the service under the name the user gave it, the moved
// item keeps its id, and nothing is deleted that the user did not delete.
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;
using e2e::Files;

namespace {

namespace cloud = qm::localcloud;
namespace fs = std::filesystem;

// What each case's folder holds at first: two files, and a folder with one.
const Files kStart{{"a.txt", "bytes of a\n"}, {"c.txt", "bytes of c\n"}};
const Files kInD{{"x.txt", "x in d\n"}};

struct Case {
    const char* name;
    const char* route; // the route that answers 503 while the user's first change waits
    const char* first; // the user's rename or move, which waits
    const char* then;  // what the user does once it was refused
    // Below the case's folder ("" for itself): what each folder holds on the service at the end.
    std::map<std::string, Files> after;
    // The path (below the case's folder) of an item at the end -> the start file whose id it keeps.
    std::map<std::string, std::string> idFrom;
    std::vector<std::string> deleted; // below the case's folder: what the user deleted
};

} // namespace

class ChangesThatWait : public EndToEndTest {
protected:
    // The start's ids of the case's files, by their path below the case's folder.
    std::map<std::string, std::int64_t> makeCase(const std::string& folder)
    {
        std::map<std::string, std::int64_t> ids = makeFolder(folder, kStart);
        for (const auto& [name, id] : makeFolder(folder + "/d", kInD))
            ids["d/" + name] = id;
        return ids;
    }

    // The ids expected in the sub-folder `sub` of the case, by name.
    static std::map<std::string, std::int64_t> idsExpected(const Case& c, const std::string& sub,
                                                           const std::map<std::string, std::int64_t>& start)
    {
        std::map<std::string, std::int64_t> ids;
        for (const auto& [path, from] : c.idFrom) {
            const std::string::size_type slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
            if (folder == sub)
                ids[path.substr(slash == std::string::npos ? 0 : slash + 1)] = start.at(from);
        }
        return ids;
    }

    bool caseHolds(const Case& c, const std::string& folder, const std::map<std::string, std::int64_t>& start) const
    {
        for (const auto& [sub, files] : c.after)
            if (!serviceHolds(sub.empty() ? folder : folder + "/" + sub, files, idsExpected(c, sub, start)))
                return false;
        return true;
    }
};

TEST_F(ChangesThatWait, WhatTheUserDoesAgainWithTheNamesOfAWaitingRenameKeepsEveryFile)
{
    const Case cases[] = {
        {"a new file at the old name of a waiting rename", cloud::kFileRenamePath, "mv a.txt b.txt",
         "echo new a > a.txt",
         {{"", {{"a.txt", "new a\n"}, {"b.txt", "bytes of a\n"}, {"c.txt", "bytes of c\n"}}}, {"d", kInD}},
         {{"b.txt", "a.txt"}, {"c.txt", "c.txt"}, {"d/x.txt", "d/x.txt"}},
         {}},
        {"a new file at the old name of a waiting move", cloud::kFileMovePath, "mv a.txt d/a.txt",
         "echo new a > a.txt",
         {{"", {{"a.txt", "new a\n"}, {"c.txt", "bytes of c\n"}}}, {"d", {{"a.txt", "bytes of a\n"}, {"x.txt", "x in d\n"}}}},
         {{"d/a.txt", "a.txt"}, {"c.txt", "c.txt"}},
         {}},
        {"another file renamed onto the old name of a waiting rename", cloud::kFileRenamePath, "mv a.txt b.txt",
         "mv c.txt a.txt",
         {{"", {{"a.txt", "bytes of c\n"}, {"b.txt", "bytes of a\n"}}}, {"d", kInD}},
         {{"a.txt", "c.txt"}, {"b.txt", "a.txt"}},
         {}},
        {"the renamed file deleted while its rename waits", cloud::kFileRenamePath, "mv a.txt b.txt", "rm b.txt",
         {{"", {{"c.txt", "bytes of c\n"}}}, {"d", kInD}},
         {{"c.txt", "c.txt"}},
         {"a.txt"}},
        {"a folder made again at the old name of its waiting rename", cloud::kFileRenamePath, "mv d e",
         "mkdir d && echo n > d/n.txt",
         {{"", kStart}, {"e", kInD}, {"d", {{"n.txt", "n\n"}}}},
         {{"e/x.txt", "d/x.txt"}, {"a.txt", "a.txt"}},
         {}},
    };
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    std::vector<std::string> deleted;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/waits " + std::to_string(++round);
        const std::map<std::string, std::int64_t> start = makeCase(folder);
        ASSERT_TRUE(hydratedEqual(folder + "/a.txt"));
        const size_t tries = requestCount(c.route);
        ASSERT_EQ(tool("localcloud", {"fault", "*", c.route, "status", "--status", "503"}), 0);
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, c.first));
        ASSERT_TRUE(waitUntil([&] { return requestCount(c.route) > tries; }, 60)) << "the first change was refused";
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, c.then));
        // The engine hears the second change and weighs it while the first still waits.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);

        EXPECT_TRUE(waitUntil([&] { return caseHolds(c, folder, start); }, 120));
        for (const std::string& path : c.deleted)
            deleted.push_back(folder + "/" + path);
        EXPECT_EQ(deletedPaths(), deleted);
        EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
    }
    // Nothing of it is undone by the next start, and disk and service agree.
    ASSERT_TRUE(quitCorvane());
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/waits " + std::to_string(++round);
        for (const auto& [sub, files] : c.after)
            for (const auto& [name, content] : files)
                EXPECT_TRUE(fs::exists(localPath(folder + (sub.empty() ? "" : "/" + sub) + "/" + name))) << sub << "/" << name;
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), deleted);
    EXPECT_TRUE(quitCorvane());
}

// While the program is stopped, another device adds a file x and the user makes a folder x with
// a file in it. The start's listing meets the service's file at the folder's name: the folder is
// not that file, so the file's entry is written into no row of the folder's, and the user's
// removal of the folder later deletes nothing of the other device's file.
TEST_F(ChangesThatWait, AListingWritesTheServicesEntryOnlyIntoTheRowOfItsOwnItem)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/one name, two kinds";
    makeFolder(folder, {{"other.txt", "another file\n"}});
    ASSERT_TRUE(quitCorvane());
    ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", folder + "/x"}, {"content", "the other device's x\n"}}));
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mkdir x && echo mine > x/f.txt"));
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    const int skipped = logCount("Delete skipped");
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "rm -rf x"));
    EXPECT_TRUE(waitForLog("Delete skipped", skipped + 1, 60) || !deletedPaths().empty());
    // A delete sent now would be sent within the flush delay.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(serverContent(folder + "/x"), std::optional<std::string>("the other device's x\n"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
