/*
 * Checks the FileUtil helpers on a test machine where Windows paths such as C:\x map onto folders
 * under a host directory. Those folders are written and inspected with POSIX and std::filesystem
 * calls. Hidden, sparse, recall-on-access and read-only attributes are set through storeAttributes
 * or SetFileAttributesW and read back through the helpers. Links, sharing locks held by another
 * process, and races between processes check how creation and removal behave. Many checks compare
 * exact log lines, so the helpers' messages, including the system text with its trailing CRLF, are
 * part of what is tested.
 */
#include <filesystem>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CommonPart/file/FileUtil.h"
#include "CommonPart/file/PathForms.h"
#include "platform/files/StoredAttributes.h"
#include "platform/paths/PathMapping.h"
#include "platform/win32.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OtherProcessHolder.h"
#include "tests/support/RunCommand.h"
#include "tests/support/TestMachine.h"

using qmtest::LogCapture;
using qmtest::MachineTest;
using qmtest::OtherProcessHolder;
using qmtest::TestMachine;

namespace {

// Runs a shell command and returns the output that runCommand captured, ignoring its result.
std::string outputOf(const std::string& command)
{
    std::string output;
    qmtest::runCommand(command, output);
    return output;
}

} // namespace

TEST_F(MachineTest, AttributeTestsFollowTheSystem)
{
    TestMachine::writeFile(machine.driveC() + "/x/file.txt", "x");
    TestMachine::writeFile(machine.driveC() + "/x/hidden", "x");
    // Hidden comes only from the stored attribute, not from a leading dot, as the .dotted case
    // shows.
    ASSERT_TRUE(standin::storeAttributes(machine.driveC() + "/x/hidden", FILE_ATTRIBUTE_HIDDEN));
    TestMachine::writeFile(machine.driveC() + "/x/.dotted", "x");
    TestMachine::writeFile(machine.driveC() + "/x/placeholder", "");
    // An empty file given both attributes must report each of them on its own test.
    ASSERT_TRUE(standin::storeAttributes(machine.driveC() + "/x/placeholder",
                                         FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS));
    struct Case {
        std::string path;
        bool exists, folder, hidden, sparse, recall;
    };
    const Case cases[] = {
        {"C:\\x\\file.txt", true, false, false, false, false},
        {"C:/x/file.txt", true, false, false, false, false},
        {"C:\\x", true, true, false, false, false},
        {"C:\\x\\hidden", true, false, true, false, false},
        {"C:\\x\\.dotted", true, false, false, false, false},  // a dot-name is an ordinary name
        {"C:\\x\\placeholder", true, false, false, true, true},
        {"C:\\x\\missing", false, false, false, false, false},
        {"Q:\\nowhere", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(isDirectory(c.path), c.folder) << c.path;
        EXPECT_EQ(isHiddenPath(c.path), c.hidden) << c.path;
        EXPECT_EQ(isSparseFile(c.path), c.sparse) << c.path;
        EXPECT_EQ(isRecallOnDataAccess(c.path), c.recall) << c.path;
    }
    // A path beyond 260 bytes takes the long form and still works.
    std::string deep = "C:\\x";
    std::string linuxDeep = machine.driveC() + "/x";
    // Six 50-byte segments after C:\x bring the path from 4 to 310 bytes, past the 260 limit.
    while (deep.size() <= 300) {
        deep += "\\" + std::string(50, 'd');
        linuxDeep += "/" + std::string(50, 'd');
    }
    TestMachine::writeFile(linuxDeep + "/f", "12345");
    EXPECT_TRUE(isDirectory(deep));
    // getFileSize counts bytes, so "12345" gives 5.
    EXPECT_EQ(getFileSize(deep + "\\f"), 5);
}

TEST_F(MachineTest, LinksAreToldApartFromWhatTheyLeadTo)
{
    const std::string c = machine.driveC();
    TestMachine::writeFile(c + "/x/file.txt", "x");
    std::filesystem::create_directory_symlink(c + "/x", c + "/folderLink");
    std::filesystem::create_symlink(c + "/x/file.txt", c + "/fileLink");
    std::filesystem::create_symlink(c + "/x/missing", c + "/broken");
    struct Case {
        std::string path;
        bool link;
    };
    const Case cases[] = {
        {"C:\\folderLink", true}, {"C:\\fileLink", true}, {"C:\\broken", true},
        {"C:\\x", false},         {"C:\\x\\file.txt", false}, {"C:\\folderLink\\file.txt", false},
        {"C:\\missing", false},
    };
    for (const Case& item : cases)
        EXPECT_EQ(isLink(item.path), item.link) << item.path;
}

TEST_F(MachineTest, RecognisesTemporaryFiles)
{
    // These folders exist on disk so that folder cases are judged as folders, not as files of the
    // same name.
    std::filesystem::create_directories(machine.driveC() + "/cache.temp");
    std::filesystem::create_directories(machine.driveC() + "/x.tmp");
    std::filesystem::create_directories(machine.driveC() + "/~$folder");
    struct Case {
        std::string path;
        bool expected;
    };
    // Extensions match regardless of case, as .TMP and .~Temp show, while a bare name tmp with no
    // dot does not match.
    const Case cases[] = {
        {"C:\\x\\a.TMP", true},
        {"C:\\x\\b.crdownload", true},
        {"C:\\x\\.DS_Store", true},
        {"C:\\x\\~$report.docx", true},
        {"C:\\x\\x.exb.es$", true},
        {"C:\\x\\c.~Temp", true},
        {"C:/x/d.tmp", true},
        {"C:\\cache.temp", true},
        {"C:\\x\\tmp", false},
        {"C:\\x.tmp\\file.txt", false},
        {"C:\\x\\report.docx", false},
        {"C:\\x\\x.exb.es", false},
        {"C:\\~$folder", false}, // a folder is judged by its extension only
    };
    for (const auto& c : cases)
        EXPECT_EQ(isTemporaryFile(c.path), c.expected) << c.path;
    // A name of any length is judged without exhausting the stack.
    const std::string longName(1000000, 'a');
    EXPECT_TRUE(isTemporaryFile("C:\\x\\" + longName + ".tmp"));
    EXPECT_TRUE(isTemporaryFile("C:\\x\\~$" + longName));
    EXPECT_FALSE(isTemporaryFile("C:\\x\\" + longName));
}

TEST_F(MachineTest, OpenTestsSeeSharingAndAccess)
{
    TestMachine::writeFile(machine.driveC() + "/f.txt", "x");
    TestMachine::writeFile(machine.driveC() + "/ro.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(canOpenForRead("C:\\f.txt"));
    // The drive root itself can be opened both for reading and for writing.
    EXPECT_TRUE(canOpenForRead("C:\\"));
    EXPECT_FALSE(canOpenForRead("C:\\missing"));
    EXPECT_TRUE(hasWriteAccess("C:\\f.txt"));
    EXPECT_TRUE(hasWriteAccess("C:\\"));
    EXPECT_FALSE(hasWriteAccess("C:\\missing"));
    // The read-only attribute blocks write access but still allows reading.
    EXPECT_FALSE(hasWriteAccess("C:\\ro.txt"));
    EXPECT_TRUE(canOpenForRead("C:\\ro.txt"));

    // Another process opens the file for reading with share mode 0, so any further open fails with
    // a sharing error.
    OtherProcessHolder holder(L"C:\\f.txt", GENERIC_READ, 0);
    ASSERT_TRUE(holder.opened());
    EXPECT_TRUE(hasWriteAccess("C:\\f.txt")); // another program has it: counts as writable
    // The sharing lock refuses a read open.
    EXPECT_FALSE(canOpenForRead("C:\\f.txt"));
}

TEST_F(MachineTest, CreatesFolderChainsAndReportsWhatStopsIt)
{
    // Drive D is mapped onto a fresh host folder, so the whole chain a\b\c has to be made.
    ASSERT_TRUE(standin::setDrive('D', machine.root() + "/disk-d"));
    std::filesystem::create_directories(machine.root() + "/disk-d");
    LogCapture log;
    EXPECT_TRUE(createDirectories("D:\\a\\b\\c"));
    struct stat st {};
    EXPECT_EQ(::stat((machine.root() + "/disk-d/a/b/c").c_str(), &st), 0);
    // Each missing level is made in turn from the top and logged once, so three levels give three
    // info lines in order.
    EXPECT_EQ(log.texts(spdlog::level::info),
              (std::vector<std::string>{"Directory created successfully: D:\\a",
                                        "Directory created successfully: D:\\a\\b",
                                        "Directory created successfully: D:\\a\\b\\c"}));
    // Calling again on the existing chain with forward slashes still succeeds.
    EXPECT_TRUE(createDirectories("D:/a/b/c"));

    log.clear();
    TestMachine::writeFile(machine.root() + "/disk-d/file", "x");
    EXPECT_FALSE(createDirectories("D:\\file"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Path exists but is not a directory: D:\\file"));

    log.clear();
    // When a parent in the chain is a file, the child is reported as not found.
    EXPECT_FALSE(createDirectories("D:\\file\\sub"));
    EXPECT_TRUE(log.contains(spdlog::level::err, "Path not found: D:\\file\\sub"));

    log.clear();
    EXPECT_FALSE(createDirectories("Q:\\x"));
    // The failure is reported for the bare drive name, the first level that cannot be made.
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to create parent directory: Q:"));

    log.clear();
    EXPECT_FALSE(createDirectories("D:\\bad|name"));
    // A name containing | is rejected as invalid rather than reported as missing.
    EXPECT_TRUE(log.contains(spdlog::level::err, "Invalid directory name: D:\\bad|name"));
}

// Processes released at once make the same folders; one that finds a folder made by another
// after its own check took the "already exists" branch, which counts as created. Rounds are
// repeated until that branch has run.
TEST_F(MachineTest, FoldersMadeMeanwhileByOtherProcessesCountAsCreated)
{
    constexpr int kProcesses = 12;
    constexpr int kRounds = 50;
    // Exit codes a child uses to tell the parent how its call ended.
    enum : int { kCreated = 0, kFailed = 1, kFoundMeanwhile = 2 };
    bool branchRan = false;
    // Rounds stop early once any child has reported the already-exists branch.
    for (int round = 0; round < kRounds && !branchRan; ++round) {
        const std::string folder = "C:\\race" + std::to_string(round) + "\\one";
        int gate[2];
        // The pipe is a starting gate: each child blocks in read until every write end is closed,
        // which happens only after all children have been forked.
        ASSERT_EQ(::pipe(gate), 0);
        pid_t children[kProcesses];
        for (auto& child : children) {
            child = ::fork();
            if (child == 0) {
                ::close(gate[1]);
                char byte = 0;
                (void)::read(gate[0], &byte, 1); // released when the parent closes its end
                // Each child captures its own log, so the info line it looks for can come only
                // from its own call.
                LogCapture log;
                if (!createDirectories(folder))
                    ::_exit(kFailed);
                ::_exit(log.contains(spdlog::level::info, "Directory already exists: " + folder) ? kFoundMeanwhile
                                                                                                  : kCreated);
            }
        }
        ::close(gate[0]);
        ::close(gate[1]);
        // Every child must exit normally with a status other than kFailed, and the folder must
        // exist after each round.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_NE(WEXITSTATUS(status), kFailed) << folder;
            branchRan = branchRan || WEXITSTATUS(status) == kFoundMeanwhile;
        }
        EXPECT_TRUE(isDirectory(folder));
    }
    // If fifty rounds never hit the race, the test fails rather than passing without the branch
    // having run.
    EXPECT_TRUE(branchRan);
}

TEST_F(MachineTest, RemovesTreesButNeverFollowsLinks)
{
    TestMachine::writeFile(machine.driveC() + "/tree/a.txt", "a");
    TestMachine::writeFile(machine.driveC() + "/tree/sub/b.txt", "b");
    TestMachine::writeFile(machine.driveC() + "/tree/sub/deeper/.c", "c");
    TestMachine::writeFile(machine.driveC() + "/outside/keep.txt", "keep");
    // A folder link leading outside the tree and a file link deeper down must be removed as links,
    // leaving what they point to untouched.
    ASSERT_EQ(::symlink((machine.driveC() + "/outside").c_str(), (machine.driveC() + "/tree/link").c_str()), 0);
    ASSERT_EQ(::symlink((machine.driveC() + "/outside/keep.txt").c_str(),
                        (machine.driveC() + "/tree/sub/filelink").c_str()),
              0);

    // Removing a path that does not exist counts as success.
    EXPECT_TRUE(removePath("C:\\missing"));
    EXPECT_TRUE(removePath("C:\\tree"));
    EXPECT_FALSE(pathExists("C:\\tree"));
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/outside/keep.txt"), "keep");

    TestMachine::writeFile(machine.driveC() + "/single.txt", "x");
    EXPECT_TRUE(removePath("C:\\single.txt"));
    EXPECT_FALSE(pathExists("C:\\single.txt"));
}

// A second process keeps swapping a folder of the tree for a link to a folder outside it.
class LinkSwapper {
public:
    // The constructor forks and the parent returns at once. The child renames the folder aside,
    // puts a link to outside in its place, unlinks it and renames the folder back, looping until
    // the destructor kills it.
    LinkSwapper(const std::string& folder, const std::string& outside)
    {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const std::string parked = folder + ".parked";
        for (;;) {
            if (::rename(folder.c_str(), parked.c_str()) == 0) {
                ::symlink(outside.c_str(), folder.c_str());
                ::unlink(folder.c_str());
                ::rename(parked.c_str(), folder.c_str());
            }
        }
    }
    // SIGKILL is needed because the child never leaves its loop on its own; waitpid then reaps it.
    ~LinkSwapper()
    {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LinkSwapper(const LinkSwapper&) = delete;
    LinkSwapper& operator=(const LinkSwapper&) = delete;

private:
    // The child's process id, as seen by the parent.
    pid_t pid_ = -1;
};

TEST_F(MachineTest, AFolderSwappedForALinkDuringRemovalNeverLeadsOutside)
{
    const std::string outside = machine.root() + "/outside";
    constexpr int kOutsideFiles = 50;
    for (int i = 0; i < kOutsideFiles; ++i)
        TestMachine::writeFile(outside + "/f" + std::to_string(i), "keep");
    // Each of twenty rounds refills the tree and runs removal while the swap goes on. Only the
    // files under outside are checked, not the result of removePath.
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < kOutsideFiles; ++i)
            TestMachine::writeFile(machine.driveC() + "/tree/d/f" + std::to_string(i), "x");
        {
            LinkSwapper swapper(machine.driveC() + "/tree/d", outside);
            removePath("C:\\tree");
        }
        // Whatever removal left behind is cleared before counting, so the next round starts from
        // nothing.
        std::filesystem::remove_all(machine.driveC() + "/tree");
        int kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(outside))
            kept += entry.is_regular_file() ? 1 : 0;
        // A removal that followed the link would have deleted files under outside, leaving fewer
        // than fifty.
        ASSERT_EQ(kept, kOutsideFiles) << "round " << round;
    }
}

TEST_F(MachineTest, DeleteFileRemovesLinksButNotTheirTargets)
{
    TestMachine::writeFile(machine.driveC() + "/target.txt", "t");
    std::filesystem::create_directories(machine.driveC() + "/folder");
    struct Case {
        const char* name;
        std::string target;
    };
    const Case cases[] = {
        {"C:\\filelink", machine.driveC() + "/target.txt"},
        {"C:\\dangling", machine.driveC() + "/missing.txt"},
        {"C:\\outsidelink", machine.root()},
    };
    for (const auto& c : cases) {
        const std::string linuxName = machine.driveC() + "/" + std::string(c.name + 3);
        ASSERT_EQ(::symlink(c.target.c_str(), linuxName.c_str()), 0);
        // deleteFile must remove the link itself, whether it leads to a file, to nothing, or to a
        // folder outside the drive.
        EXPECT_TRUE(deleteFile(c.name)) << c.name;
        EXPECT_FALSE(pathExists(c.name)) << c.name;
    }
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/target.txt"), "t");
    // The machine root, which the third link pointed to, must still exist.
    EXPECT_TRUE(std::filesystem::is_directory(machine.root()));
}

TEST_F(MachineTest, RemovalFailuresAreLogged)
{
    TestMachine::writeFile(machine.driveC() + "/tree/held.txt", "x");
    OtherProcessHolder holder(L"C:\\tree\\held.txt", GENERIC_READ, 0);
    ASSERT_TRUE(holder.opened());
    LogCapture log;
    // The held file cannot be deleted, so its folder stays non-empty and both failures are logged
    // with the system's message text.
    EXPECT_FALSE(removePath("C:\\tree"));
    const std::string sharing = "The process cannot access the file because it is being used by another process.\r\n";
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to delete file: C:\\tree\\held.txt, error: " + sharing));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Failed to remove directory: C:\\tree, error: The directory is not empty.\r\n"));

    log.clear();
    EXPECT_FALSE(deleteFile("C:\\tree\\held.txt"));
    // deleteFile logs the same failure without the "error: " label.
    EXPECT_TRUE(log.contains(spdlog::level::err, "Failed to delete file: C:\\tree\\held.txt, " + sharing));

    // A read-only file stays too: the removal does not change attributes first.
    TestMachine::writeFile(machine.driveC() + "/other/sub/locked.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\other\\sub\\locked.txt", FILE_ATTRIBUTE_READONLY));
    log.clear();
    // A trailing separator after the folder name is accepted.
    EXPECT_FALSE(removePath("C:\\other\\"));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Failed to delete file: C:\\other\\sub\\locked.txt, error: Access is denied.\r\n"));
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/other/sub/locked.txt"), "x");
}

