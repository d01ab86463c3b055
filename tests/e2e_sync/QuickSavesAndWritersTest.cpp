// Ordinary programs that replace, save through a backup name or keep writing synced files while
// the program runs: a name removed and made again at once ends on the service with its new bytes
// (nothing deleted there), an editor's backup-rename saves reach the service, a file still being
// written goes up whole without conflict copies, and a new file removed or renamed while its
// first upload is out leaves nothing behind at its old name.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

#include "tests/e2e_sync/EndToEndMachine.h"
#include "tests/support/RunCommand.h"
#include "tools/localcloud/cloud/Endpoints.h"

using e2e::EndToEndTest;

namespace {

namespace fs = std::filesystem;

constexpr const char* kConflictMark = "冲突副本";

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Runs a shell script with its words as "$1"...; its exit code, what it said in `output`.
int shell(const std::string& script, const std::vector<std::string>& words, std::string& output)
{
    std::string command = "timeout -s KILL 120 sh -c " + qmtest::shellQuoted(script) + " sh";
    for (const std::string& word : words)
        command += " " + qmtest::shellQuoted(word);
    return qmtest::runCommand(command + " 2>&1", output);
}

bool haveGit()
{
    std::string output;
    return qmtest::runCommand("git --version", output) == 0;
}

} // namespace

class QuickSavesAndWriters : public EndToEndTest {
protected:
    // Writes the files into the sync folder and waits until the service holds them as written
    // and the local files are in sync.
    void writeSynced(const std::map<std::string, std::string>& files)
    {
        for (const auto& [serverPath, content] : files) {
            fs::create_directories(fs::path(localPath(serverPath)).parent_path());
            writeFile(localPath(serverPath), content);
        }
        ASSERT_TRUE(waitUntil([&] { return holdsEverywhere(files); }, 120));
    }

    // Whether the service and the disk both hold the files with these bytes, and nothing else
    // differs between them.
    bool holdsEverywhere(const std::map<std::string, std::string>& files) const
    {
        for (const auto& [serverPath, content] : files) {
            if (serverContent(serverPath) != content || readAll(localPath(serverPath)) != content)
                return false;
        }
        return filesNotMatchingServer().empty();
    }

    // The times the program decided on deletes it had gathered: sent, not sent or skipped.
    int deleteDecisions() const
    {
        return logCount("Delete request:") + logCount("Delete not sent") + logCount("Delete skipped");
    }

    std::vector<std::string> conflictCopies() const
    {
        std::vector<std::string> copies;
        for (const e2e::ServerFile& file : serverFiles()) {
            if (file.path.find(kConflictMark) != std::string::npos)
                copies.push_back(file.path);
        }
        for (const auto& entry : fs::recursive_directory_iterator(localPath(e2e::kTreeRoot))) {
            if (entry.path().filename().string().find(kConflictMark) != std::string::npos)
                copies.push_back(entry.path().string());
        }
        return copies;
    }

    std::vector<std::string> deletedBelow(const std::string& folder) const
    {
        std::vector<std::string> below;
        for (const std::string& path : deletedPaths()) {
            if (path.rfind(folder + "/", 0) == 0)
                below.push_back(path);
        }
        return below;
    }
};

