// The in-sync mark of a file with all its data, against what other programs do to it: any write
// of its data, whatever size and times it leaves, ends the mark, and a file that leaves its sync
// root is a placeholder no more. Freeing its space is refused then, so no byte is lost.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/journal/FileUsn.h"
#include "platform/journal/RecorderPresence.h"
#include "platform/text/CodePages.h"
#include "tests/platform_filter/FilterTestSupport.h"
#include "tests/platform_watch/WatchSession.h"

using namespace filtertest;

namespace {

class InSyncMark : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!standin::recorderRuns())
            GTEST_SKIP() << "the journal recorder cannot run here; the filter's log says why";
        ASSERT_TRUE(standin::waitForRecorder());
    }

    // A hydrated placeholder in sync with the provider's bytes; its Linux path.
    std::string syncedFile(const std::string& name, const std::string& content)
    {
        const std::string path = placeholder(name, content);
        EXPECT_EQ(hydrate(rootPath() + L"\\" + standin::utf8ToUtf16(name)), S_OK);
        EXPECT_EQ(inSync(name), CF_IN_SYNC_STATE_IN_SYNC) << "in sync once hydrated";
        return path;
    }

    // The item's in-sync state; NOT_IN_SYNC also for an item that is no placeholder.
    CF_IN_SYNC_STATE inSync(const std::string& name)
    {
        std::vector<BYTE> buffer;
        HRESULT result = S_OK;
        const CF_PLACEHOLDER_BASIC_INFO* basic = info(rootPath() + L"\\" + standin::utf8ToUtf16(name), buffer, &result);
        return basic != nullptr ? basic->InSyncState : CF_IN_SYNC_STATE_NOT_IN_SYNC;
    }

    static std::string read(const std::string& path)
    {
        std::string output;
        EXPECT_EQ(run("cat " + path, output), 0) << output;
        return output;
    }
};

// Each row: what another program (a shell) does to the synced file `f` in the root, what it does
// once the recorder may have heard of that, and the bytes the file holds afterwards.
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

// Holds the machine's recorder (the filter's worker) still while it lives: the kernel queues what
// programs do meanwhile, and the recorder hears of it all only afterwards, as under load.
class HeldRecorder {
public:
    // `pid`: the filter's worker; 0 holds nothing.
    explicit HeldRecorder(pid_t pid) : pid_(pid)
    {
        if (pid_ > 0)
            ::kill(pid_, SIGSTOP);
    }
    ~HeldRecorder()
    {
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
    }
    HeldRecorder(const HeldRecorder&) = delete;
    HeldRecorder& operator=(const HeldRecorder&) = delete;

private:
    pid_t pid_;
};

TEST_F(InSyncMark, AnotherProgramsWriteOrALeaveOfTheRootEndsTheMarkAndFreeingSpaceKeepsTheBytes)
{
    const Shape shapes[] = {
        // An in-place edit of one byte, then the write time put back as many tools do.
        {"same-size edit, time put back",
         "touch -r $f ../$f.time && printf Z | dd of=$f bs=1 count=1 conv=notrunc status=none && touch -r ../$f.time $f",
         "true", firstByteZ},
        {"emptied and written again, time put back",
         "touch -r $f ../$f.time && cat $f > ../$f.copy && : > $f && cat ../$f.copy > $f && touch -r ../$f.time $f",
         "true", unchanged},
        {"moved out of the root and back", "mv $f ../$f.out && mv ../$f.out $f", "true", unchanged},
        {"moved out of the drives and back", "mv $f ../../../../$f.out && mv ../../../../$f.out $f", "true", unchanged},
        // The folder it left in is still there when the recorder hears of its leave.
        {"moved out and back inside a folder", "mkdir $f.d && mv $f $f.d/$f && mv $f.d ../$f.d && mv ../$f.d/$f $f",
         "rmdir ../$f.d", unchanged},
    };
    const std::string content = cftest::pattern(9000);
    int index = 0;
    // Heard as it happens, and heard only once the program is done.
    for (const bool held : {false, true}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + (held ? ", heard afterwards" : ", heard live"));
            const std::string name = "f" + std::to_string(index++);
            const std::string path = syncedFile(name, content);
            // The command names the file $f.
            const std::string command = "cd " + rootLinux() + " && f=" + name + " && " + shape.command;
            std::string output;
            {
                const HeldRecorder recorder(held ? filterPid() : 0);
                ASSERT_EQ(run(command, output), 0) << output;
            }
            ASSERT_TRUE(!held || standin::waitForRecorder());
            ASSERT_EQ(run("cd " + rootLinux() + " && f=" + name + " && " + shape.then, output), 0) << output;

            EXPECT_EQ(inSync(name), CF_IN_SYNC_STATE_NOT_IN_SYNC);
            EXPECT_NE(dehydrate(rootPath() + L"\\" + standin::utf8ToUtf16(name)), S_OK) << "space freed";
            EXPECT_EQ(read(path), shape.after(content)) << "the bytes are kept";
        }
    }
}

