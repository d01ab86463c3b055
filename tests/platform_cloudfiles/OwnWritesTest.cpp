// Data the stand-in moves into or out of a placeholder is not reported to directory watches of
// the same process, while the watch keeps reporting other writes.
#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "platform/cloudfiles/StateDump.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
#include "platform/watch/WatchSuppression.h"
#include "tests/platform_watch/WatchSession.h"

using namespace cftest;
using watchtest::Record;

namespace {

class OwnWrites : public CloudTest {};

bool hasRecord(const std::vector<Record>& records, DWORD action, const std::string& name)
{
    for (const auto& record : records) {
        if (record.action == action && record.name == name)
            return true;
    }
    return false;
}

TEST_F(OwnWrites, HydrationAndDehydrationAreNoContentChangeForAWatch)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    std::string content(3 * 4096 + 100, '\0'); // several transfers
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 + 1);
    ASSERT_EQ(createFile(rootPath(), L"cloud.txt", content, 7), S_OK);
    qmtest::TestMachine::writeFile(rootLinux() + "/plain.txt", "x");
    // A file of the user's, uploaded and turned into a placeholder: its dehydration is the first
    // write of the stand-in to it.
    qmtest::TestMachine::writeFile(rootLinux() + "/local.txt", "local data");
    const std::wstring local = rootPath() + L"\\local.txt";
    HANDLE handle = open(local);
    const LONGLONG id = 8;
    ASSERT_EQ(CfConvertToPlaceholder(handle, &id, sizeof id, CF_CONVERT_FLAG_MARK_IN_SYNC, nullptr, nullptr), S_OK);
    CloseHandle(handle);

    watchtest::WatchSession session(rootPath(), FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                                    FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_TRUE(session.opened());
    ASSERT_TRUE(session.arm());

    const std::wstring cloud = rootPath() + L"\\cloud.txt";
    ASSERT_EQ(hydrate(cloud), S_OK);
    EXPECT_EQ(qmtest::TestMachine::readFile(rootLinux() + "/cloud.txt"), content);
    ASSERT_EQ(dehydrate(cloud), S_OK);
    EXPECT_TRUE(standin::dumpItem(cloud)["dehydrated"].get<bool>());
    ASSERT_EQ(dehydrate(local), S_OK);
    EXPECT_TRUE(standin::dumpItem(local)["dehydrated"].get<bool>());
    // A write of the test's own, after the stand-in's: once it is reported, everything before
    // it has been read too.
    std::ofstream(rootLinux() + "/plain.txt", std::ios::app) << "more";

    const auto records = session.collect(
        [](const std::vector<Record>& r) { return hasRecord(r, FILE_ACTION_MODIFIED, "plain.txt"); }, 5000, 300);
    EXPECT_TRUE(hasRecord(records, FILE_ACTION_MODIFIED, "plain.txt"));
    for (const auto& record : records) {
        EXPECT_NE(record.name, "cloud.txt") << "action " << record.action;
        EXPECT_NE(record.name, "local.txt") << "action " << record.action;
        EXPECT_NE(record.action, 0u) << "the watch lost changes";
    }
}

TEST_F(OwnWrites, NewPlaceholdersShowAsAddedAndAnotherWriteRightAfterTheStandInsIsReported)
{
    ASSERT_EQ(registerRoot(rootPath()), S_OK);
    ASSERT_EQ(connect(), S_OK);
    watchtest::WatchSession session(rootPath(), FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                                    FILE_NOTIFY_CHANGE_LAST_WRITE);
    ASSERT_TRUE(session.opened());
    ASSERT_TRUE(session.arm());

    for (const wchar_t* name : {L"one.txt", L"two.txt", L"three.txt"})
        ASSERT_EQ(createFile(rootPath(), name, std::string(5000, 'c'), 1), S_OK);
    ASSERT_EQ(hydrate(rootPath() + L"\\two.txt"), S_OK);
    // Another program's write within the moments the stand-in's own write is hidden.
    std::ofstream(rootLinux() + "/two.txt", std::ios::app) << "user";

    const auto records = session.collect(
        [](const std::vector<Record>& r) { return hasRecord(r, FILE_ACTION_MODIFIED, "two.txt"); }, 5000, 300);
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        EXPECT_TRUE(hasRecord(records, FILE_ACTION_ADDED, name)) << name;
    EXPECT_TRUE(hasRecord(records, FILE_ACTION_MODIFIED, "two.txt")) << "the user's write was hidden";
    EXPECT_FALSE(hasRecord(records, FILE_ACTION_MODIFIED, "one.txt"));
    EXPECT_FALSE(hasRecord(records, FILE_ACTION_MODIFIED, "three.txt"));
}

// The suppression window of one path, step by step: what hides a record and what ends that.
TEST_F(OwnWrites, SuppressionHidesOnlyTheListedKindsWhileTheItemLooksAsTheStandInLeftIt)
{
    const std::string path = rootLinux() + "/item.txt";
    qmtest::TestMachine::writeFile(path, "left by the stand-in");
    const auto settle = [&] {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        standin::settleWatchSuppression(path, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim);
    };
    const auto hidden = [&](DWORD kind) { return standin::isWatchEventSuppressed(path, kind); };
    const auto window = std::chrono::milliseconds(400);

    EXPECT_FALSE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    standin::suppressWatchEvents(path, FILE_NOTIFY_CHANGE_ATTRIBUTES, window);
    EXPECT_FALSE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE)) << "another kind";
    standin::suppressWatchEvents(path, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE, window);
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_SIZE));
    EXPECT_FALSE(standin::isWatchEventSuppressed(path + ".other", FILE_NOTIFY_CHANGE_LAST_WRITE)) << "another path";
    // Still being written (not settled): hidden whatever the item looks like.
    std::ofstream(path, std::ios::app) << " and more";
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    settle();
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE)) << "as the stand-in left it";
    std::ofstream(path, std::ios::app) << " by someone else";
    EXPECT_FALSE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE)) << "changed since";
    // The stand-in writes again: hidden again until its write settles.
    standin::suppressWatchEvents(path, FILE_NOTIFY_CHANGE_LAST_WRITE, window);
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    settle();
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    // The window runs out; entries of many other paths come and go meanwhile.
    for (int i = 0; i < 1000; ++i)
        standin::suppressWatchEvents(path + std::to_string(i), FILE_NOTIFY_CHANGE_SIZE, std::chrono::milliseconds(1));
    std::this_thread::sleep_for(window + std::chrono::milliseconds(100));
    EXPECT_FALSE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE));
    standin::suppressWatchEvents(path, FILE_NOTIFY_CHANGE_SIZE, window);
    EXPECT_TRUE(hidden(FILE_NOTIFY_CHANGE_SIZE));
    EXPECT_FALSE(hidden(FILE_NOTIFY_CHANGE_LAST_WRITE)) << "a lapsed entry starts afresh";
}

} // namespace