// `rm` then `cp` rounds, an archive unpacked over the files, a checkout of another branch: each
// file's name is removed and made again within about a second. The service ends with the new
// bytes of every file, and no delete is sent for any of them.
TEST_F(QuickSavesAndWriters, NamesRemovedAndMadeAgainAtOnceKeepTheirNewBytesOnTheService)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    constexpr int kFiles = 30;
    const std::string outside = machine.root() + "/outside";
    struct Case {
        const char* name;
        // Prepares what the script takes from outside the sync folder: the files' last bytes are
        // "<round> of <name>".
        std::function<void(const std::string& folder, const std::string& from)> prepare;
        const char* script;  // $1: the local folder, $2: the prepared folder outside
        int rounds;
        bool needsGit;
    };
    const auto copies = [&](const std::string&, const std::string& from) {
        for (int round = 1; round <= 3; ++round) {
            fs::create_directories(from + "/" + std::to_string(round));
            for (int i = 0; i < kFiles; ++i) {
                const std::string name = "f" + std::to_string(i) + ".txt";
                writeFile(from + "/" + std::to_string(round) + "/" + name, std::to_string(round) + " of " + name + "\n");
            }
        }
    };
    const auto archive = [&](const std::string&, const std::string& from) {
        fs::create_directories(from + "/1");
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            writeFile(from + "/1/" + name, std::string("1 of ") + name + "\n");
        }
        std::string output;
        ASSERT_EQ(shell("tar -C \"$1/1\" -cf \"$1/files.tar\" .", {from}, output), 0) << output;
    };
    const auto branches = [&](const std::string& folder, const std::string& from) {
        // The repository lies outside the sync folder, whose files are its first branch; the
        // second branch is made from files outside, so that the sync folder is only read.
        ASSERT_NO_FATAL_FAILURE(archive(folder, from));
        std::string output;
        const std::string script =
            "set -e; export GIT_DIR=\"$2/repo\"; git init -q; git config user.email u@localhost;"
            " git config user.name u; GIT_WORK_TREE=\"$1\" git add -A; GIT_WORK_TREE=\"$1\" git commit -qm one;"
            " export GIT_INDEX_FILE=\"$2/second-index\"; GIT_WORK_TREE=\"$2/1\" git add -A;"
            " git branch two \"$(git commit-tree \"$(git write-tree)\" -p HEAD -m two)\"";
        ASSERT_EQ(shell(script, {folder, from}, output), 0) << output;
    };
    const Case cases[] = {
        {"rm, sleep 1, cp: three rounds", copies,
         "for r in 1 2 3; do rm -f \"$1\"/*.txt; sleep 1; cp \"$2/$r\"/*.txt \"$1\"/; done", 3, false},
        {"tar x over the synced files", archive, "tar -C \"$1\" -xf \"$2/files.tar\"", 1, false},
        {"git checkout of another branch", branches,
         "export GIT_DIR=\"$2/repo\" GIT_WORK_TREE=\"$1\"; git checkout -q two", 1, true},
    };
    const bool git = haveGit();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsGit && !git) {
            std::cout << "git is not installed: case skipped: " << c.name << "\n";
            continue;
        }
        const std::string folder = std::string(e2e::kTreeRoot) + "/made-again-" + std::to_string(index);
        const std::string from = outside + "/" + std::to_string(index++);
        std::map<std::string, std::string> first;
        std::map<std::string, std::string> last;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            first[folder + "/" + name] = "0 of " + name + "\n";
            last[folder + "/" + name] = std::to_string(c.rounds) + " of " + name + "\n";
        }
        ASSERT_NO_FATAL_FAILURE(writeSynced(first));
        ASSERT_NO_FATAL_FAILURE(c.prepare(localPath(folder), from));
        // The deletes gathered during the script are decided once its changes have been quiet.
        const int decisions = deleteDecisions();
        std::string output;
        ASSERT_EQ(shell(c.script, {localPath(folder), from}, output), 0) << output;
        EXPECT_TRUE(waitUntil([&] { return deleteDecisions() > decisions; }, 60)) << "the removals were weighed";
        EXPECT_TRUE(waitUntil([&] { return holdsEverywhere(last); }, 90));
        for (const auto& [serverPath, content] : last) {
            EXPECT_EQ(serverContent(serverPath), std::optional<std::string>(content)) << serverPath;
            EXPECT_EQ(readAll(localPath(serverPath)), content) << serverPath;
        }
        EXPECT_EQ(deletedBelow(folder), std::vector<std::string>());
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// An editor's save through a backup name (`mv f f~`, write f, `rm f~`), five times in a row with
// short pauses: the service ends with the last save at the name and no backup name.
TEST_F(QuickSavesAndWriters, BackupRenameSavesReachTheService)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string notes = std::string(e2e::kTreeRoot) + "/notes.txt";
    ASSERT_NO_FATAL_FAILURE(writeSynced({{notes, "before the saves\n"}}));
    const std::string script = "i=0; for pause in 0.05 0.2 0.1 0.15 0.05; do i=$((i + 1)); mv \"$1\" \"$1~\";"
                               " printf 'save %s\\n' $i > \"$1\"; rm \"$1~\"; sleep $pause; done";
    std::string output;
    ASSERT_EQ(shell(script, {localPath(notes)}, output), 0) << output;
    EXPECT_TRUE(waitUntil([&] { return holdsEverywhere({{notes, "save 5\n"}}); }, 60));
    EXPECT_TRUE(waitUntil([&] { return !serverContent(notes + "~"); }, 60)) << "the backup name is gone";
    EXPECT_EQ(serverContent(notes), std::optional<std::string>("save 5\n"));
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// The same save, the program killed once the rename to the backup name reached the service and
// before the rest went: the next start sends the backup name's removal and the new bytes, and the
// backup name comes back on neither side.
TEST_F(QuickSavesAndWriters, ABackupRenameSaveCutByAKillEndsWithTheNewBytesAndNoBackupName)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string notes = std::string(e2e::kTreeRoot) + "/notes.txt";
    ASSERT_NO_FATAL_FAILURE(writeSynced({{notes, "before the save\n"}}));
    for (const char* route : {qm::localcloud::kUploadPath, qm::localcloud::kFileDeletePath})
        ASSERT_EQ(tool("localcloud", {"fault", "*", route, "hang"}), 0);
    const size_t uploads = requestCount(qm::localcloud::kUploadPath);
    std::string output;
    ASSERT_EQ(shell("mv \"$1\" \"$1~\"", {localPath(notes)}, output), 0) << output;
    ASSERT_TRUE(waitUntil([&] { return serverContent(notes + "~").has_value(); }, 60)) << "the rename reached the service";
    ASSERT_EQ(shell("printf 'the save\\n' > \"$1\"; rm \"$1~\"", {localPath(notes)}, output), 0) << output;
    waitUntil([&] { return requestCount(qm::localcloud::kUploadPath) > uploads; }, 10);
    killCorvane();
    ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);

    startCorvane();
    EXPECT_TRUE(waitUntil([&] { return holdsEverywhere({{notes, "the save\n"}}); }, 60)) << "the new bytes went up";
    EXPECT_TRUE(waitUntil([&] { return !serverContent(notes + "~"); }, 60)) << "the backup name is gone";
    EXPECT_FALSE(fs::exists(localPath(notes + "~"))) << "the backup name does not come back";
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}

