// Placeholders whose data is not all present that other programs give a second name (`ln`,
// `cp -al`) or move out of the sync root. Their zeros are never read by any name: the data is
// fetched from the provider first, then a second name becomes a file of its own and a move out
// stands. Without a provider, a second name waits (reads fail) and an item that was to leave
// stays in the root, with a line in the filter's log.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include "platform/cloudfiles/PlaceholderState.h"
#include "platform/journal/JournalApi.h"
#include "platform/text/CodePages.h"
#include "platform/journal/RecorderPresence.h"
#include "tests/platform_filter/FilterTestSupport.h"

using namespace filtertest;

namespace {

class MissingData : public FilterTest {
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

    static ino_t inodeOf(const std::string& path)
    {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    std::string outside(const std::string& name) const { return machine.root() + "/" + name; }

    // The provider serves the bytes by path: the data may be fetched through the first name, or
    // through the name left once the first one is gone.
    static void serveAlsoAt(const std::wstring& normalizedPath, const std::string& content)
    {
        cftest::Provider::instance().note([&] { cftest::Provider::instance().contents[normalizedPath] = content; });
    }

    // The bytes another program (cat) reads; "" when the read failed.
    static std::string readByCat(const std::string& path)
    {
        std::string output;
        return run("cat \"" + path + "\"", output) == 0 ? output : std::string();
    }

    // A second name holds the provider's bytes in a file of its own, and the first name still
    // reads them.
    void expectOwnFileWithBytes(const std::string& first, const std::string& second, const std::string& content)
    {
        EXPECT_TRUE(waitUntil([&] { return exists(second) && inodeOf(second) != inodeOf(first); }))
            << "the second name got no file of its own: " << second;
        EXPECT_EQ(sha256(readByCat(second)), sha256(content)) << second;
        if (exists(first)) {
            EXPECT_EQ(sha256(readByCat(first)), sha256(content)) << first;
        }
    }

    std::string filterLog() const
    {
        std::ifstream in(machine.root() + "/filter/filter.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void disconnect()
    {
        ASSERT_EQ(CfDisconnectSyncRoot(key_), S_OK);
        connected_ = false;
    }
};

// A read of the second name right after `ln` never gives the zeros of the missing data: it gives
// the provider's bytes or fails. A placeholder made dehydrated records the name it was made under;
// one hydrated and freed again the name it was freed under.
TEST_F(MissingData, ASecondNameOfAFileWithoutItsDataIsGivenTheProvidersBytesAndNeverReadsZeros)
{
    for (const bool freedAgain : {false, true}) {
        SCOPED_TRACE(freedAgain ? "hydrated and freed again" : "made dehydrated");
        const std::string tag = freedAgain ? "freed" : "made";
        const std::string content = cftest::pattern(freedAgain ? 7000 : 3000);
        const std::string first = placeholder(tag + ".txt", content);
        if (freedAgain) {
            ASSERT_EQ(hydrate(rootPath() + L"\\freed.txt"), S_OK);
            ASSERT_EQ(dehydrate(rootPath() + L"\\freed.txt"), S_OK);
        }
        ASSERT_TRUE(dehydrated(first));
        const std::string second = rootLinux() + "/" + tag + "-second.txt";
        serveAlsoAt(standin::utf8ToUtf16("\\Users\\u\\Sync\\" + tag + "-second.txt"), content);
        std::string output;
        ASSERT_EQ(run("ln \"" + first + "\" \"" + second + "\"", output), 0) << output;
        const std::string early = readByCat(second);
        EXPECT_TRUE(early.empty() || early == content) << "the read right after the link gave other bytes";

        expectOwnFileWithBytes(first, second, content);
        ASSERT_TRUE(standin::waitForRecorder());
        EXPECT_FALSE(journaled(tag + "-second.txt", USN_REASON_FILE_CREATE, 0))
            << "the second name was journaled as a name of the placeholder's file";
    }
}

// `cp -al` of a folder, then `rm -rf` of it: the copy holds the provider's bytes in a file of its own.
TEST_F(MissingData, ACopyOfLinksKeepsTheBytesWhenTheOriginalIsRemoved)
{
    ASSERT_EQ(createFolder(rootPath(), L"tree", nextId_++, false), S_OK);
    const std::string content = cftest::pattern(9000);
    ASSERT_EQ(createFile(rootPath() + L"\\tree", L"a.bin", content, nextId_++), S_OK);
    serveAlsoAt(L"\\Users\\u\\Sync\\snap\\a.bin", content);
    const std::string tree = rootLinux() + "/tree";
    ASSERT_TRUE(dehydrated(tree + "/a.bin"));
    const ino_t original = inodeOf(tree + "/a.bin");
    std::string output;
    ASSERT_EQ(run("cp -al \"" + tree + "\" \"" + rootLinux() + "/snap\" && rm -rf \"" + tree + "\"", output), 0) << output;

    // Given a file of its own with the bytes, before any program reads it.
    const std::string copy = rootLinux() + "/snap/a.bin";
    EXPECT_TRUE(waitUntil([&] {
        return exists(copy) && inodeOf(copy) != original && !standin::readPlaceholderStateOfPath(copy).placeholder;
    })) << "the copy is still the placeholder's file";
    EXPECT_EQ(sha256(readByCat(copy)), sha256(content)) << "the copy lost the bytes";
}

// Without a provider both names wait: the second one's reads fail (no zeros) until a provider
// connects, then it is given the bytes.
TEST_F(MissingData, ASecondNameWaitsForAProviderAndNeverReadsZeros)
{
    const std::string content = cftest::pattern(5000);
    const std::string first = placeholder("waiting.txt", content);
    ASSERT_TRUE(dehydrated(first));
    ASSERT_NO_FATAL_FAILURE(disconnect());
    const std::string second = rootLinux() + "/waiting-link.txt";
    serveAlsoAt(L"\\Users\\u\\Sync\\waiting-link.txt", content);
    std::string output;
    ASSERT_EQ(run("ln \"" + first + "\" \"" + second + "\"", output), 0) << output;
    ASSERT_TRUE(standin::waitForRecorder());
    EXPECT_NE(run("cat \"" + second + "\"", output), 0) << "read with no provider: " << output.size() << " bytes";
    EXPECT_NE(output.find("Input/output error"), std::string::npos) << output.substr(0, 200);
    EXPECT_TRUE(dehydrated(first));
    EXPECT_EQ(inodeOf(first), inodeOf(second)) << "nothing was given in the meantime";

    ASSERT_EQ(connect(), S_OK);
    expectOwnFileWithBytes(first, second, content);
}

TEST_F(MissingData, AFileWithoutItsDataMovedOutLeavesWithTheProvidersBytes)
{
    const std::string content = cftest::pattern(70000);
    const std::string path = placeholder("leaving.bin", content);
    ASSERT_TRUE(dehydrated(path));
    ASSERT_EQ(std::rename(path.c_str(), outside("left.bin").c_str()), 0);

    EXPECT_TRUE(waitUntil([&] { return exists(outside("left.bin")) && !exists(path) && readByCat(outside("left.bin")) == content; }))
        << "the move did not stand with the provider's bytes";
    ASSERT_TRUE(standin::waitForRecorder());
    EXPECT_FALSE(exists(path));
    EXPECT_TRUE(journaledDelete("leaving.bin", 0)) << "it left as a delete";
}

TEST_F(MissingData, AFolderHoldingAFileWithoutItsDataMovedOutLeavesWhole)
{
    ASSERT_EQ(createFolder(rootPath(), L"dir", nextId_++, false), S_OK);
    const std::string content = cftest::pattern(9000);
    ASSERT_EQ(createFile(rootPath() + L"\\dir", L"deep.bin", content, nextId_++), S_OK);
    const std::string folder = rootLinux() + "/dir";
    ASSERT_TRUE(dehydrated(folder + "/deep.bin"));
    ASSERT_EQ(std::rename(folder.c_str(), outside("dir").c_str()), 0);

    EXPECT_TRUE(waitUntil([&] { return !exists(folder) && readByCat(outside("dir/deep.bin")) == content; }))
        << "the move did not stand with the provider's bytes";
}

TEST_F(MissingData, AFileWithoutItsDataStaysInTheRootWhenNoProviderCanGiveIt)
{
    const std::string path = placeholder("staying.bin", cftest::pattern(5000));
    ASSERT_TRUE(dehydrated(path));
    ASSERT_NO_FATAL_FAILURE(disconnect());
    ASSERT_EQ(std::rename(path.c_str(), outside("stay.bin").c_str()), 0);

    EXPECT_TRUE(waitUntil([&] { return filterLog().find("cannot leave its sync root") != std::string::npos; }))
        << "the log does not say the move failed";
    EXPECT_TRUE(exists(path));
    EXPECT_FALSE(exists(outside("stay.bin")));
    EXPECT_TRUE(dehydrated(path));
}

TEST_F(MissingData, AFileWithAllItsDataLeaves)
{
    const std::string content = cftest::pattern(5000);
    const std::string path = placeholder("whole.bin", content);
    ASSERT_EQ(hydrate(rootPath() + L"\\whole.bin"), S_OK);
    ASSERT_EQ(std::rename(path.c_str(), outside("whole.bin").c_str()), 0);
    // Every change made so far is journaled (and so acted on) once the recorder has caught up.
    ASSERT_TRUE(standin::waitForRecorder());

    EXPECT_FALSE(exists(path));
    EXPECT_EQ(sha256(readByCat(outside("whole.bin"))), sha256(content));
}

} // namespace
