// Data the stand-in moves into or out of a placeholder is not reported to directory watches of
// the same process, while the watch keeps reporting other writes.
#include <fstream>

#include "platform/cloudfiles/StateDump.h"
#include "tests/platform_cloudfiles/CloudTestSupport.h"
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

} // namespace