// A download written in 64 KiB pieces, and a log appended by one line at a time: the service ends
// with each file whole, and neither is taken for another device's version on the way.
TEST_F(QuickSavesAndWriters, FilesStillBeingWrittenGoUpWholeWithoutConflictCopies)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string download = std::string(e2e::kTreeRoot) + "/image.iso";
    const std::string logFile = std::string(e2e::kTreeRoot) + "/service.log";
    // The download holds its file open for writing the whole time; the log is opened for each line.
    const std::string downloader =
        "import os, sys, time\n"
        "with open(sys.argv[1], 'wb') as out:\n"
        "    for i in range(100):\n"
        "        out.write(bytes([i % 251]) * 65536)\n"
        "        out.flush()\n"
        "        time.sleep(0.1)\n";
    const std::string logger = "for i in $(seq 1 20); do echo \"line $i of the log\" >> \"$1\"; sleep 0.5; done";
    std::string output;
    ASSERT_EQ(shell("python3 -c \"$1\" \"$2\" & sh -c \"$3\" sh \"$4\"; wait",
                    {downloader, localPath(download), logger, localPath(logFile)}, output),
              0)
        << output;
    const std::string downloaded = readAll(localPath(download));
    ASSERT_EQ(downloaded.size(), 100u * 65536u);
    const std::string logged = readAll(localPath(logFile));
    EXPECT_TRUE(waitUntil([&] { return holdsEverywhere({{download, downloaded}, {logFile, logged}}); }, 120));
    EXPECT_EQ(serverContent(download).value_or("").size(), downloaded.size());
    EXPECT_EQ(conflictCopies(), std::vector<std::string>());
    EXPECT_EQ(logCount("Upload not sent, the service holds another version of the file"), 0);
    EXPECT_TRUE(quitCorvane());
}

// A new file removed, or renamed, while the service reads it for its first upload (the reply held
// until then): nothing stays at the old name on the service, nor comes back at the next start.
TEST_F(QuickSavesAndWriters, ANewFileRemovedOrRenamedDuringItsFirstUploadLeavesNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE(startSynced(10));
    const std::string folder = std::string(e2e::kTreeRoot) + "/fresh";
    struct Case {
        const char* name;
        const char* script;  // $1: the new file, $2: the name it gets
        bool renamed;
    };
    const Case cases[] = {
        {"removed", "rm \"$1\"", false},
        {"renamed", "mv \"$1\" \"$2\"", true},
    };
    fs::create_directories(localPath(folder));
    std::vector<std::string> gone;
    std::map<std::string, std::string> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + "/" + c.name + ".txt";
        const std::string renamed = folder + "/" + c.name + " later.txt";
        const std::string content = std::string("the new file ") + c.name + "\n";
        ASSERT_EQ(tool("localcloud", {"fault", "POST", qm::localcloud::kUploadPath, "hold"}), 0);
        writeFile(localPath(file), content);
        // The service has read the file; its reply waits.
        ASSERT_TRUE(waitUntil([&] { return serverContent(file) == content; }, 60));
        std::string output;
        ASSERT_EQ(shell(c.script, {localPath(file), localPath(renamed)}, output), 0) << output;
        ASSERT_EQ(tool("localcloud", {"clear-faults"}), 0);
        EXPECT_TRUE(waitUntil([&] { return !serverContent(file); }, 60)) << "the old name is gone on the service";
        gone.push_back(file);
        if (c.renamed) {
            EXPECT_TRUE(waitUntil([&] { return serverContent(renamed) == content; }, 60));
            kept[renamed] = content;
        }
        EXPECT_TRUE(waitUntil([&] { return filesNotMatchingServer().empty(); }, 60));
    }
    const int scans = logCount(e2e::kScanDone);
    ASSERT_TRUE(quitCorvane());
    ASSERT_NO_FATAL_FAILURE(startCorvane());
    ASSERT_TRUE(waitForLog(e2e::kScanDone, scans + 1));
    EXPECT_TRUE(waitUntil([&] { return holdsEverywhere(kept); }, 90));
    for (const std::string& file : gone) {
        EXPECT_FALSE(serverContent(file).has_value()) << file;
        EXPECT_FALSE(fs::exists(localPath(file))) << file;
    }
    EXPECT_EQ(filesNotMatchingServer(), std::vector<std::string>());
    EXPECT_TRUE(quitCorvane());
}