TEST_F(MachineTest, DeletesAndCreatesSingleFiles)
{
    TestMachine::writeFile(machine.driveC() + "/ro.txt", "x");
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Deleting a missing file reports false.
    EXPECT_FALSE(deleteFile("C:\\missing.txt"));
    EXPECT_TRUE(deleteFile("C:\\ro.txt")); // attributes cleared first
    EXPECT_FALSE(pathExists("C:\\ro.txt"));

    EXPECT_TRUE(createEmptyFile("C:\\new.txt"));
    EXPECT_EQ(getFileSize("C:\\new.txt"), 0);
    EXPECT_TRUE(pathExists("C:\\new.txt"));
    TestMachine::writeFile(machine.driveC() + "/kept.txt", "content");
    // createEmptyFile on an existing file succeeds and keeps its content rather than truncating
    // it.
    EXPECT_TRUE(createEmptyFile("C:\\kept.txt"));
    EXPECT_EQ(TestMachine::readFile(machine.driveC() + "/kept.txt"), "content");

    LogCapture log;
    EXPECT_FALSE(createEmptyFile("C:\\nodir\\x.txt"));
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Failed to create file: C:\\nodir\\x.txt, The system cannot find the path specified.\r\n"));
}

TEST_F(MachineTest, ShortcutsAreMadeReadAndRepointed)
{
    LogCapture log;
    // The parent folders are not created, so a shortcut in a missing folder fails.
    EXPECT_FALSE(createShortcut("C:\\nodir\\none\\x.lnk", "C:\\x", ""));
    std::filesystem::create_directories(machine.driveC() + "/Desk");
    ASSERT_TRUE(createShortcut("C:\\Desk\\Sync.lnk", "C:\\Sync Folder", "C:\\App\\app.ico"));
    EXPECT_TRUE(isShellLink("C:\\Desk\\Sync.lnk"));
    // A folder and a missing path are not shell links.
    EXPECT_FALSE(isShellLink("C:\\Desk"));
    EXPECT_FALSE(isShellLink("C:\\Desk\\missing.lnk"));

    std::string target;
    ASSERT_TRUE(getShortcutTarget("C:\\Desk\\Sync.lnk", target));
    EXPECT_EQ(target, "C:\\Sync Folder");
    EXPECT_FALSE(getShortcutTarget("C:\\Desk\\missing.lnk", target));

    // The new target holds non-ASCII UTF-8 bytes, which must read back unchanged.
    ASSERT_TRUE(setShortcutTarget("C:\\Desk\\Sync.lnk", "D:\\\xE5\x90\x8C\xE6\xAD\xA5"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Set the shortcut successfully."));
    ASSERT_TRUE(getShortcutTarget("C:\\Desk\\Sync.lnk", target));
    EXPECT_EQ(target, "D:\\\xE5\x90\x8C\xE6\xAD\xA5");
    // Repointing keeps the icon given at creation, whose path is still in the file.
    EXPECT_NE(TestMachine::readFile(machine.driveC() + "/Desk/Sync.lnk").find("app.ico"), std::string::npos);

    // A thread in the multithreaded apartment cannot use them.
    bool made = true;
    std::thread([&] {
        // This thread enters the multithreaded apartment, so createShortcut must fail there and
        // leave no file behind.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        made = createShortcut("C:\\Desk\\Other.lnk", "C:\\x", "");
        CoUninitialize();
    }).join();
    EXPECT_FALSE(made);
    EXPECT_FALSE(pathExists("C:\\Desk\\Other.lnk"));
}

TEST_F(MachineTest, SizesOfLargeFilesFoldersAndMissingPaths)
{
    std::filesystem::create_directories(machine.driveC());
    const std::string big = machine.driveC() + "/big.bin";
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing data, so the size must come back as a 64-bit
    // value.
    ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0); // 5 GiB, sparse
    ::close(fd);
    EXPECT_EQ(getFileSize("C:\\big.bin"), 5368709120LL);
    // A folder and a missing path both give a size of 0.
    EXPECT_EQ(getFileSize("C:\\"), 0);
    EXPECT_EQ(getFileSize("C:\\missing"), 0);
}

TEST_F(MachineTest, DigestOfALargeFileMatchesAnIndependentOne)
{
    std::filesystem::create_directories(machine.driveC());
    const std::string path = machine.driveC() + "/data.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // A fixed seed gives the same 20 MiB of bytes on every run.
        std::mt19937 random(42);
        std::string block(64 * 1024, '\0');
        for (int i = 0; i < 320; ++i) { // 20 MiB
            for (char& c : block)
                c = static_cast<char>(random());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // md5sum prints the hex digest first, so its first 32 characters are what getFileMd5 must
    // match.
    const std::string independent = outputOf("md5sum '" + path + "'").substr(0, 32);
    ASSERT_EQ(independent.size(), 32u);
    EXPECT_EQ(getFileMd5("C:\\data.bin"), independent);
    // A missing file gives the digest of empty input, the same value as the empty-string case in
    // the Md5 tests.
    EXPECT_EQ(getFileMd5("C:\\missing.bin"), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(MachineTest, TimeTextsAreLocalTimes)
{
    TestMachine::writeFile(machine.driveC() + "/t.txt", "x");
    const std::time_t modified = 1600000000;
    timespec times[2] = {{modified, 0}, {modified, 0}};
    // Access and modification times are both set to one fixed instant, and the expected text is
    // that instant formatted in local time.
    ASSERT_EQ(::utimensat(AT_FDCWD, (machine.driveC() + "/t.txt").c_str(), times, 0), 0);
    std::tm local{};
    localtime_r(&modified, &local);
    char expected[32];
    std::strftime(expected, sizeof(expected), "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(getModificationTimeText("C:\\t.txt"), expected);

    // The test does not set the creation time, so it only has to be a 19-character local time
    // within ten seconds of now.
    const std::time_t now = std::time(nullptr);
    const std::string created = getCreationTimeText("C:\\t.txt");
    ASSERT_EQ(created.size(), 19u);
    std::tm parsed{};
    ASSERT_NE(strptime(created.c_str(), "%Y-%m-%d %H:%M:%S", &parsed), nullptr);
    // A tm_isdst of -1 lets mktime decide daylight saving itself.
    parsed.tm_isdst = -1;
    EXPECT_LE(std::abs(std::difftime(std::mktime(&parsed), now)), 10.0);

    EXPECT_EQ(getModificationTimeText("C:\\missing"), "");
    EXPECT_EQ(getCreationTimeText("C:\\missing"), "");
}

TEST_F(MachineTest, LongAndShortNamesOfExistingPathsAreThePath)
{
    TestMachine::writeFile(machine.driveC() + "/Long Folder Name/file.txt", "x");
    // Both forms must return an existing path unchanged, spaces included, and the long form
    // returns a missing path as given.
    EXPECT_EQ(getLongPathName("C:\\Long Folder Name\\file.txt"), "C:\\Long Folder Name\\file.txt");
    EXPECT_EQ(getShortPathName("C:\\Long Folder Name\\file.txt"), "C:\\Long Folder Name\\file.txt");
    EXPECT_EQ(getLongPathName("C:\\missing\\x"), "C:\\missing\\x");
}