// An upload's mark carries the USN read before it: a write during the upload that leaves size
// and time as they were still refuses the mark, also one through a shared mapping, which the
// kernel tells only by the close.
TEST_F(InSyncMark, AWriteThatKeepsSizeAndTimeMovesTheUsn)
{
    const struct {
        const char* name;
        const char* write; // of one byte of $f
    } writes[] = {
        {"a write call", "printf Q | dd of=$f bs=1 count=1 conv=notrunc status=none"},
        {"a shared mapping",
         "python3 -c \"import mmap, os, sys; fd = os.open(sys.argv[1], os.O_RDWR); m = mmap.mmap(fd, 0); "
         "m[0:1] = bytes([81]); m.flush(); m.close(); os.close(fd)\" $f"},
    };
    int index = 0;
    for (const auto& write : writes) {
        SCOPED_TRACE(write.name);
        const std::string name = "usn" + std::to_string(index++) + ".bin";
        const std::string path = syncedFile(name, cftest::pattern(5000));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const USN before = standin::fileUsnOf(fd);
        std::string output;
        ASSERT_EQ(run("cd " + rootLinux() + " && f=" + name + " && touch -r $f ../$f.time && " + write.write +
                          " && touch -r ../$f.time $f",
                      output),
                  0)
            << output;
        EXPECT_NE(standin::fileUsnOf(fd), before);
        EXPECT_EQ(inSync(name), CF_IN_SYNC_STATE_NOT_IN_SYNC);
        ::close(fd);
    }
}

// A placeholder moved into a folder made just before (the kernel tells of the move before the
// recorder watches the new folder, as under load) has not left its sync root: it stays the
// placeholder it was, with its data or without, and the journal holds its move.
TEST_F(InSyncMark, APlaceholderMovedIntoAFolderMadeJustBeforeStaysOne)
{
    const std::string content = cftest::pattern(6000);
    int index = 0;
    for (const bool held : {false, true}) {
        for (const bool hydrated : {true, false}) {
            SCOPED_TRACE(std::string(hydrated ? "with its data" : "without its data") +
                         (held ? ", heard afterwards" : ", heard live"));
            const std::string name = "moved" + std::to_string(index++) + ".bin";
            const std::string path = hydrated ? syncedFile(name, content) : placeholder(name, content);
            std::string output;
            {
                const HeldRecorder recorder(held ? filterPid() : 0);
                ASSERT_EQ(run("cd " + rootLinux() + " && mkdir " + name + ".d && mv " + name + " " + name + ".d/",
                              output),
                          0)
                    << output;
            }
            ASSERT_TRUE(standin::waitForRecorder());
            const std::wstring moved = rootPath() + L"\\" + standin::utf8ToUtf16(name + ".d\\" + name);
            std::vector<BYTE> buffer;
            const CF_PLACEHOLDER_BASIC_INFO* basic = info(moved, buffer);
            ASSERT_NE(basic, nullptr) << "still a placeholder";
            EXPECT_EQ(basic->FileIdentityLength, sizeof(LONGLONG)) << "with its identity";
            EXPECT_EQ(dehydrated(path.substr(0, path.rfind('/')) + "/" + name + ".d/" + name), !hydrated);
            EXPECT_TRUE(journaled(name, USN_REASON_RENAME_NEW_NAME, 5000)) << "the move is journaled";
        }
    }
}

