// What ordinary programs do in the sync folder, running or stopped: `tar x` of a folder of many
// files while Corvane.exe runs sends each file once; `mv a b` onto a synced b ends on the service
// with a's bytes at b and no a; a hard link to a file never downloaded, or `cp -al` of a folder of
// them followed by `rm -rf` of the folder, keeps every byte on the disk and on the service, also
// when the folder's delete reaches the service before the data of its files is fetched.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/filter/JournalRecorder.h"
#include "platform/journal/RecorderPresence.h"
#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

std::string folderOf(const std::string& serverPath)
{
    return serverPath.substr(0, serverPath.rfind('/'));
}

// Each upload request's "absPath", with how often it was sent.
std::map<std::string, int> uploadsPerPath(const std::vector<nlohmann::json>& requests)
{
    std::map<std::string, int> counts;
    for (const nlohmann::json& line : requests) {
        if (line.value("path", "") != qm::localcloud::kUploadPath)
            continue;
        const nlohmann::json body = nlohmann::json::parse(line.value("body", "{}"), nullptr, false);
        if (body.is_object() && body.contains("absPath") && body["absPath"].is_string())
            ++counts[body["absPath"].get<std::string>()];
    }
    return counts;
}

// Two files of one folder of the server's tree: the one renamed over the other.
// Two files none of whose paths was used yet, in one folder or in two.
std::pair<e2e::ServerFile, e2e::ServerFile> twoFiles(const std::vector<e2e::ServerFile>& files, bool oneFolder,
                                                     const std::set<std::string>& used)
{
    for (const e2e::ServerFile& a : files) {
        for (const e2e::ServerFile& b : files) {
            if (a.path != b.path && (folderOf(a.path) == folderOf(b.path)) == oneFolder && used.count(a.path) == 0 &&
                used.count(b.path) == 0)
                return {a, b};
        }
    }
    return {};
}

bool dehydratedPlaceholder(const std::string& linuxPath)
{
    const standin::PlaceholderState state = standin::readPlaceholderStateOfPath(linuxPath);
    return state.placeholder && state.dehydrated;
}

// What a program does to synced items never downloaded ("$1": a file, or a folder; "$2": the new
// name), running or stopped. With `fetchesHeld`, the service sends no downloaded bytes until the
// removed folder's delete has reached it: the data of the new names is still on its way then.
struct LinkCase {
    const char* name;
    bool folder;
    const char* script;
    bool stopped;
    bool fetchesHeld;
};

const char* const kDeleteWaits = "Delete waits until the data of the removed file is on the disk";
const char* const kSnapshotThenRemove = "cp -al \"$1\" \"$2\" && rm -rf \"$1\"";
const char* const kMoveOutThenRemove = "mkdir \"$2\" && mv \"$1\"/* \"$2\"/ && rm -rf \"$1\"";

const LinkCase kLinkCases[] = {
    {"ln of a file, running", false, "ln \"$1\" \"$2\"", false, false},
    {"cp -al of a folder then rm -rf of it, running", true, kSnapshotThenRemove, false, false},
    {"cp -al of a folder then rm -rf of it, running, its delete sent before the data came", true,
     kSnapshotThenRemove, false, true},
    {"mv of a folder's files to another folder then rm -rf of it, running", true, kMoveOutThenRemove, false, false},
    {"ln of a file, stopped", false, "ln \"$1\" \"$2\"", true, false},
    {"cp -al of a folder then rm -rf of it, stopped", true, kSnapshotThenRemove, true, false},
};

// Each server path of the case with the bytes it must hold on the service and the disk; none for
// a removed name, which neither side holds once the change has settled.
using Expected = std::map<std::string, std::optional<std::string>>;

} // namespace

class LinksOfDehydratedFiles : public EndToEndTest {
protected:
    // A dehydrated file (or the folder of `files` of them) not used yet; empty when none is left.
    std::string pick(bool folder, int files = 1)
    {
        const std::vector<e2e::ServerFile> all = serverFiles();
        const auto dehydratedBelow = [&](const std::string& item) {
            return std::count_if(all.begin(), all.end(), [&](const e2e::ServerFile& file) {
                return file.size != 0 && file.path.rfind(item + "/", 0) == 0 && dehydratedPlaceholder(localPath(file.path));
            });
        };
        for (const e2e::ServerFile& file : all) {
            const std::string item = folder ? folderOf(file.path) : file.path;
            if (file.size == 0 || item == e2e::kTreeRoot || !dehydratedPlaceholder(localPath(file.path)) ||
                touches(item) || (folder && dehydratedBelow(item) < files))
                continue;
            used_.insert(item);
            return item;
        }
        return {};
    }

    // The service's downloads wait (their bytes read) until released.
    bool holdDownloads(bool held) const
    {
        return held ? tool("localcloud", {"fault", "GET", qm::localcloud::kDownloadLocationPath, "hold"}) == 0
                    : tool("localcloud", {"clear-faults"}) == 0;
    }

