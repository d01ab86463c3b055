// Renames and moves the user makes together, with ordinary programs, while the program runs or is
// stopped: names swapped or shifted between synced files and folders, and items moved into a
// folder made meanwhile. Every file keeps its bytes and its id on the service, under the name the
// user gave it; nothing is deleted and nothing leaves the sync folder.
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;
using e2e::Files;

namespace {

namespace fs = std::filesystem;

} // namespace

class RenamesFoundTogether : public EndToEndTest {
protected:
    // Whether the service's folder holds two items, one of them the item `id` under a conflict
    // copy's name with the bytes.
    bool holdsConflictCopy(const std::string& folder, std::int64_t id, const std::string& bytes)
    {
        const std::map<std::string, std::int64_t> now = idsIn(folder);
        for (const auto& [file, fileId] : now)
            if (fileId == id && file.find(" (冲突副本 ") != std::string::npos)
                return serverContent(folder + "/" + file) == std::optional<std::string>(bytes) && now.size() == 2;
        return false;
    }
};

// mv a t; mv b a; mv t b (a swap); mv b c; mv a b (a shift); the same through a third name in
// another order: each file keeps its bytes and id under its new name, stopped and running,
// hydrated or never downloaded.
TEST_F(RenamesFoundTogether, SwappedAndShiftedNamesKeepEveryFile)
{
    struct Case {
        const char* name;
        const char* shell;
        Files after; // name -> the content that ends there
        std::map<std::string, std::string> idFrom; // name -> the name whose id ends there
    };
    const Case cases[] = {
        {"swap", "mv a.txt t.txt && mv b.txt a.txt && mv t.txt b.txt",
         {{"a.txt", "bytes of b\n"}, {"b.txt", "bytes of a\n"}},
         {{"a.txt", "b.txt"}, {"b.txt", "a.txt"}}},
        {"shift", "mv b.txt c.txt && mv a.txt b.txt",
         {{"b.txt", "bytes of a\n"}, {"c.txt", "bytes of b\n"}},
         {{"b.txt", "a.txt"}, {"c.txt", "b.txt"}}},
    };
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    int round = 0;
    for (const bool running : {false, true}) {
        for (const bool hydrated : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (running ? ", running" : ", stopped") +
                             (hydrated ? ", hydrated" : ", never downloaded"));
                const std::string folder = std::string(e2e::kTreeRoot) + "/names " + std::to_string(++round);
                const std::map<std::string, std::int64_t> before =
                    makeFolder(folder, {{"a.txt", "bytes of a\n"}, {"b.txt", "bytes of b\n"}});
                if (hydrated) {
                    ASSERT_TRUE(hydratedEqual(folder + "/a.txt"));
                    ASSERT_TRUE(hydratedEqual(folder + "/b.txt"));
                }
                std::map<std::string, std::int64_t> ids;
                for (const auto& [name, from] : c.idFrom)
                    ids[name] = before.at(from);
                if (!running) {
                    ASSERT_TRUE(quitCorvane());
                }
                ASSERT_NO_FATAL_FAILURE(shellIn(folder, c.shell));
                if (!running)
                    startCorvane();
                EXPECT_TRUE(waitUntil([&] { return serviceHolds(folder, c.after, ids); }, 120));
                EXPECT_EQ(deletedPaths(), std::vector<std::string>());
                for (const auto& [name, content] : c.after)
                    EXPECT_TRUE(fs::exists(localPath(folder + "/" + name))) << name;
            }
        }
    }
    // Nothing of it is undone by the next start.
    ASSERT_TRUE(quitCorvane());
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// The same swaps and shift while running, never downloaded, during an outage of the service
// (the push channel's return lists every folder meanwhile): the renames fail, wait and are tried
// again together once the service answers, so no name is taken as a replacement of the other
// item, and the listing leaves the renamed items as the user named them.
TEST_F(RenamesFoundTogether, SwapsAndShiftsDuringAnOutageKeepEveryFileOnceTheServiceAnswers)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const Files start{{"a.txt", "bytes of a\n"}, {"b.txt", "bytes of b\n"}};
    const std::string swapped = std::string(e2e::kTreeRoot) + "/swapped";
    const std::string shifted = std::string(e2e::kTreeRoot) + "/shifted";
    const std::string folders = std::string(e2e::kTreeRoot) + "/swapped folders";
    const std::map<std::string, std::int64_t> swappedIds = makeFolder(swapped, start);
    const std::map<std::string, std::int64_t> shiftedIds = makeFolder(shifted, start);
    makeFolder(folders, {});
    const std::int64_t xId = makeFolder(folders + "/fa", {{"x.txt", "x in fa\n"}}).at("x.txt");
    const std::int64_t yId = makeFolder(folders + "/fb", {{"y.txt", "y in fb\n"}}).at("y.txt");
    const size_t renames = requestCount(qm::localcloud::kFileRenamePath);
    ASSERT_NO_FATAL_FAILURE(outage(true));
    ASSERT_NO_FATAL_FAILURE(shellIn(swapped, "mv a.txt t.txt && mv b.txt a.txt && mv t.txt b.txt"));
    ASSERT_NO_FATAL_FAILURE(shellIn(shifted, "mv b.txt c.txt && mv a.txt b.txt"));
    ASSERT_NO_FATAL_FAILURE(shellIn(folders, "mv fa ft && mv fb fa && mv ft fb"));
    // The renames met the outage, and were tried again while it lasted.
    ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileRenamePath) >= renames + 8; }, 60));
    ASSERT_NO_FATAL_FAILURE(outage(false));
    EXPECT_TRUE(waitUntil([&] {
        return serviceHolds(swapped, {{"a.txt", "bytes of b\n"}, {"b.txt", "bytes of a\n"}},
                            {{"a.txt", swappedIds.at("b.txt")}, {"b.txt", swappedIds.at("a.txt")}}) &&
               serviceHolds(shifted, {{"b.txt", "bytes of a\n"}, {"c.txt", "bytes of b\n"}},
                            {{"b.txt", shiftedIds.at("a.txt")}, {"c.txt", shiftedIds.at("b.txt")}}) &&
               serviceHolds(folders + "/fb", {{"x.txt", "x in fa\n"}}, {{"x.txt", xId}}) &&
               serviceHolds(folders + "/fa", {{"y.txt", "y in fb\n"}}, {{"y.txt", yId}});
    }, 120));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(localFilesNotOnServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// While the service does not answer (its push channel still speaks), the user renames b onto a
// synced a (`mv b.txt a.txt`) and another device writes a newer version of a, whose push is here
// before the rename can go. The other device's version is never deleted for the user's rename: it
// keeps the name, and the user's file stays beside it.
TEST_F(RenamesFoundTogether, ARenameOntoAFileAnotherDeviceChangedMeanwhileKeepsTheNewerVersion)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/renamed onto a changed file";
    const std::map<std::string, std::int64_t> ids =
        makeFolder(folder, {{"a.txt", "bytes of a\n"}, {"b.txt", "bytes of b\n"}});
    const int waits = logCount("Not sent for a passing cause");
    ASSERT_NO_FATAL_FAILURE(routesFail(true));
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv b.txt a.txt"));
    ASSERT_TRUE(waitForLog("Not sent for a passing cause", waits + 1, 60)) << "the rename met the outage";
    const int covers = logCount("\"operationType\":\"COVER\"");
    ASSERT_TRUE(control("/control/tree",
                        {{"op", "change"}, {"path", folder + "/a.txt"}, {"content", "the other device's newer a\n"}}));
    ASSERT_TRUE(waitForLog("\"operationType\":\"COVER\"", covers + 1, 60));
    ASSERT_NO_FATAL_FAILURE(routesFail(false));
    EXPECT_TRUE(waitUntil([&] { return holdsConflictCopy(folder, ids.at("b.txt"), "bytes of b\n"); }, 120));
    EXPECT_EQ(serverContent(folder + "/a.txt"), std::optional<std::string>("the other device's newer a\n"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Two synced folders swap their names while the program is stopped: each keeps its files.
TEST_F(RenamesFoundTogether, SwappedFoldersKeepTheirFiles)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/two folders";
    makeFolder(folder, {});
    makeFolder(folder + "/fa", {{"x.txt", "x in fa\n"}});
    makeFolder(folder + "/fb", {{"y.txt", "y in fb\n"}});
    ASSERT_TRUE(quitCorvane());
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv fa ft && mv fb fa && mv ft fb"));
    startCorvane();
    EXPECT_TRUE(waitUntil([&] {
        return serverContent(folder + "/fb/x.txt") == std::optional<std::string>("x in fa\n") &&
               serverContent(folder + "/fa/y.txt") == std::optional<std::string>("y in fb\n");
    }));
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    EXPECT_FALSE(serverContent(folder + "/fa/x.txt"));
    EXPECT_FALSE(serverContent(folder + "/fb/y.txt"));
    EXPECT_TRUE(fs::exists(localPath(folder + "/fb/x.txt")));
    EXPECT_TRUE(fs::exists(localPath(folder + "/fa/y.txt")));
    EXPECT_FALSE(fs::exists(localPath(folder + "/fa/x.txt")));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Stopped: mkdir new; mv a.txt new/ (and a second file into a new folder inside it). The new
// folders reach the service before the files move into them; nothing lands outside the sync
// folder, and the next start keeps the files where the user put them.
TEST_F(RenamesFoundTogether, AMoveIntoAFolderMadeWhileStoppedStaysInTheSyncFolder)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/moved into new";
    const std::map<std::string, std::int64_t> ids =
        makeFolder(folder, {{"a.txt", "bytes of a\n"}, {"b.txt", "bytes of b\n"}});
    ASSERT_TRUE(quitCorvane());
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mkdir -p new/inner && mv a.txt new/ && mv b.txt new/inner/"));
    startCorvane();
    EXPECT_TRUE(waitUntil([&] {
        return serverContent(folder + "/new/a.txt") == std::optional<std::string>("bytes of a\n") &&
               serverContent(folder + "/new/inner/b.txt") == std::optional<std::string>("bytes of b\n");
    }));
    for (const e2e::ServerFile& file : serverFiles())
        EXPECT_EQ(file.path.rfind(std::string(e2e::kTreeRoot) + "/", 0), 0u) << file.path << " left the sync folder";
    EXPECT_EQ(idsIn(folder + "/new").at("a.txt"), ids.at("a.txt")) << "moved, not uploaded anew";
    ASSERT_TRUE(quitCorvane());
    startCorvane();
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }, 120));
    EXPECT_TRUE(fs::exists(localPath(folder + "/new/a.txt")));
    EXPECT_TRUE(fs::exists(localPath(folder + "/new/inner/b.txt")));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// Stopped: rm -rf fb; mv fa fb. The removed folder's delete goes before the rename that needs its
