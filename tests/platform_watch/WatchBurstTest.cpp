// Bursts of changes: records handed over in batches stay complete and in order, a small read
// buffer takes whole records and the rest follow in the next reads, and a lost-change
// completion comes exactly when changes were lost.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/watch/DirectoryWatch.h"
#include "platform/watch/WatchApi.h"
#include "tests/platform_watch/WatchSession.h"
#include "tests/support/TestMachine.h"

using qmtest::MachineTest;
using watchtest::Record;
using watchtest::WatchSession;

namespace fs = std::filesystem;

namespace {

// Every watch of the process reads nothing while the guard lives.
struct HeldReaders {
    HeldReaders() { standin::holdWatchReaders(true); }
    ~HeldReaders() { standin::holdWatchReaders(false); }
    HeldReaders(const HeldReaders&) = delete;
    HeldReaders& operator=(const HeldReaders&) = delete;
};

// Makes empty files prefix0, prefix1, ... (one creation event each); returns their names.
std::vector<std::string> makeFiles(const std::string& folder, const std::string& prefix, std::size_t count)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(prefix + std::to_string(i));
        const int fd = ::open((folder + "/" + names.back()).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return names;
}

std::size_t maxQueuedEvents()
{
    std::size_t limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    return limit;
}

bool hasName(const std::vector<Record>& records, const std::string& name)
{
    for (const auto& r : records)
        if (r.name == name)
            return true;
    return false;
}

bool lostChanges(const std::vector<Record>& records)
{
    return !records.empty() && records.back().action == 0;
}

std::uint64_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// Files in folders watched already arrive as the kernel's events; files in folders made during
// the burst are found when their folder is. Each is reported once, with its id, in the order
// made within a watched folder, several records to a completion.
TEST_F(MachineTest, DeliversAHeldBackBurstCompletelyInBatches)
{
    const std::string root = machine.driveC() + "/w";
    for (int f = 0; f < 4; ++f)
        fs::create_directories(root + "/old" + std::to_string(f));
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    std::map<std::string, std::vector<std::string>> made; // folder -> record names, in order
    {
        HeldReaders held;
        for (int f = 0; f < 4; ++f) {
            for (const std::string& folder : {"old" + std::to_string(f), "new" + std::to_string(f)}) {
                fs::create_directories(root + "/" + folder);
                for (const auto& name : makeFiles(root + "/" + folder, "file-", 300))
                    made[folder].push_back(folder + "\\" + name);
            }
        }
    }
    const std::size_t files = 8 * 300;
    const auto records = session.collect(
        [&](const std::vector<Record>& r) { return r.size() >= files + 4 || lostChanges(r); }, 20000);
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().action, 0u) << "changes reported lost";
    std::map<std::string, std::vector<std::string>> added; // folder -> names, in record order
    for (const auto& r : records) {
        EXPECT_EQ(r.action, FILE_ACTION_ADDED) << r.name;
        const auto slash = r.name.find('\\');
        if (slash == std::string::npos) {
            EXPECT_EQ(r.attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY) << r.name;
            continue;
        }
        added[r.name.substr(0, slash)].push_back(r.name);
        std::string path = r.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(static_cast<std::uint64_t>(r.fileId), inodeOf(root + "/" + path)) << r.name;
    }
    for (auto& [folder, names] : made) {
        SCOPED_TRACE(folder);
        if (folder.rfind("new", 0) == 0) { // listed in the order the folder gives
            std::sort(names.begin(), names.end());
            std::sort(added[folder].begin(), added[folder].end());
        }
        EXPECT_EQ(added[folder], names);
    }
    EXPECT_LE(session.completions() * 16, records.size()) << "one completion per handful of records";
}

// A read takes the whole records that fit; the others wait, none lost, none twice, in order.
TEST_F(MachineTest, SplitsABurstAcrossSmallBuffersInOrder)
{
    struct Case {
        const char* what;
        READ_DIRECTORY_NOTIFY_INFORMATION_CLASS informationClass;
        DWORD bufferLength;
    };
    const std::vector<Case> cases = {
        {"extended, nine records a read", ReadDirectoryNotifyExtendedInformation, 1024},
        {"plain, four records a read", ReadDirectoryNotifyInformation, 128},
        {"plain, one record a read", ReadDirectoryNotifyInformation, 32},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "w" + std::to_string(index++);
        fs::create_directories(machine.driveC() + "/" + name);
        WatchSession session(standin::utf8ToUtf16("C:\\" + name), 0x13, c.bufferLength, c.informationClass);
        ASSERT_TRUE(session.arm());
        std::vector<std::string> made;
        {
            HeldReaders held;
            made = makeFiles(machine.driveC() + "/" + name, "f-", 200);
        }
        const auto records = session.collectCount(made.size());
        std::vector<std::string> names;
        for (const auto& r : records) {
            EXPECT_EQ(r.action, FILE_ACTION_ADDED) << r.name;
            names.push_back(r.name);
        }
        EXPECT_EQ(names, made);
    }
}

// The kernel's queue overflows only under a reader that reads nothing for a while; that is
// reported, and changes made afterwards are reported again.
TEST_F(MachineTest, ReportsAnOverflowOfTheKernelQueueAndGoesOn)
{
    const std::size_t limit = maxQueuedEvents();
    if (limit == 0 || limit > 65536)
        GTEST_SKIP() << "the kernel queue holds " << limit << " events";
    const std::string root = machine.driveC() + "/w";
    fs::create_directories(root);
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    {
        HeldReaders held;
        makeFiles(root, "f", limit + 100);
    }
    EXPECT_TRUE(lostChanges(session.collect(lostChanges, 20000, 0)));
    makeFiles(root, "after", 1);
    EXPECT_TRUE(hasName(session.collect([](const std::vector<Record>& r) { return hasName(r, "after0"); }), "after0"));
}

// While nobody takes the completions, changes wait up to a limit; beyond it the next read
// learns they were lost, and the changes after the loss follow.
TEST_F(MachineTest, ReportsLostChangesWhenTooManyWaitForARead)
{
    const std::string root = machine.driveC() + "/w";
    fs::create_directories(root);
    WatchSession session(L"C:\\w");
    ASSERT_TRUE(session.arm());
    makeFiles(root, "first", 1);
    ASSERT_EQ(session.collectCount(1).size(), 1u); // from here on no one takes the completions
    const std::string prefix = "a-name-long-enough-to-fill-the-waiting-changes-soon-";
    const auto made = makeFiles(root, prefix, 9000); // about 1.7 MB of records
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the watch takes them in meanwhile
    const std::string last = made.back();
    const auto records = session.collect([&](const std::vector<Record>& r) { return hasName(r, last); }, 10000);
    EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.action == 0; }), 1);
    EXPECT_TRUE(hasName(records, last));
    EXPECT_LT(records.size(), made.size());
}