    bool deleteSent(const std::string& item) const
    {
        const std::vector<std::string> deleted = deletedPaths();
        return std::find(deleted.begin(), deleted.end(), item) != deleted.end();
    }

    // Runs the case on `item`; what the service and the disk must hold afterwards.
    Expected act(const LinkCase& linkCase, const std::string& item)
    {
        const std::string copy = item + (linkCase.folder ? " snapshot" : ".linked");
        used_.insert(copy);
        Expected expected;
        for (const e2e::ServerFile& file : serverFiles()) {
            if (file.path == item || file.path.rfind(item + "/", 0) == 0) {
                const std::optional<std::string> bytes = serverContent(file.path);
                EXPECT_TRUE(bytes.has_value()) << file.path;
                expected[copy + file.path.substr(item.size())] = bytes.value_or("");
                expected[file.path] = linkCase.folder ? std::nullopt : bytes;
            }
        }
        std::string output;
        const std::string command = "sh -c " + qmtest::shellQuoted(linkCase.script) + " sh " +
                                    qmtest::shellQuoted(localPath(item)) + " " + qmtest::shellQuoted(localPath(copy));
        EXPECT_EQ(qmtest::runCommand(command + " 2>&1", output), 0) << linkCase.name << ": " << output;
        return expected;
    }

    // The service first: a read on the disk fetches data, which is what the case is about.
    void expectKept(const LinkCase& linkCase, const Expected& expected)
    {
        for (const auto& [path, bytes] : expected) {
            SCOPED_TRACE(std::string(linkCase.name) + ": " + path);
            EXPECT_TRUE(waitUntil([&] { return serverContent(path) == bytes; })) << "on the service";
        }
        for (const auto& [path, bytes] : expected) {
            SCOPED_TRACE(std::string(linkCase.name) + ": " + path);
            if (!bytes) {
                EXPECT_FALSE(std::filesystem::exists(localPath(path))) << "on the disk";
                continue;
            }
            std::string output;
            EXPECT_EQ(qmtest::runCommand("cat " + qmtest::shellQuoted(localPath(path)) + " 2>&1", output), 0) << output;
            EXPECT_TRUE(output == *bytes) << "on the disk";
        }
    }

private:
    bool touches(const std::string& item) const
    {
        for (const std::string& used : used_) {
            if (item == used || item.rfind(used + "/", 0) == 0 || used.rfind(item + "/", 0) == 0)
                return true;
        }
        return false;
    }

    std::set<std::string> used_;
};

TEST_F(LinksOfDehydratedFiles, NoNameReadsOrSendsZerosAndNoBytesAreLostRunningOrStopped)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(40));
    if (!standin::recorderRuns())
        GTEST_SKIP() << "the machine's filter runs no journal recorder here";
    std::vector<std::pair<const LinkCase*, Expected>> done;
    for (const bool stopped : {false, true}) {
        if (stopped) {
            ASSERT_TRUE(quitCorvane());
        }
        for (const LinkCase& linkCase : kLinkCases) {
            if (linkCase.stopped != stopped)
                continue;
            const std::string item = pick(linkCase.folder, linkCase.fetchesHeld ? 2 : 1);
            ASSERT_FALSE(item.empty()) << linkCase.name << ": no dehydrated item left";
            const int waitsBefore = logCount(kDeleteWaits);
            if (linkCase.fetchesHeld) {
                ASSERT_TRUE(holdDownloads(true));
            }
            done.emplace_back(&linkCase, act(linkCase, item));
            if (linkCase.fetchesHeld) {
                // The removed folder's delete would go now: the data of its files is not here yet.
                EXPECT_TRUE(waitUntil([&] { return deleteSent(item) || logCount(kDeleteWaits) > waitsBefore; }))
                    << linkCase.name;
                ASSERT_TRUE(holdDownloads(false));
            }
        }
        if (stopped) {
            startCorvane();
            ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
        }
        // After the restart, what the running cases left stays as it was.
        for (const auto& [linkCase, expected] : done)
            expectKept(*linkCase, expected);
    }
    EXPECT_TRUE(quitCorvane());
}