// name: the service ends with fa's file under fb (fa's id), fb's old file is gone, and the next
// start keeps it so. Where the service added a file to fb meanwhile, fb stays with the added file
// alone (its unchanged file is deleted) and fa's folder takes a copy's name beside it.
TEST_F(RenamesFoundTogether, AFolderMovedOntoTheNameOfARemovedFolderTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    for (const bool serviceAdds : {false, true}) {
        SCOPED_TRACE(serviceAdds ? "the service added a file to fb" : "fb unchanged on the service");
        const std::string folder =
            std::string(e2e::kTreeRoot) + "/replaced folder" + (serviceAdds ? " with an added file" : "");
        makeFolder(folder, {});
        const std::int64_t xId = makeFolder(folder + "/fa", {{"x.txt", "x in fa\n"}}).at("x.txt");
        makeFolder(folder + "/fb", {{"y.txt", "y in fb\n"}});
        ASSERT_TRUE(quitCorvane());
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, "rm -rf fb && mv fa fb"));
        if (serviceAdds) {
            ASSERT_TRUE(control("/control/tree", {{"op", "add"}, {"path", folder + "/fb/z.txt"}, {"content", "z\n"}}));
        }
        // Where fa's file ends: under fb, or under the copy's name fb takes.
        const auto xPath = [&]() -> std::string {
            for (const e2e::ServerFile& file : serverFiles())
                if (file.id == xId)
                    return file.path;
            return {};
        };
        const auto settled = [&] {
            const std::string x = xPath();
            return !x.empty() && x != folder + "/fa/x.txt" && (serviceAdds || x == folder + "/fb/x.txt") &&
                   !serverContent(folder + "/fb/y.txt") && !serverContent(folder + "/fa/x.txt");
        };
        startCorvane();
        EXPECT_TRUE(waitUntil(settled));
        for (int start = 0; start < 2; ++start) {
            const std::string x = xPath();
            EXPECT_EQ(serverContent(x), std::optional<std::string>("x in fa\n")) << x;
            EXPECT_TRUE(fs::exists(localPath(x))) << x;
            EXPECT_EQ(x == folder + "/fb/x.txt", !serviceAdds) << x;
            EXPECT_EQ(serverContent(folder + "/fb/z.txt"), serviceAdds ? std::optional<std::string>("z\n") : std::nullopt);
            EXPECT_EQ(fs::exists(localPath(folder + "/fb/z.txt")), serviceAdds);
            EXPECT_FALSE(fs::exists(localPath(folder + "/fb/y.txt")));
            EXPECT_FALSE(fs::exists(localPath(folder + "/fa")));
            ASSERT_TRUE(quitCorvane());
            const int scans = logCount(e2e::kScanDone);
            startCorvane();
            ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
        }
        EXPECT_TRUE(settled());
    }
    EXPECT_TRUE(quitCorvane());
}

