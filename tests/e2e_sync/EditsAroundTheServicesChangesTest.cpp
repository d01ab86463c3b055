// The user's write or rename meets a change the program did not see coming: an edit during a new
// file's first upload that keeps size and write time, a rename right after another device's new
// version, an edit after a rename, move or delete on the service whose push never came, versions
// arriving while a program reads the file. Each ends with one item on the service holding the last
// version, and the disk holding it at the same name.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/cloudfiles/StateDump.h"
#include "platform/text/CodePages.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

// Runs a shell script with its words as "$1"...; its exit code, what it said in `output`.
int shell(const std::string& script, const std::vector<std::string>& words, std::string& output)
{
    std::string command = "timeout -s KILL 60 sh -c " + qmtest::shellQuoted(script) + " sh";
    for (const std::string& word : words)
        command += " " + qmtest::shellQuoted(word);
    return qmtest::runCommand(command + " 2>&1", output);
}

std::string folderOf(const std::string& serverPath)
{
    return serverPath.substr(0, serverPath.rfind('/'));
}

} // namespace

class EditsAroundTheServicesChanges : public EndToEndTest {
protected:
    void tree(const nlohmann::json& change) { ASSERT_TRUE(control("/control/tree", change)); }
    void losePushes(bool lose) { ASSERT_TRUE(control("/control/wss-fault", {{"silent", lose}})); }

    // A file the service holds, synced here; hydrated when asked.
    void syncedFile(const std::string& serverPath, const std::string& content, bool hydrated)
    {
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", serverPath}, {"content", content}}));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(serverPath)); })) << serverPath;
        ASSERT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
        if (hydrated) {
            ASSERT_TRUE(hydratedEqual(serverPath));
        }
    }

    // The service's files in the folder, by path.
    std::vector<std::string> serverFilesIn(const std::string& folder) const
    {
        std::vector<std::string> paths;
        for (const e2e::ServerFile& file : serverFiles()) {
            if (folderOf(file.path) == folder)
                paths.push_back(file.path);
        }
        return paths;
    }

    // The service and the disk hold exactly this file in the folder (folders aside), with these
    // bytes.
    bool holdsOnly(const std::string& serverPath, const std::string& content) const
    {
        const std::string folder = folderOf(serverPath);
        std::vector<std::string> local;
        for (const auto& entry : fs::directory_iterator(localPath(folder))) {
            if (!entry.is_directory())
                local.push_back(entry.path().filename().string());
        }
        return serverFilesIn(folder) == std::vector<std::string>{serverPath} &&
            local == std::vector<std::string>{serverPath.substr(serverPath.rfind('/') + 1)} &&
            serverContent(serverPath) == content && filesNotMatchingServer().empty() && hydratedEqual(serverPath);
    }

    void expectOnlyAfterRestart(const std::string& serverPath, const std::string& content)
    {
        const int scans = logCount(e2e::kScanDone);
        ASSERT_TRUE(quitCorvane());
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
        EXPECT_TRUE(waitUntil([&] { return holdsOnly(serverPath, content); })) << "after the restart";
    }
};

// A new file's first upload is held after the service has read it; meanwhile the user writes
// other bytes of the same size and puts the write time back (`touch -r`). The mark the reply
// leaves must stand for the bytes the service read: the second version goes up too, and the
// service's copy is what the disk holds.
TEST_F(EditsAroundTheServicesChanges, AnEditKeepingSizeAndTimeDuringTheFirstUploadGoesUpToo)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/first upload";
    ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder}, {"folder", true}}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(folder)); }));
    const std::string path = folder + "/new.txt";
    const std::string one = "version one of the new file\n";
    const std::string two = "version TWO of the new file\n";
    ASSERT_EQ(tool("localcloud", {"fault", "POST", qm::localcloud::kUploadPath, "hold"}), 0);
    std::string output;
    ASSERT_EQ(shell("printf %s \"$2\" > \"$1\"", {localPath(path), one}, output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return serverContent(path) == one; })) << "the service read the first version";
    const std::string reference = machine.root() + "/time reference";
    ASSERT_EQ(shell("touch -r \"$1\" \"$3\" && printf %s \"$2\" > \"$1\" && touch -r \"$3\" \"$1\"",
                    {localPath(path), two, reference}, output),
              0)
        << output;
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
    EXPECT_TRUE(waitUntil([&] { return holdsOnly(path, two); })) << "service: " << serverContent(path).value_or("-");
    EXPECT_EQ(e2e::readAll(localPath(path)), two);
    ASSERT_NO_FATAL_FAILURE(expectOnlyAfterRestart(path, two));
    EXPECT_TRUE(quitCorvane());
}

