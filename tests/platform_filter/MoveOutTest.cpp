// Items moved out of the sync root by other programs. A placeholder whose data is not all
// present never leaves its root (outside nothing would ever fetch its data, and the service
// would delete its copy): it comes back where it was. One with all its data leaves with it.
#include <chrono>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

#include "platform/journal/RecorderPresence.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class MoveOut : public FilterTest {
protected:
    void SetUp() override
    {
        FilterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!waitUntil([] { return standin::recorderRuns(); }))
            GTEST_SKIP() << "the journal recorder cannot run here; the filter's log says why";
        // Its walk of the drives done, it watches every folder.
        ASSERT_TRUE(standin::waitForRecorder());
    }

    template <typename Condition>
    static bool waitUntil(Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    static bool exists(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

    std::string outside(const std::string& name) const { return machine.root() + "/" + name; }

    std::string hashOf(const std::string& path)
    {
        std::string output;
        EXPECT_EQ(run("sha256sum < " + path, output), 0) << output;
        return output.substr(0, output.find_first_of(" \n"));
    }
};

TEST_F(MoveOut, AFileWithoutItsDataComesBackAndStillReadsTheServicesBytes)
{
    const std::string content = cftest::pattern(70000);
    const std::string path = placeholder("leaving.bin", content);
    ASSERT_TRUE(dehydrated(path));
    ASSERT_EQ(std::rename(path.c_str(), outside("left.bin").c_str()), 0);

    ASSERT_TRUE(waitUntil([&] { return exists(path); })) << "it stayed outside the root";
    EXPECT_FALSE(exists(outside("left.bin")));
    EXPECT_EQ(hashOf(path), sha256(content));
}

TEST_F(MoveOut, AFolderHoldingAFileWithoutItsDataComesBackWhole)
{
    ASSERT_EQ(createFolder(rootPath(), L"dir", nextId_++, false), S_OK);
    const std::string content = cftest::pattern(9000);
    ASSERT_EQ(createFile(rootPath() + L"\\dir", L"deep.bin", content, nextId_++), S_OK);
    const std::string folder = rootLinux() + "/dir";
    ASSERT_TRUE(dehydrated(folder + "/deep.bin"));
    ASSERT_EQ(std::rename(folder.c_str(), outside("dir").c_str()), 0);

    ASSERT_TRUE(waitUntil([&] { return exists(folder + "/deep.bin"); })) << "it stayed outside the root";
    EXPECT_FALSE(exists(outside("dir")));
    EXPECT_EQ(hashOf(folder + "/deep.bin"), sha256(content));
}

TEST_F(MoveOut, AFileWithAllItsDataLeaves)
{
    const std::string content = cftest::pattern(5000);
    const std::string path = placeholder("whole.bin", content);
    ASSERT_EQ(hydrate(rootPath() + L"\\whole.bin"), S_OK);
    ASSERT_EQ(std::rename(path.c_str(), outside("whole.bin").c_str()), 0);
    // Every change made so far is journaled (and so acted on) once the recorder has caught up.
    ASSERT_TRUE(standin::waitForRecorder());

    EXPECT_FALSE(exists(path));
    EXPECT_EQ(hashOf(outside("whole.bin")), sha256(content));
}

} // namespace