// Running: rm -rf fb, and a moment later another synced folder takes its name (renamed beside it,
// or moved from another folder) before fb's removal is sent. fb's files are deleted on the
// service as the user removed them, and the other folder goes whole under fb's name: not a
// conflict copy beside fb's old files.
TEST_F(RenamesFoundTogether, AFolderTakingTheNameOfOneJustRemovedWhileRunningTakesIt)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    for (const bool fromElsewhere : {false, true}) {
        SCOPED_TRACE(fromElsewhere ? "moved from another folder" : "renamed beside it");
        const std::string folder = std::string(e2e::kTreeRoot) + "/replaced while running" + (fromElsewhere ? " 2" : "");
        const std::string from = fromElsewhere ? folder + " (other)" : folder;
        makeFolder(folder, {});
        if (fromElsewhere)
            makeFolder(from, {});
        const std::int64_t xId = makeFolder(from + "/fa", {{"x.txt", "x in fa\n"}}).at("x.txt");
        makeFolder(folder + "/fb", {{"y.txt", "y in fb\n"}, {"w.txt", "w in fb\n"}});
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, "rm -rf fb && sleep 0.3 && mv " +
                                                    qmtest::shellQuoted(localPath(from + "/fa")) + " fb"));
        // The service's files below the folder, by path.
        const auto filesBelow = [&] {
            std::map<std::string, std::int64_t> files;
            for (const e2e::ServerFile& file : serverFiles())
                if (file.path.rfind(folder + "/", 0) == 0)
                    files[file.path] = file.id;
            return files;
        };
        EXPECT_TRUE(waitUntil([&] {
            return filesBelow() == std::map<std::string, std::int64_t>{{folder + "/fb/x.txt", xId}} &&
                   filesNotMatchingServer().empty();
        })) << "the service holds " << filesBelow().size() << " files below " << folder;
        EXPECT_EQ(serverContent(folder + "/fb/x.txt"), std::optional<std::string>("x in fa\n"));
        EXPECT_FALSE(fs::exists(localPath(folder + "/fb/y.txt")));
        EXPECT_FALSE(fs::exists(localPath(from + "/fa")));
    }
    for (const std::string& path : deletedPaths())
        EXPECT_NE(path.find("/fb"), std::string::npos) << "deleted on the service, not by the user: " << path;
    EXPECT_TRUE(quitCorvane());
}