// Another device writes a new version of a synced file, and right after it the user renames the
// file here, before or without its push: the rename goes to the item, and the renamed file is the
// service's new version (a hydrated file is not left with the old bytes marked in sync), on both
// sides and after a restart.
TEST_F(EditsAroundTheServicesChanges, ARenameRightAfterTheServicesNewVersionEndsWithThatVersion)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    struct Case {
        const char* name;
        bool hydrated;
        bool pushLost;
        bool moved; // into a folder beside the file, else renamed in its folder
    };
    const Case cases[] = {
        {"hydrated, push delivered", true, false, false},
        {"hydrated, push lost", true, true, false},
        {"dehydrated, push delivered", false, false, false},
        {"dehydrated, push lost", false, true, false},
        {"hydrated, moved, push lost", true, true, true},
        {"dehydrated, moved, push delivered", false, false, true},
    };
    std::vector<std::pair<std::string, std::string>> endings; // (old path, new path)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/renamed-" + std::to_string(endings.size());
        for (const std::string& made : {folder, folder + "/into"}) {
            ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", made}, {"folder", true}}));
            ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(made)); })) << made;
        }
        const std::string path = folder + "/report.txt";
        const std::string renamed = c.moved ? folder + "/into/report.txt" : folder + "/report, renamed.txt";
        endings.emplace_back(path, renamed);
        ASSERT_NO_FATAL_FAILURE(syncedFile(path, "the version read here\n", c.hydrated));
        ASSERT_NO_FATAL_FAILURE(losePushes(c.pushLost));
        const std::string newer = "another device's newer version, longer than the first\n";
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "change"}, {"path", path}, {"content", newer}}));
        std::string output;
        ASSERT_EQ(shell("mv \"$1\" \"$2\"", {localPath(path), localPath(renamed)}, output), 0) << output;
        EXPECT_TRUE(waitUntil([&] { return serverContent(renamed).has_value(); })) << "the rename reached the service";
        EXPECT_TRUE(waitUntil([&] { return holdsOnly(renamed, newer); }))
            << hydratedEqual(renamed).message() << "; service: " << serverContent(renamed).value_or("-");
        EXPECT_FALSE(serverContent(path).has_value()) << "nothing at the old name";
        ASSERT_NO_FATAL_FAILURE(losePushes(false));
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    const int scans = logCount(e2e::kScanDone);
    ASSERT_TRUE(quitCorvane());
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    for (const auto& [path, renamed] : endings) {
        EXPECT_TRUE(waitUntil([&] { return holdsOnly(renamed, serverContent(renamed).value_or("-")); })) << renamed;
        EXPECT_FALSE(fs::exists(localPath(path)) || serverContent(path).has_value()) << path;
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Another device writes a new version of a synced file while a program here holds the file open:
// the file keeps its bytes while it is held, and takes the service's version on its own once the
// program lets go, with no restart. When the user saved the file meanwhile, both versions stay,
// on both sides (one as a conflict copy).
TEST_F(EditsAroundTheServicesChanges, ANewVersionOfAFileHeldOpenArrivesOnceTheProgramLetsGo)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    int n = 0;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved while held" : "only read");
        const std::string folder = std::string(e2e::kTreeRoot) + "/held " + std::to_string(++n);
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder}, {"folder", true}}));
        ASSERT_TRUE(waitUntil([&] { return fs::exists(localPath(folder)); }));
        const std::string path = folder + "/held.txt";
        const std::string first = "the version a program here reads\n";
        ASSERT_NO_FATAL_FAILURE(syncedFile(path, first, true));
        auto reader = std::make_unique<std::ifstream>(localPath(path));
        ASSERT_TRUE(reader->is_open());
        const std::string later = "replaced later";
        const int waits = logCount(later);
        const std::string newer = "another device's version, written while the file was held\n";
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "change"}, {"path", path}, {"content", newer}}));
        ASSERT_TRUE(waitForLog(later, waits + 1)) << "the engine met the held file";
        EXPECT_EQ(e2e::readAll(localPath(path)), first) << "the held bytes stay while held";
        const std::string edited = "the user's version, saved while the file was held\n";
        if (saved)
            writeLocal(path, edited);
        reader.reset();
        if (!saved) {
            EXPECT_TRUE(waitUntil([&] { return holdsOnly(path, newer); })) << hydratedEqual(path).message();
            continue;
        }
        EXPECT_TRUE(waitUntil([&] {
            std::multiset<std::string> contents;
            for (const std::string& file : serverFilesIn(folder))
                contents.insert(serverContent(file).value_or("-"));
            return contents == std::multiset<std::string>{newer, edited} && filesNotMatchingServer().empty() &&
                   localFilesNotOnServer().empty();
        })) << "both versions on both sides";
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Another device renames a synced file, moves it into another folder or deletes it, and its push
// is lost; then the user edits the file here at its old name. The edit goes to the service's item
// where the service holds it now (the name and place follow the service): one item, not a second
// one at the old name. Where the service deleted it, the edit goes up as a new item at the name.
TEST_F(EditsAroundTheServicesChanges, AnEditAfterAChangeOnTheServiceNeverHeardOfGoesToWhereTheServiceHoldsTheItem)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    struct Case {
        std::string what;
        nlohmann::json change; // of "/plan.txt" in the case's folder, "<folder>" standing for it
        std::string endsAt;    // the edited file's path in the case's folder, "" for "/plan.txt"
        bool sameItem;         // the edit went to the service's item itself
    };
    const Case cases[] = {
        {"renamed", {{"op", "rename"}, {"name", "plan, renamed elsewhere.txt"}}, "/plan, renamed elsewhere.txt", true},
        {"moved", {{"op", "move"}, {"to", "<folder>/elsewhere"}}, "/elsewhere/plan.txt", true},
        {"deleted", {{"op", "delete"}}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = std::string(e2e::kTreeRoot) + "/" + c.what + " elsewhere";
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder}, {"folder", true}}));
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder + "/elsewhere"}, {"folder", true}}));
        const std::string path = folder + "/plan.txt";
        const std::string endsAt = folder + (c.endsAt.empty() ? "/plan.txt" : c.endsAt);
        ASSERT_NO_FATAL_FAILURE(syncedFile(path, "the plan as it was\n", true));
        const std::int64_t id = [&] {
            for (const e2e::ServerFile& file : serverFiles()) {
                if (file.path == path)
                    return file.id;
            }
            return std::int64_t{0};
        }();
        ASSERT_NO_FATAL_FAILURE(losePushes(true));
        nlohmann::json change = c.change;
        change["path"] = path;
        if (change.contains("to"))
            change["to"] = folder + "/elsewhere";
        ASSERT_NO_FATAL_FAILURE(tree(change));
        std::string output;
        ASSERT_EQ(shell("printf 'a line added here\\n' >> \"$1\"", {localPath(path)}, output), 0) << output;
        const std::string edited = "the plan as it was\na line added here\n";
        EXPECT_TRUE(waitUntil([&] { return holdsOnly(endsAt, edited); }))
            << "service: " << serverContent(endsAt).value_or("-")
            << ", at the old name: " << serverContent(path).value_or("-");
        if (endsAt != path) {
            EXPECT_EQ(serverContent(path), std::nullopt) << "nothing stays at the old name";
            EXPECT_FALSE(fs::exists(localPath(path)));
        }
        for (const e2e::ServerFile& file : serverFiles()) {
            if (file.path == endsAt && c.sameItem) {
                EXPECT_EQ(file.id, id) << "the edit went to the item itself";
            }
        }
        ASSERT_NO_FATAL_FAILURE(losePushes(false));
        ASSERT_NO_FATAL_FAILURE(expectOnlyAfterRestart(endsAt, edited));
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Another device writes versions of a file that a program here reads: the version's arrival and
// the read's fetch of the bytes meet. The engine is killed now and then, and a later version of
// the same size arrives with its push lost. The read leaves the file in sync with the version it
// holds, and the start brings the later version over it: no copy of bytes the user never changed.
TEST_F(EditsAroundTheServicesChanges, VersionsArrivingWhileAProgramReadsTheFileAreTakenAcrossKills)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string top = std::string(e2e::kTreeRoot) + "/read while changed";
    ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", top}, {"folder", true}}));
    std::mt19937 random(4507);
    const auto pause = [&](unsigned most) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % most));
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string tag = std::to_string(100 + round);
        const std::string folder = top + "/" + tag;
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "add"}, {"path", folder}, {"folder", true}}));
        const std::string path = folder + "/read.txt";
        ASSERT_NO_FATAL_FAILURE(syncedFile(path, "the first version " + tag + "\n", true));
        const std::string second = "another device's second version " + tag + "\n";
        const std::string third = "another device's LATER  version " + tag + "\n";
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "change"}, {"path", path}, {"content", second}}));
        EXPECT_TRUE(waitUntil([&] { return hydratedEqual(path) && serverContent(path) == second; }, 60));
        EXPECT_TRUE(standin::dumpItem(standin::utf8ToUtf16(windowsPath(path))).value("inSync", false))
            << "the bytes the read fetched are the version the file names";
        ASSERT_NO_FATAL_FAILURE(losePushes(true));
        ASSERT_NO_FATAL_FAILURE(tree({{"op", "change"}, {"path", path}, {"content", third}}));
        pause(2500);
        killCorvane();
        ASSERT_NO_FATAL_FAILURE(losePushes(false));
        if (random() % 2 == 0) {
            spawnCorvane();
            pause(2500);
            killCorvane();
        }
        const int scans = logCount(e2e::kScanDone);
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
        EXPECT_TRUE(waitUntil([&] { return holdsOnly(path, third); }, 60)) << hydratedEqual(path).message();
    }
    EXPECT_TRUE(quitCorvane());
}