TEST_F(EndToEndTest, ABulkAddWhileRunningSendsEachFileOnce)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    // The archive is made outside the sync folder and unpacked into it, as a user would.
    const std::string source = machine.root() + "/bulk-source";
    std::map<std::string, std::string> added;  // server path -> content
    for (int folder = 0; folder < 6; ++folder) {
        for (int file = 0; file < 20; ++file) {
            const std::string relative = "bulk/d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt";
            std::filesystem::create_directories(std::filesystem::path(source + "/" + relative).parent_path());
            std::ofstream(source + "/" + relative) << "small file " << relative << "\n";
            added[std::string(e2e::kTreeRoot) + "/" + relative] = "small file " + relative + "\n";
        }
    }
    std::string output;
    ASSERT_EQ(qmtest::runCommand("tar -C " + qmtest::shellQuoted(source) + " -cf " + qmtest::shellQuoted(source + ".tar") + " bulk && tar -C " +
                                     qmtest::shellQuoted(localPath(e2e::kTreeRoot)) + " -xf " + qmtest::shellQuoted(source + ".tar"),
                                 output),
              0)
        << output;
    const auto allHeld = [&] {
        for (const auto& [path, content] : added) {
            if (serverContent(path) != content)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(allHeld, 120)) << "every file reaches the service";
    // A file written after them is queued after anything they still had waiting.
    const std::string last = std::string(e2e::kTreeRoot) + "/after the bulk.txt";
    writeLocal(last, "last\n");
    ASSERT_TRUE(waitUntil([&] { return serverContent(last) == std::string("last\n"); }));

    const std::map<std::string, int> uploads = uploadsPerPath(requests());
    for (const auto& [path, content] : added) {
        const auto sent = uploads.find(windowsPath(path));
        EXPECT_EQ(sent != uploads.end() ? sent->second : 0, 1) << path;
    }
    for (int folder = 0; folder < 6; ++folder) {
        const auto sent = uploads.find(windowsPath(std::string(e2e::kTreeRoot) + "/bulk/d" + std::to_string(folder)));
        EXPECT_EQ(sent != uploads.end() ? sent->second : 0, 1) << "folder d" << folder;
    }
    EXPECT_EQ(deletedPaths(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

TEST_F(EndToEndTest, AFileMovedOntoASyncedFileReplacesItRunningOrStopped)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(30));
    const auto replaced = [&](const e2e::ServerFile& a, const e2e::ServerFile& b, const std::string& aBytes) {
        return waitUntil([&] { return !serverContent(a.path) && serverContent(b.path) == aBytes; }, 60);
    };
    const auto moveOnto = [&](const e2e::ServerFile& a, const e2e::ServerFile& b) {
        std::string output;
        return qmtest::runCommand("mv " + qmtest::shellQuoted(localPath(a.path)) + " " + qmtest::shellQuoted(localPath(b.path)), output) == 0;
    };
    const auto checkIds = [&](const e2e::ServerFile& a, const e2e::ServerFile& b) {
        for (const e2e::ServerFile& file : serverFiles()) {
            EXPECT_NE(file.path, a.path);
            if (file.path == b.path) {
                EXPECT_EQ(file.id, a.id) << "a renamed, not uploaded anew";
            }
        }
        EXPECT_FALSE(std::filesystem::exists(localPath(a.path))) << "a does not come back";
        EXPECT_TRUE(hydratedEqual(b.path));
    };
    struct Move {
        Move(const char* what, bool one) : name(what), oneFolder(one) {}
        const char* name;
        bool oneFolder;
        e2e::ServerFile a;
        e2e::ServerFile b;
        std::optional<std::string> aBytes;
    };
    std::set<std::string> used;
    std::set<std::string> replacedPaths;
    const auto pick = [&](Move& move) {
        std::tie(move.a, move.b) = twoFiles(serverFiles(), move.oneFolder, used);
        used.insert(move.a.path);
        used.insert(move.b.path);
        replacedPaths.insert(move.b.path);
        move.aBytes = serverContent(move.a.path);
        return !move.a.path.empty() && move.aBytes.has_value();
    };

    // While running: the monitor's rename, or its removal and addition.
    for (Move move : {Move{"running, within a folder", true}, Move{"running, into another folder", false}}) {
        SCOPED_TRACE(move.name);
        ASSERT_TRUE(pick(move));
        ASSERT_TRUE(moveOnto(move.a, move.b));
        EXPECT_TRUE(replaced(move.a, move.b, *move.aBytes)) << "a's bytes at b, no a";
        checkIds(move.a, move.b);
    }

    // While stopped: the journal at the next start.
    Move stopped[] = {{"stopped, within a folder", true}, {"stopped, into another folder", false}};
    for (Move& move : stopped)
        ASSERT_TRUE(pick(move)) << move.name;
    ASSERT_TRUE(quitCorvane());
    standin::JournalRecorder recorder;
    if (!standin::recorderRuns() && !recorder.start())
        GTEST_SKIP() << "the journal recorder cannot run here; its log line above says why";
    for (const Move& move : stopped)
        ASSERT_TRUE(moveOnto(move.a, move.b)) << move.name;
    startCorvane();
    ASSERT_TRUE(waitForLog(e2e::kScanDone, 2));
    for (const Move& move : stopped) {
        SCOPED_TRACE(move.name);
        EXPECT_TRUE(replaced(move.a, move.b, *move.aBytes)) << "a's bytes at b, no a";
        checkIds(move.a, move.b);
    }

    const std::vector<std::string> deleted = deletedPaths();
    EXPECT_EQ(std::set<std::string>(deleted.begin(), deleted.end()), replacedPaths) << "only the replaced files";
    EXPECT_EQ(deleted.size(), replacedPaths.size());
    EXPECT_TRUE(quitCorvane());
    recorder.stop();
}