// Running: two files never downloaded swap their names, and the program is killed once the first
// rename (through a free temporary name) reached the service and was answered. The next start
// finishes the plan: the service ends with each file's bytes and id under the name the user gave
// it, and nothing is removed here.
TEST_F(RenamesFoundTogether, ASwapCutByAKillIsFinishedAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/swap cut by a kill";
    const std::map<std::string, std::int64_t> before =
        makeFolder(folder, {{"a.txt", "bytes of a\n"}, {"b.txt", "bytes of b\n"}});
    ASSERT_TRUE(control("/control/fault", {{"kind", "hold"}, {"path", qm::localcloud::kFileRenamePath}}));
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv a.txt t.txt && mv b.txt a.txt && mv t.txt b.txt"));
    // One of the two stands under its temporary name on the service.
    ASSERT_TRUE(waitUntil([&] {
        const std::map<std::string, std::int64_t> now = idsIn(folder);
        return now.size() == 2 && (now.count("a.txt") == 0 || now.count("b.txt") == 0);
    }));
    // Its answer arrives; the next rename is never answered, and the program is killed.
    const size_t renames = requestCount(qm::localcloud::kFileRenamePath);
    ASSERT_TRUE(control("/control/fault", {{"kind", "hang"}, {"path", qm::localcloud::kFileRenamePath}}));
    ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileRenamePath) > renames; }));
    killCorvane();
    ASSERT_TRUE(control("/control/clear-faults", nlohmann::json::object()));
    startCorvane();
    const Files after{{"a.txt", "bytes of b\n"}, {"b.txt", "bytes of a\n"}};
    const std::map<std::string, std::int64_t> ids{{"a.txt", before.at("b.txt")}, {"b.txt", before.at("a.txt")}};
    EXPECT_TRUE(waitUntil([&] { return serviceHolds(folder, after, ids); }, 120));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    for (const auto& [name, content] : after) {
        EXPECT_TRUE(fs::exists(localPath(folder + "/" + name))) << name;
        EXPECT_TRUE(hydratedEqual(folder + "/" + name)) << name;
    }
    EXPECT_TRUE(quitCorvane());
}