// A second name (hard link) made by another program is a file of its own for the sync: it is no
// placeholder, the first name stays the service's file, and freeing that one's space leaves the
// second name's bytes.
TEST_F(InSyncMark, ASecondNameIsAFileOfItsOwn)
{
    const std::string content = cftest::pattern(7000);
    const std::string path = syncedFile("first.bin", content);
    std::string output;
    ASSERT_EQ(run("ln " + path + " " + rootLinux() + "/second.bin", output), 0) << output;
    ASSERT_TRUE(standin::waitForRecorder());

    std::vector<BYTE> buffer;
    HRESULT result = S_OK;
    EXPECT_EQ(info(rootPath() + L"\\second.bin", buffer, &result), nullptr);
    EXPECT_EQ(result, HRESULT_FROM_WIN32(ERROR_NOT_A_CLOUD_FILE)) << "the second name is no placeholder";
    EXPECT_EQ(inSync("first.bin"), CF_IN_SYNC_STATE_IN_SYNC) << "the first name is the service's file";
    EXPECT_EQ(dehydrate(rootPath() + L"\\first.bin"), S_OK);
    EXPECT_EQ(read(rootLinux() + "/second.bin"), content) << "the second name keeps its bytes";
    EXPECT_EQ(read(path), content) << "the first one reads the service's";
}

// A name of a synced file made by another program outside the machine's drives (`ln` into a
// folder of the host): a write through it, of whatever shape, is a change of the file here. The
// mark ends, freeing space is refused, the journal holds the write under the file's own name, and
// a watch of the root reports it, whether the outside name stays or is removed right after.
TEST_F(InSyncMark, AWriteThroughANameOutsideTheDrivesEndsTheMarkAndIsReported)
{
    const struct {
        const char* name;
        const char* write; // through the outside name $o
        std::string (*after)(const std::string& content);
    } writes[] = {
        {"appended", "printf appended >> $o", [](const std::string& c) { return c + "appended"; }},
        {"same-size edit, time put back",
         "touch -r $o $o.time && printf Z | dd of=$o bs=1 count=1 conv=notrunc status=none && touch -r $o.time $o",
         firstByteZ},
    };
    char folderTemplate[] = "/tmp/qm-outside-XXXXXX";
    const char* made = ::mkdtemp(folderTemplate);
    ASSERT_NE(made, nullptr);
    const std::string outside = made;
    const std::string content = cftest::pattern(9000);
    int index = 0;
    for (const auto& write : writes) {
        for (const bool removed : {false, true}) {
            SCOPED_TRACE(std::string(write.name) + (removed ? ", outside name removed" : ", outside name kept"));
            const std::string name = "linked" + std::to_string(index++) + ".bin";
            const std::string path = syncedFile(name, content);
            watchtest::WatchSession watch(rootPath(), FILE_NOTIFY_CHANGE_LAST_WRITE);
            ASSERT_TRUE(watch.opened());
            ASSERT_TRUE(watch.arm());
            const std::string o = outside + "/" + name;
            std::string output;
            ASSERT_EQ(run("ln " + path + " " + o, output), 0) << output;
            ASSERT_TRUE(standin::waitForRecorder());
            ASSERT_EQ(run("o=" + o + " && " + write.write + (removed ? " && rm $o" : ""), output), 0) << output;
            ASSERT_TRUE(standin::waitForRecorder());

            EXPECT_EQ(inSync(name), CF_IN_SYNC_STATE_NOT_IN_SYNC);
            EXPECT_TRUE(journaled(name, USN_REASON_DATA_EXTEND | USN_REASON_CLOSE, 5000)) << "journaled as a write";
            const auto records = watch.collect([&name](const std::vector<watchtest::Record>& all) {
                for (const auto& record : all) {
                    if (record.action == FILE_ACTION_MODIFIED && record.name == name)
                        return true;
                }
                return false;
            });
            bool reported = false;
            for (const auto& record : records)
                reported = reported || (record.action == FILE_ACTION_MODIFIED && record.name == name);
            EXPECT_TRUE(reported) << "the root's watch reports the change";
            EXPECT_NE(dehydrate(rootPath() + L"\\" + standin::utf8ToUtf16(name)), S_OK) << "space freed";
            EXPECT_EQ(read(path), write.after(content)) << "the bytes are kept";
        }
    }
    std::string output;
    run("rm -rf " + outside, output);
}

} // namespace