// mv f1/a.txt f2/b.txt onto a b that another device changed meanwhile (its push lost): a goes to
// f2 beside the newer b as b's conflict copy, moved on the service first and renamed after. The
// program is killed while that rename waits for its answer, never made. The start finishes it: the
// copy keeps its name and a's id on both sides, and a's own name does not come back in f2.
TEST_F(RenamesFoundTogether, AMoveOntoAChangedFileCutByAKillBeforeTheCopysRenameKeepsTheCopy)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/moved onto a changed file";
    makeFolder(folder, {});
    const std::int64_t id = makeFolder(folder + "/f1", {{"a.txt", "bytes of a\n"}}).at("a.txt");
    makeFolder(folder + "/f2", {{"b.txt", "bytes of b\n"}});
    ASSERT_TRUE(hydratedEqual(folder + "/f1/a.txt"));
    ASSERT_TRUE(control("/control/wss-fault", {{"silent", true}}));
    ASSERT_TRUE(control("/control/tree",
                        {{"op", "change"}, {"path", folder + "/f2/b.txt"}, {"content", "the other device's newer b\n"}}));
    ASSERT_TRUE(control("/control/fault", {{"kind", "hang"}, {"path", qm::localcloud::kFileRenamePath}}));
    const size_t renames = requestCount(qm::localcloud::kFileRenamePath);
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv f1/a.txt f2/b.txt"));
    ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileRenamePath) > renames; }))
        << "the copy's rename was sent";
    ASSERT_EQ(idsIn(folder + "/f2").count("a.txt"), 1u) << "the move went first, under a's name";
    killCorvane();
    ASSERT_TRUE(control("/control/clear-faults", nlohmann::json::object()));
    ASSERT_TRUE(control("/control/wss-fault", {{"silent", false}}));
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start after the kill" : "the next start");
        const int scans = logCount(e2e::kScanDone);
        startCorvane();
        ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
        EXPECT_TRUE(waitUntil([&] { return holdsConflictCopy(folder + "/f2", id, "bytes of a\n"); }, 120));
        EXPECT_EQ(serverContent(folder + "/f2/b.txt"), std::optional<std::string>("the other device's newer b\n"));
        EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty() && localFilesNotOnServer().empty(); }));
        EXPECT_FALSE(fs::exists(localPath(folder + "/f2/a.txt")));
        EXPECT_FALSE(fs::exists(localPath(folder + "/f1/a.txt")));
        EXPECT_TRUE(hydratedEqual(folder + "/f2/b.txt"));
        ASSERT_TRUE(quitCorvane());
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
}

// The user renames a synced file onto a name another device has just made; the program hears of
// the other file only from the service's refusal or its listing (stopped; running with the push
// lost; running with the rename left unanswered, then killed). The other device's file keeps the
// name, the user's file stays beside it as a conflict copy, still the same item on the service,
// and the old name does not come back, not even at the next start.
TEST_F(RenamesFoundTogether, ARenameOntoANameAnotherDeviceJustMadeKeepsBothFiles)
{
    enum class Shape { Stopped, PushLost, Killed };
    const std::pair<Shape, const char*> shapes[] = {
        {Shape::Stopped, "stopped"}, {Shape::PushLost, "running, push lost"}, {Shape::Killed, "running, killed"}};
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    int round = 0;
    std::vector<std::string> folders;
    for (const auto& [shape, name] : shapes) {
        SCOPED_TRACE(name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/onto a made name " + std::to_string(++round);
        folders.push_back(folder);
        const std::int64_t id = makeFolder(folder, {{"a.txt", "bytes of a\n"}}).at("a.txt");
        ASSERT_TRUE(hydratedEqual(folder + "/a.txt"));
        if (shape == Shape::Stopped) {
            ASSERT_TRUE(quitCorvane());
        } else {
            ASSERT_TRUE(control("/control/wss-fault", {{"silent", true}}));
        }
        if (shape == Shape::Killed) {
            ASSERT_EQ(tool("localcloud", {"fault", "*", qm::localcloud::kFileRenamePath, "hang"}), 0);
        }
        const size_t renames = requestCount(qm::localcloud::kFileRenamePath);
        ASSERT_TRUE(control("/control/tree",
                            {{"op", "add"}, {"path", folder + "/made.txt"}, {"content", "the other device's file\n"}}));
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv a.txt made.txt"));
        if (shape == Shape::Killed) {
            ASSERT_TRUE(waitUntil([&] { return requestCount(qm::localcloud::kFileRenamePath) > renames; }));
            killCorvane();
            ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        }
        if (shape != Shape::PushLost)
            startCorvane();
        EXPECT_TRUE(waitUntil([&] { return holdsConflictCopy(folder, id, "bytes of a\n"); }, 120));
        EXPECT_EQ(serverContent(folder + "/made.txt"), std::optional<std::string>("the other device's file\n"));
        ASSERT_TRUE(control("/control/wss-fault", {{"silent", false}}));
    }
    ASSERT_TRUE(quitCorvane());
    const int scans = logCount(e2e::kScanDone);
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(idsIn(folder).size(), 2u);
        EXPECT_FALSE(serverContent(folder + "/a.txt"));
        EXPECT_FALSE(fs::exists(localPath(folder + "/a.txt")));
        EXPECT_TRUE(hydratedEqual(folder + "/made.txt"));
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// The same for a move into another folder where another device has just made the name, while
// running with the push lost: the other device's file keeps the name, and the user's file is
// moved on the service beside it as its conflict copy, the same item with its bytes.
TEST_F(RenamesFoundTogether, AMoveOntoANameAnotherDeviceJustMadeKeepsBothFiles)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    const std::string folder = std::string(e2e::kTreeRoot) + "/moved onto a made name";
    const std::int64_t id = makeFolder(folder, {{"a.txt", "bytes of a\n"}}).at("a.txt");
    makeFolder(folder + "/into", {});
    ASSERT_TRUE(control("/control/wss-fault", {{"silent", true}}));
    ASSERT_TRUE(control("/control/tree",
                        {{"op", "add"}, {"path", folder + "/into/a.txt"}, {"content", "the other device's file\n"}}));
    ASSERT_NO_FATAL_FAILURE(shellIn(folder, "mv a.txt into/a.txt"));
    EXPECT_TRUE(waitUntil([&] { return holdsConflictCopy(folder + "/into", id, "bytes of a\n"); }, 120));
    EXPECT_EQ(serverContent(folder + "/into/a.txt"), std::optional<std::string>("the other device's file\n"));
    EXPECT_FALSE(serverContent(folder + "/a.txt"));
    ASSERT_TRUE(control("/control/wss-fault", {{"silent", false}}));
    EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty() && localFilesNotOnServer().empty(); }));
    EXPECT_TRUE(hydratedEqual(folder + "/into/a.txt"));
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// mv a b onto a synced b while running (within a folder, or into another), and the program killed
// after the service made the change but before its answer came: at the start a's item stands at
// b on the service (b's version, unchanged, replaced), and a does not come back, then or later.
TEST_F(RenamesFoundTogether, AMoveOntoASyncedFileCutByAKillStandsAtTheStart)
{
    struct Case {
        const char* name;
        const char* into; // the folder b is in, below the case's folder
        const char* route;
    };
    const Case cases[] = {{"within a folder", "f1", qm::localcloud::kFileRenamePath},
                          {"into another folder", "f2", qm::localcloud::kFileMovePath}};
    ASSERT_NO_FATAL_FAILURE(startSynced(4));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(e2e::kTreeRoot) + "/onto a synced name " + std::to_string(++round);
        makeFolder(folder, {});
        const std::string target = folder + "/" + c.into;
        const bool within = target == folder + "/f1";
        Files first{{"a.txt", "bytes of a\n"}};
        if (within)
            first["b.txt"] = "bytes of b\n";
        const std::int64_t id = makeFolder(folder + "/f1", first).at("a.txt");
        makeFolder(folder + "/f2", within ? Files() : Files{{"b.txt", "bytes of b\n"}});
        ASSERT_TRUE(hydratedEqual(folder + "/f1/a.txt"));
        ASSERT_TRUE(hydratedEqual(target + "/b.txt"));
        // The service makes the change; its answer is held until the program is gone.
        ASSERT_EQ(tool("localcloud", {"fault", "*", c.route, "hold"}), 0);
        ASSERT_TRUE(control("/control/wss-fault", {{"dropAfter", 2}}));
        ASSERT_NO_FATAL_FAILURE(shellIn(folder, std::string("mv f1/a.txt ") + c.into + "/b.txt"));
        // The item in b's folder on the service (a move goes first under its old name).
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& [name, itemId] : idsIn(target))
                if (itemId == id)
                    return true;
            return false;
        }));
        killCorvane();
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start == 0 ? "the start after the kill" : "the next start");
            const int scans = logCount(e2e::kScanDone);
            startCorvane();
            ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
            EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }));
            const std::map<std::string, std::int64_t> now = idsIn(target);
            EXPECT_TRUE(now.size() == 1 && now.count("b.txt") == 1 && now.at("b.txt") == id);
            EXPECT_EQ(serverContent(target + "/b.txt"), std::optional<std::string>("bytes of a\n"));
            EXPECT_FALSE(serverContent(folder + "/f1/a.txt"));
            EXPECT_FALSE(fs::exists(localPath(folder + "/f1/a.txt")));
            EXPECT_TRUE(hydratedEqual(target + "/b.txt"));
            if (start == 0) {
                ASSERT_TRUE(quitCorvane());
            }
        }
    }
    EXPECT_TRUE(quitCorvane());
}
